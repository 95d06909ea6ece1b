#pragma once

#include "projects/KeychainManager.h"

#include <QString>

#include <optional>

namespace zelvora {

// What a use of an API key learnt from the keyring: the key, no key stored, or a keyring that
// could not be read (locked, not running, unlock prompt dismissed). An unreadable key is not a
// missing one: the user is told to unlock the keyring, never to enter a key that is stored.
class APIKeyLookup {
public:
    enum class Outcome { found, absent, unreadable };

    // No key stored.
    APIKeyLookup() = default;
    // A key that is present is found (even an empty one: its users tell that apart); none is absent.
    APIKeyLookup(std::optional<QString> key);
    static APIKeyLookup unreadable();
    static APIKeyLookup fromRead(const KeychainManager::KeyRead& read);

    // "The API key could not be read from the keyring. Unlock it and try again."
    static QString unreadableMessage();

    Outcome outcome() const { return m_outcome; }
    bool found() const { return m_outcome == Outcome::found; }
    bool isUnreadable() const { return m_outcome == Outcome::unreadable; }
    // The key when found; empty otherwise.
    QString key() const { return m_key; }
    // The key when found; none otherwise.
    std::optional<QString> optionalKey() const;

    friend bool operator==(const APIKeyLookup& a, const APIKeyLookup& b)
    {
        return a.m_outcome == b.m_outcome && a.m_key == b.m_key;
    }

private:
    Outcome m_outcome = Outcome::absent;
    QString m_key;
};

} // namespace zelvora
