#pragma once

#include <QByteArray>
#include <QString>

namespace zelvora {

// The outcome of one keyring call. Callers tell a missing item, a keyring that cannot be reached
// (no Secret Service, locked collection, no session bus) and other failures apart.
struct KeychainResult {
    enum class Status {
        Success,
        NotFound,     // no item with this service and account
        Unavailable,  // the keyring cannot be reached or is locked
        Denied,       // the user or the keyring refused the operation
        Failed,       // any other error; see code and message
    };

    Status status = Status::Success;
    int code = 0;     // the backend's own error code, when it has one
    QString message;  // a description for logs; never holds a secret

    bool ok() const { return status == Status::Success; }
    static KeychainResult success() { return {}; }
    static KeychainResult failure(Status status, QString message, int code = 0)
    {
        return KeychainResult{status, code, std::move(message)};
    }
};

// Storage of generic passwords by service and account. One item per (service, account); storing
// again updates that item in place, so an older value is never deleted before the new one is safe.
// Implementations are safe to call from any thread.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    virtual KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) = 0;
    virtual KeychainResult read(const QString& service, const QString& account, QByteArray& secret) = 0;
    // Removing an item that does not exist answers NotFound.
    virtual KeychainResult remove(const QString& service, const QString& account) = 0;
};

} // namespace zelvora
