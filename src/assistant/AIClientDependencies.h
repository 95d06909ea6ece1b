#pragma once

#include <QString>
#include <QUrl>

#include <memory>

namespace zelvora {

class APIKeyCache;
class Clock;
class HttpClient;
class KeychainManager;
class SettingsStore;

// What a chat client needs from the rest of the system. Null members fall back to the shared
// instances; an empty endpoint falls back to the address configured in the settings.
struct AIClientDependencies {
    // The key manager behind the key; see `keys`.
    KeychainManager* keychain = nullptr;
    SettingsStore* settings = nullptr;
    HttpClient* http = nullptr;
    std::shared_ptr<Clock> clock;
    QUrl endpoint;
    // Time-out of each exchange; the services document 60 s.
    int requestTimeoutMs = 60000;
    // Where the key comes from: this cache; else one cache over `keychain`, shared by the clients
    // of the same provider made over it; else the process's shared cache of the provider.
    APIKeyCache* keys = nullptr;

    SettingsStore& settingsStore() const;
    HttpClient& httpClient() const;
    std::shared_ptr<Clock> clockOrSystem() const;
    // The endpoint, or the base address under `settingsKey` (default `defaultAddress`) with `path`
    // appended (a stored address that already ends with `path` is used as it is).
    QUrl endpointOr(const QString& settingsKey, const QString& defaultAddress, const QString& path) const;
};

} // namespace zelvora
