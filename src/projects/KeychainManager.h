#pragma once

#include "platform/KeychainBackend.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class SettingsStore;
class NotificationCenter;

// The user's API keys for the cloud providers, one keyring item per provider. Keys live only in
// the keyring: no plain-text copy is written anywhere. When the keyring cannot be reached, a key
// the user enters is kept in memory for this session only and the user is told so.
class KeychainManager {
public:
    enum class APIProvider { assemblyAI = 0, anthropic = 1, openAI = 2, openRouter = 3 };

    // The error of the three keyring primitives.
    class KeychainError : public std::exception {
    public:
        enum class Kind {
            unhandledError,   // any other failure; status carries the backend's code
            conversionError,  // the key cannot be encoded as UTF-8
            itemNotFound,
            duplicateItem,
            accessError,      // the keyring or the user refused
            unavailable,      // no keyring can be reached (no Secret Service, locked)
        };

        KeychainError(Kind kind, int status = 0, QString detail = {});

        Kind kind() const { return m_kind; }
        int status() const { return m_status; }
        QString detail() const { return m_detail; }
        // The case name, with the status for unhandledError: "unhandledError(-3)".
        QString description() const;
        // A sentence naming the error type and case number, with the backend's detail.
        QString localizedDescription() const;
        const char* what() const noexcept override;

    private:
        Kind m_kind;
        int m_status;
        QString m_detail;
        std::string m_what;
    };

    // The result of saving a key, with a message the user interface can show.
    struct StoreResult {
        enum class Outcome { savedInKeychain, keptForSessionOnly, failed };
        Outcome outcome = Outcome::failed;
        QString message; // empty when saved in the keyring
        bool ok() const { return outcome != Outcome::failed; }
    };

    // The outcome of reading a provider's key. Only a keyring that answers "no such item" says
    // that no key is stored; any other failure (locked, not running, unlock dismissed, D-Bus
    // error) leaves the key unknown.
    struct KeyRead {
        enum class Outcome { found, notFound, failed };
        Outcome outcome = Outcome::failed;
        std::optional<QString> key; // set when found
        bool known() const { return outcome != Outcome::failed; }
    };

    // Posted when a key could only be kept for this session; user info "message" and "provider".
    static const QString keychainUnavailableNotification;
    static const QString sessionOnlyMessage;
    // Posted when the keyring, readable before (or not yet read), fails to answer a read; user info
    // "message" and "provider". Further failures are not posted again until a read is answered.
    static const QString keychainReadFailedNotification;
    static QString readFailedMessage(APIProvider provider);

    static KeychainManager& shared();
    // Makes the shared manager use `backend` instead of the system keyring; only before its first
    // use (tests that drive the application's own wiring).
    static void configureShared(std::shared_ptr<KeychainBackend> backend);

    // bundleID prefixes every keyring service name ("<bundleID>.assemblyai").
    KeychainManager(std::shared_ptr<KeychainBackend> backend, SettingsStore& settings,
                    QString bundleID = {}, NotificationCenter* notifications = nullptr);

    QString bundleID() const { return m_bundleID; }
    static QString providerName(APIProvider provider);   // "AssemblyAI", "Anthropic", ...
    static std::optional<APIProvider> providerForName(const QString& name); // exact, case-sensitive
    QString serviceFor(APIProvider provider) const;
    static QString accountFor(APIProvider provider);
    // The settings key of an old plain-text copy ("fallback_openai_key"); empty for Anthropic.
    static QString legacyFallbackKey(APIProvider provider);

    // Keyring primitives; they throw KeychainError. Storing updates the item in place.
    QString retrieveItem(const QString& service, const QString& account);
    void deleteItem(const QString& service, const QString& account); // a missing item is success
    void storeItem(const QString& value, const QString& service, const QString& account);

    // Provider operations; they never throw.
    StoreResult storeKey(APIProvider provider, const QString& key);
    // The key, or none both when none is stored and when the keyring could not be read.
    std::optional<QString> getAPIKey(APIProvider provider);
    // The key, telling a key that is not stored from a keyring that did not answer.
    KeyRead readAPIKey(APIProvider provider);
    bool deleteKey(APIProvider provider);
    // Whether the provider's key is held only in memory because the keyring was unavailable.
    bool isSessionOnly(APIProvider provider) const;

    bool storeAssemblyAIKey(const QString& key) { return storeKey(APIProvider::assemblyAI, key).ok(); }
    bool storeAnthropicKey(const QString& key) { return storeKey(APIProvider::anthropic, key).ok(); }
    bool storeOpenAIKey(const QString& key) { return storeKey(APIProvider::openAI, key).ok(); }
    bool storeOpenRouterKey(const QString& key) { return storeKey(APIProvider::openRouter, key).ok(); }
    std::optional<QString> getAssemblyAIKey() { return getAPIKey(APIProvider::assemblyAI); }
    std::optional<QString> getOpenAIKey() { return getAPIKey(APIProvider::openAI); }
    std::optional<QString> getOpenRouterKey() { return getAPIKey(APIProvider::openRouter); }
    bool deleteAssemblyAIKey() { return deleteKey(APIProvider::assemblyAI); }
    bool deleteAnthropicKey() { return deleteKey(APIProvider::anthropic); }
    bool deleteOpenAIKey() { return deleteKey(APIProvider::openAI); }
    bool deleteOpenRouterKey() { return deleteKey(APIProvider::openRouter); }

    // Kept for callers of the older names: the same keyring-only operations as above.
    bool storeAssemblyAIKeyWithFallback(const QString& key) { return storeAssemblyAIKey(key); }
    bool storeOpenAIKeyWithFallback(const QString& key) { return storeOpenAIKey(key); }
    bool storeOpenRouterKeyWithFallback(const QString& key) { return storeOpenRouterKey(key); }
    std::optional<QString> getAssemblyAIKeyWithFallback() { return getAssemblyAIKey(); }
    std::optional<QString> getOpenAIKeyWithFallback() { return getOpenAIKey(); }
    std::optional<QString> getOpenRouterKeyWithFallback() { return getOpenRouterKey(); }

    // By provider name ("AssemblyAI", "Anthropic", "OpenAI", "OpenRouter"); other names are refused.
    std::optional<QString> getAPIKeyForService(const QString& name);
    bool storeAPIKeyForService(const QString& key, const QString& name);

    // Deletes every provider's item, the session copies and any old plain-text copies; true when
    // every keyring delete succeeded.
    bool clearAllKeys();

    // Moves old plain-text copies into the keyring and removes them: those found in the settings,
    // and those the earlier version's settings file still holds. A copy stays where it is while
    // the keyring cannot take it, so no key is lost; the user is told once (the "unavailable"
    // notification) and a later start moves it. Runs at creation.
    void migrateLegacyFallbackKeys();
    // What the user is told when an earlier version's key could not be moved into the keyring.
    static QString legacyKeyWaitingMessage(APIProvider provider);
    // Those messages posted so far in this process, by any manager: the move runs when the first
    // key is read, before any window listens.
    static QStringList legacyKeyNoticesSoFar();

private:
    std::optional<QString> migrateLegacyKey(APIProvider provider);
    std::optional<QString> legacyCopy(APIProvider provider) const;
    void removeLegacyCopies(APIProvider provider);
    void noteLegacyKeyNotMoved(APIProvider provider, const KeychainError& error);
    void rememberForSession(APIProvider provider, const QString& key);
    void forgetSessionKey(APIProvider provider);
    void noteReadAnswered();
    void noteReadFailed(APIProvider provider);
    std::optional<QString> sessionKey(APIProvider provider) const;

    std::shared_ptr<KeychainBackend> m_backend;
    SettingsStore& m_settings;
    NotificationCenter* m_notifications;
    QString m_bundleID;
    mutable std::mutex m_sessionMutex;
    QHash<int, QString> m_sessionKeys;
    QSet<int> m_legacyNoticePosted; // guarded by m_sessionMutex
    bool m_readsFailing = false; // guarded by m_sessionMutex
};

} // namespace zelvora
