#pragma once

#include "platform/KeychainBackend.h"

namespace zelvora {

// The desktop keyring through the Secret Service (libsecret). Items carry the attributes
// "service" and "account" and live in the default collection.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    // The schema name that marks this application's items.
    static const char* schemaName();

    KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) override;
    KeychainResult read(const QString& service, const QString& account, QByteArray& secret) override;
    KeychainResult remove(const QString& service, const QString& account) override;
};

} // namespace zelvora
