// libsecret pulls in GLib/GIO, whose headers use "signals" as a field name: include it before
// any Qt header can define that word as a macro.
#include <libsecret/secret.h>

#include "platform/SecretServiceKeychainBackend.h"

namespace zelvora {

namespace {

// The schema is built once and reused. Its attribute list ends with a null name, which marks the
// end of the list for libsecret, so service and account are the only two attributes that identify
// an item.
const SecretSchema* schema()
{
    static const SecretSchema s = {
        SecretServiceKeychainBackend::schemaName(),
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &s;
}

// Turns a GError into a result and frees it.
KeychainResult resultFromError(GError* error)
{
    using Status = KeychainResult::Status;
    // Errors outside the recognised domains and codes stay Failed.
    Status status = Status::Failed;
    // D-Bus and spawn errors mean the Secret Service could not be reached, so the keyring is
    // reported as unavailable.
    if (error->domain == G_DBUS_ERROR || error->domain == G_SPAWN_ERROR) {
        status = Status::Unavailable;
    } else if (error->domain == G_IO_ERROR) {
        // A cancelled operation reads as Denied; every other I/O error reads as Unavailable.
        status = error->code == G_IO_ERROR_CANCELLED ? Status::Denied : Status::Unavailable;
    } else if (error->domain == SECRET_ERROR) {
        // A locked collection counts as unavailable, and a missing object as NotFound.
        if (error->code == SECRET_ERROR_IS_LOCKED)
            status = Status::Unavailable;
        else if (error->code == SECRET_ERROR_NO_SUCH_OBJECT)
            status = Status::NotFound;
    }
    // The message is copied into the result before the error is freed, and the GError code is kept
    // with it.
    KeychainResult result = KeychainResult::failure(status, QString::fromUtf8(error->message), error->code);
    g_error_free(error);
    return result;
}

} // namespace

const char* SecretServiceKeychainBackend::schemaName()
{
    return "com.zelvora.Zelvora.Password";
}

KeychainResult SecretServiceKeychainBackend::store(const QString& service, const QString& account,
                                                    const QByteArray& secret)
{
    // libsecret takes the secret as a NUL-terminated C string, so a secret with an embedded NUL
    // would be cut short; such a secret is refused instead.
    if (secret.contains('\0'))
        return KeychainResult::failure(KeychainResult::Status::Failed,
                                       QStringLiteral("The secret contains a NUL character"));
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    // The label is the text a keyring manager shows for the item, and it is built from the service
    // alone.
    const QByteArray label = QStringLiteral("Zelvora: %1").arg(service).toUtf8();
    GError* error = nullptr;
    // Storing with the same attributes updates the existing item in place.
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       secret.constData(), nullptr, &error,
                                                       "service", serviceUtf8.constData(),
                                                       "account", accountUtf8.constData(), nullptr);
    // error is checked before the return value, so a reported error always wins over a plain
    // false.
    if (error)
        return resultFromError(error);
    if (!stored)
        return KeychainResult::failure(KeychainResult::Status::Failed, QStringLiteral("The keyring did not store the item"));
    return KeychainResult::success();
}

KeychainResult SecretServiceKeychainBackend::read(const QString& service, const QString& account, QByteArray& secret)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    gchar* password = secret_password_lookup_sync(schema(), nullptr, &error,
                                                  "service", serviceUtf8.constData(),
                                                  "account", accountUtf8.constData(), nullptr);
    // On error, any password that was returned is still freed before the error becomes the result.
    if (error) {
        if (password)
            secret_password_free(password);
        return resultFromError(error);
    }
    // No error and no password means the lookup found no matching item.
    if (!password)
        return KeychainResult::failure(KeychainResult::Status::NotFound, QStringLiteral("No such item in the keyring"));
    // The copy stops at the first NUL, and store keeps NULs out of secrets.
    secret = QByteArray(password);
    secret_password_free(password);
    return KeychainResult::success();
}

KeychainResult SecretServiceKeychainBackend::remove(const QString& service, const QString& account)
{
    const QByteArray serviceUtf8 = service.toUtf8();
    const QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    const gboolean removed = secret_password_clear_sync(schema(), nullptr, &error,
                                                        "service", serviceUtf8.constData(),
                                                        "account", accountUtf8.constData(), nullptr);
    if (error)
        return resultFromError(error);
    // A false result without an error means that no item matched the attributes.
    if (!removed)
        return KeychainResult::failure(KeychainResult::Status::NotFound, QStringLiteral("No such item in the keyring"));
    return KeychainResult::success();
}

} // namespace zelvora
