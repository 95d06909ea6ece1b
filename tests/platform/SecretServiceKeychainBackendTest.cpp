#include "platform/SecretServiceKeychainBackend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;

// Without a reachable session bus the keyring is reported unavailable, not missing or broken,
// so the caller can tell the user and keep the key for the session.
TEST(SecretServiceKeychainBackendTest, NoSessionBusMeansUnavailable)
{
    QTemporaryDir dir;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus").toUtf8());

    SecretServiceKeychainBackend backend;
    const QString service = QStringLiteral("test.zelvora.no-bus");
    QByteArray value;
    EXPECT_EQ(backend.store(service, "account", "secret").status, KeychainResult::Status::Unavailable);
    EXPECT_EQ(backend.read(service, "account", value).status, KeychainResult::Status::Unavailable);
    EXPECT_EQ(backend.remove(service, "account").status, KeychainResult::Status::Unavailable);
    EXPECT_TRUE(value.isEmpty());

    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}
