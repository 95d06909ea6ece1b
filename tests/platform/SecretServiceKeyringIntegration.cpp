// Stores, reads, replaces and deletes keys in a real Secret Service keyring. Runs only inside the
// private keyring that tests/support/run-with-private-keyring.sh starts (see CMakeLists.txt).
#include <libsecret/secret.h>

#include "platform/SecretServiceKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// A service prefix no real item can have.
QString uniquePrefix()
{
    // Appends a random UUID without braces, so every fixture gets a service name of its own that
    // no real keyring item and no other run can share.
    return QStringLiteral("test.zelvora.keyring-integration.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Counts the items with the given attributes, across all collections, locked or not.
int itemCount(const QString& service, const QString& account)
{
    // No destroy functions are given, so the table only borrows its keys and values: the string
    // literals and the two UTF-8 buffers below must outlive the search, which they do because s
    // and a live until the function returns.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray s = service.toUtf8();
    const QByteArray a = account.toUtf8();
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(s.constData()));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(a.constData()));
    GError* error = nullptr;
    // count stays -1 when the service cannot be reached or the search fails, so a test expecting 0
    // or 1 fails instead of passing on a search that never ran.
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    int count = -1;
    if (secretService) {
        // SECRET_SEARCH_ALL returns every match rather than only the first, which is what lets a
        // count of 1 show that replacing a value did not add a second item.
        GList* items = secret_service_search_sync(secretService, nullptr, attributes,
                                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
        if (!error)
            count = static_cast<int>(g_list_length(items));
        // Frees the list and the reference held for each item; a failed search leaves items null,
        // and freeing a null list does nothing.
        g_list_free_full(items, g_object_unref);
        g_object_unref(secretService);
    }
    if (error)
        g_error_free(error);
    g_hash_table_unref(attributes);
    return count;
}

// Each test gets a fresh prefix and its own backend; every account handed out through account() is
// removed in TearDown, which also runs after a fatal assertion ended the test early.
class KeyringIntegration : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a session bus address the private keyring is not running, so the test stops here
        // instead of reporting backend failures.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run through run-with-private-keyring.sh inside dbus-run-session";
        m_prefix = uniquePrefix();
    }
    void TearDown() override
    {
        // Results are ignored: an account the test already deleted just reports NotFound.
        for (const QString& account : m_accounts)
            m_backend.remove(m_prefix, account);
    }
    // Records the name for cleanup before returning it, so tests must take their accounts from
    // here for TearDown to remove them.
    QString account(const QString& name)
    {
        m_accounts << name;
        return name;
    }

    SecretServiceKeychainBackend m_backend;
    QString m_prefix;
    QStringList m_accounts;
};

} // namespace

TEST_F(KeyringIntegration, BackendStoresReadsReplacesInPlaceAndDeletes)
{
    const QString acct = account(QStringLiteral("primary"));
    QByteArray value;
    EXPECT_EQ(m_backend.read(m_prefix, acct, value).status, KeychainResult::Status::NotFound);

    // The non-ASCII characters check that the secret comes back as the same UTF-8 bytes.
    ASSERT_TRUE(m_backend.store(m_prefix, acct, "first-secret-äö").ok());
    ASSERT_TRUE(m_backend.read(m_prefix, acct, value).ok());
    EXPECT_EQ(value, QByteArray("first-secret-äö"));

    // Replacing keeps one item and gives the new value.
    ASSERT_TRUE(m_backend.store(m_prefix, acct, "second-secret").ok());
    ASSERT_TRUE(m_backend.read(m_prefix, acct, value).ok());
    EXPECT_EQ(value, QByteArray("second-secret"));
    EXPECT_EQ(itemCount(m_prefix, acct), 1);

    // Another account of the same service is a separate item.
    const QString other = account(QStringLiteral("other"));
    ASSERT_TRUE(m_backend.store(m_prefix, other, "other-secret").ok());
    ASSERT_TRUE(m_backend.read(m_prefix, acct, value).ok());
    EXPECT_EQ(value, QByteArray("second-secret"));

    ASSERT_TRUE(m_backend.remove(m_prefix, acct).ok());
    EXPECT_EQ(m_backend.read(m_prefix, acct, value).status, KeychainResult::Status::NotFound);
    // A second remove of the same account reports NotFound rather than success.
    EXPECT_EQ(m_backend.remove(m_prefix, acct).status, KeychainResult::Status::NotFound);
    EXPECT_EQ(itemCount(m_prefix, acct), 0);
    ASSERT_TRUE(m_backend.read(m_prefix, other, value).ok());
    EXPECT_EQ(value, QByteArray("other-secret"));
}

// Exercises KeychainManager over the real backend: moving the plain-text fallback key into the
// keyring, storing, replacing, reading from a second manager, and clearing.
TEST_F(KeyringIntegration, KeychainManagerKeepsKeysOnlyInTheKeyring)
{
    SettingsStore settings; // in memory
    settings.setValue(QStringLiteral("fallback_openrouter_key"), QStringLiteral("sk-or-legacy"));
    auto backend = std::make_shared<SecretServiceKeychainBackend>();
    KeychainManager manager(backend, settings, m_prefix);
    // Registers every provider's account for TearDown, since the manager chooses the item names
    // itself.
    for (auto provider : {KeychainManager::APIProvider::assemblyAI, KeychainManager::APIProvider::anthropic,
                          KeychainManager::APIProvider::openAI, KeychainManager::APIProvider::openRouter}) {
        m_accounts << KeychainManager::accountFor(provider);
    }

    // The old plain-text copy moved into the keyring at creation.
    EXPECT_FALSE(settings.contains(QStringLiteral("fallback_openrouter_key")));
    EXPECT_EQ(manager.getOpenRouterKey(), QStringLiteral("sk-or-legacy"));

    const auto stored = manager.storeKey(KeychainManager::APIProvider::assemblyAI, QStringLiteral("aai-one"));
    EXPECT_EQ(stored.outcome, KeychainManager::StoreResult::Outcome::savedInKeychain);
    EXPECT_EQ(manager.getAssemblyAIKey(), QStringLiteral("aai-one"));
    EXPECT_TRUE(manager.storeAssemblyAIKey(QStringLiteral("aai-two")));
    EXPECT_EQ(manager.getAssemblyAIKey(), QStringLiteral("aai-two"));
    EXPECT_EQ(itemCount(manager.serviceFor(KeychainManager::APIProvider::assemblyAI),
                        KeychainManager::accountFor(KeychainManager::APIProvider::assemblyAI)),
              1);
    // A second manager (a later launch) reads the same key from the keyring.
    SettingsStore freshSettings;
    // freshSettings is empty, so this manager can only find the key in the keyring.
    KeychainManager later(backend, freshSettings, m_prefix);
    EXPECT_EQ(later.getAssemblyAIKey(), QStringLiteral("aai-two"));

    // Clearing through the first manager shows in the second, since both read the same keyring
    // items.
    EXPECT_TRUE(manager.clearAllKeys());
    EXPECT_EQ(later.getAssemblyAIKey(), std::nullopt);
    EXPECT_EQ(later.getOpenRouterKey(), std::nullopt);
    // After clearing, the settings store holds nothing either, so no plain-text copy of a key is
    // left behind.
    EXPECT_TRUE(settings.keys().isEmpty());
}

// Creates the Qt application object before gtest starts, so every test runs with it in place.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
