/*
 * Builds an API key lookup's outcome. A present key, even an empty one, is found, no key is
 * absent, and a keyring read with no known answer is unreadable.
 */
#include "projects/APIKeyLookup.h"

namespace zelvora {

APIKeyLookup::APIKeyLookup(std::optional<QString> key)
{
    if (key) {
        m_outcome = Outcome::found;
        m_key = std::move(*key);
    }
}

APIKeyLookup APIKeyLookup::unreadable()
{
    APIKeyLookup lookup;
    lookup.m_outcome = Outcome::unreadable;
    return lookup;
}

APIKeyLookup APIKeyLookup::fromRead(const KeychainManager::KeyRead& read)
{
    // An unknown read never turns into absent.
    return read.known() ? APIKeyLookup(read.key) : unreadable();
}

QString APIKeyLookup::unreadableMessage()
{
    return QStringLiteral("The API key could not be read from the keyring. Unlock it and try again.");
}

std::optional<QString> APIKeyLookup::optionalKey() const
{
    return found() ? std::optional<QString>(m_key) : std::nullopt;
}

} // namespace zelvora
