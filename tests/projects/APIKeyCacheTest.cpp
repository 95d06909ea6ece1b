#include "projects/APIKeyCache.h"

#include "platform/MemoryKeychainBackend.h"
#include "platform/SettingsStore.h"
#include "support/BlockingKeychainBackend.h"
#include "support/LogCapture.h"
#include "support/ScriptedReadKeychainBackend.h"
#include "support/SlowKeychainBackend.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;
using Provider = KeychainManager::APIProvider;
using Outcome = KeychainManager::StoreResult::Outcome;
using Status = KeychainResult::Status;

namespace {

const QString kBundle = QStringLiteral("test.zelvora");

// A key cache over an in-memory keyring reached through a keyring fake of the test's choice.
class APIKeyCacheTest : public ::testing::Test {
protected:
    void useKeyring(std::shared_ptr<KeychainBackend> keyring)
    {
        cache.reset();
        keychain = std::make_unique<KeychainManager>(std::move(keyring), settings, kBundle);
        cache = std::make_unique<APIKeyCache>(*keychain, Provider::openRouter);
        QObject::connect(cache.get(), &APIKeyCache::keyChanged, [this] { ++announcements; });
    }

    void putInKeyring(const QString& key)
    {
        memory->store(kBundle + QStringLiteral(".openrouter"), KeychainManager::accountFor(Provider::openRouter), key.toUtf8());
    }
    std::optional<QByteArray> inKeyring() const
    {
        return memory->item(kBundle + QStringLiteral(".openrouter"), KeychainManager::accountFor(Provider::openRouter));
    }

    // What a worker thread (a client about to send) learns of the key.
    APIKeyLookup lookupOnWorker()
    {
        return std::async(std::launch::async, [this] { return cache->waitForKey(); }).get();
    }
    // The key as a worker sees it: none when absent or unreadable.
    std::optional<QString> keyOnWorker() { return lookupOnWorker().optionalKey(); }

    void TearDown() override { cache.reset(); }

    SettingsStore settings;
    std::shared_ptr<MemoryKeychainBackend> memory = std::make_shared<MemoryKeychainBackend>();
    std::unique_ptr<KeychainManager> keychain;
    std::unique_ptr<APIKeyCache> cache;
    int announcements = 0;
};

} // namespace

TEST_F(APIKeyCacheTest, GuiThreadReadsMemoryOnlyAndTheFirstReadIsAnnounced)
{
    putInKeyring(QStringLiteral("sk-stored"));
    auto slow = std::make_shared<SlowKeychainBackend>(memory, 300);
    useKeyring(slow);

    EXPECT_FALSE(cache->isLoaded());
    EXPECT_FALSE(cache->hasKey());
    EXPECT_EQ(cache->key(), std::nullopt);
    cache->load();
    cache->load(); // one read, however often it is asked for
    EXPECT_FALSE(cache->isLoaded()) << "the read ran on the calling thread";

    ASSERT_TRUE(waitUntil([&] { return announcements == 1; }, 5000));
    EXPECT_TRUE(cache->isLoaded());
    EXPECT_TRUE(cache->hasKey());
    EXPECT_EQ(cache->key(), QStringLiteral("sk-stored"));
    EXPECT_EQ(slow->callCount(), 1);
    EXPECT_TRUE(slow->guiThreadCalls().isEmpty()) << slow->guiThreadCalls().join(", ").toStdString();

    // Reading it again afterwards never calls the keyring.
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-stored"));
    EXPECT_EQ(slow->callCount(), 1);

    // A reload picks up a key changed outside.
    putInKeyring(QStringLiteral("sk-outside"));
    cache->reload();
    ASSERT_TRUE(waitUntil([&] { return announcements == 2; }, 5000));
    EXPECT_EQ(cache->key(), QStringLiteral("sk-outside"));
}

TEST_F(APIKeyCacheTest, SavesAndDeletesChangeTheOneCopyEveryUserReads)
{
    putInKeyring(QStringLiteral("sk-old"));
    useKeyring(memory);
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-old"));

    // A save: the keyring and the memory both hold the new key, and the views are told.
    std::optional<KeychainManager::StoreResult> saved;
    QObject context;
    const int before = announcements;
    cache->store(QStringLiteral("sk-new"), &context, [&](KeychainManager::StoreResult result) { saved = result; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 5000));
    EXPECT_EQ(saved->outcome, Outcome::savedInKeychain);
    EXPECT_EQ(cache->key(), QStringLiteral("sk-new"));
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-new")); // a client about to send uses the new key
    EXPECT_EQ(inKeyring(), QByteArray("sk-new"));
    ASSERT_TRUE(waitUntil([&] { return announcements > before; }, 5000));

    // A delete.
    std::optional<bool> deleted;
    cache->remove(&context, [&](bool ok) { deleted = ok; });
    ASSERT_TRUE(waitUntil([&] { return deleted.has_value(); }, 5000));
    EXPECT_TRUE(*deleted);
    EXPECT_FALSE(cache->hasKey());
    EXPECT_EQ(keyOnWorker(), std::nullopt);
    EXPECT_EQ(inKeyring(), std::nullopt);
}

TEST_F(APIKeyCacheTest, RefusedWritesLeaveWhatTheKeyringHolds)
{
    struct Case {
        const char* name;
        std::function<void(MemoryKeychainBackend&)> breakKeyring;
        bool remove;
        Outcome outcome;              // of a save
        std::optional<QString> known; // afterwards
    };
    const QList<Case> cases{
        {"a failed save keeps the earlier key",
         [](MemoryKeychainBackend& m) { m.setStoreFailure(KeychainResult::failure(Status::Failed, "broken")); }, false,
         Outcome::failed, QStringLiteral("sk-old")},
        {"a key the keyring cannot take is used for this session", [](MemoryKeychainBackend& m) { m.setUnavailable(true); },
         false, Outcome::keptForSessionOnly, QStringLiteral("sk-typed")},
        {"a refused delete keeps the key the keyring still holds",
         [](MemoryKeychainBackend& m) { m.setRemoveFailure(KeychainResult::failure(Status::Denied, "no")); }, true,
         Outcome::failed, QStringLiteral("sk-old")},
    };
    for (const Case& c : cases) {
        memory = std::make_shared<MemoryKeychainBackend>();
        putInKeyring(QStringLiteral("sk-old"));
        useKeyring(memory);
        ASSERT_EQ(keyOnWorker(), QStringLiteral("sk-old")) << c.name;
        c.breakKeyring(*memory);
        if (c.remove) {
            EXPECT_FALSE(std::async(std::launch::async, [this] { return cache->removeNow(); }).get()) << c.name;
        } else {
            const auto result = std::async(std::launch::async, [this] { return cache->storeNow(QStringLiteral("sk-typed")); }).get();
            EXPECT_EQ(result.outcome, c.outcome) << c.name;
        }
        EXPECT_EQ(cache->key(), c.known) << c.name;
        EXPECT_EQ(keyOnWorker(), c.known) << c.name;
    }
}

TEST_F(APIKeyCacheTest, WorkRunsInTheOrderItWasAsked)
{
    putInKeyring(QStringLiteral("sk-old"));
    auto blocking = std::make_shared<BlockingKeychainBackend>(memory);
    useKeyring(blocking);

    // The first read still waits behind the prompt when the user saves a new key: the read's
    // older answer never replaces the saved key.
    blocking->hold();
    cache->load();
    ASSERT_TRUE(blocking->waitForWaitingCall());
    std::optional<KeychainManager::StoreResult> saved;
    cache->store(QStringLiteral("sk-new"), nullptr, [&](KeychainManager::StoreResult result) { saved = result; });
    // A worker asking meanwhile waits for the answer instead of sending no key.
    auto sender = std::async(std::launch::async, [this] { return cache->waitForKey(); });
    EXPECT_EQ(sender.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(cache->isLoaded());
    blocking->release();
    const std::optional<QString> sent = sender.get().optionalKey();
    EXPECT_TRUE(sent == QStringLiteral("sk-old") || sent == QStringLiteral("sk-new"));
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 5000));
    EXPECT_EQ(cache->key(), QStringLiteral("sk-new"));

    // A save made before anyone read the key makes the read unneeded.
    memory = std::make_shared<MemoryKeychainBackend>();
    putInKeyring(QStringLiteral("sk-old"));
    useKeyring(memory);
    ASSERT_TRUE(std::async(std::launch::async, [this] { return cache->storeNow(QStringLiteral("sk-first")); }).get().ok());
    cache->load();
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-first"));
}

// A keyring that is locked, not yet running, has its unlock prompt dismissed or drops off the bus
// has not said that no key is stored: the key stays unknown, and the next use reads again.
TEST_F(APIKeyCacheTest, AFailedReadLeavesTheKeyUnknownAndTheNextUseReadsAgain)
{
    struct Case {
        const char* name;
        Status failure;
        bool nextUseWaits; // a worker about to send (waitForKey), else a view asking (load)
    };
    const Case cases[] = {
        {"keyring locked or not running, then a job starts", Status::Unavailable, true},
        {"unlock prompt dismissed, then a sheet opens", Status::Denied, false},
        {"a bus error, then a question is sent", Status::Failed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memory = std::make_shared<MemoryKeychainBackend>();
        putInKeyring(QStringLiteral("sk-stored"));
        auto keyring = std::make_shared<ScriptedReadKeychainBackend>(memory);
        keyring->failNextReads({c.failure});
        useKeyring(keyring);
        announcements = 0;

        // The first read fails: its waiter gets that outcome (unreadable, not absent) instead of
        // waiting for ever, and the key is not known to be absent.
        EXPECT_EQ(lookupOnWorker().outcome(), APIKeyLookup::Outcome::unreadable);
        EXPECT_EQ(keyring->reads(), 1);
        EXPECT_FALSE(cache->isLoaded());
        EXPECT_TRUE(cache->lastReadFailed());
        EXPECT_FALSE(cache->hasKey());

        // The next use reads again, off the calling thread when it is a view's.
        if (c.nextUseWaits) {
            EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-stored"));
        } else {
            cache->load();
            ASSERT_TRUE(waitUntil([&] { return cache->isLoaded(); }, 5000));
        }
        EXPECT_EQ(keyring->reads(), 2);
        EXPECT_TRUE(cache->hasKey());
        EXPECT_FALSE(cache->lastReadFailed());
        // Every view hears of the key found, once.
        ASSERT_TRUE(waitUntil([&] { return announcements == 1; }, 5000));
        EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-stored"));
        cache->load();
        EXPECT_EQ(keyring->reads(), 2);
    }
}

// "No such item" is an answer: no key is stored, and asking again does not read again.
TEST_F(APIKeyCacheTest, NoSuchItemIsKnownAsNoKeyAndIsNotReadAgain)
{
    auto keyring = std::make_shared<ScriptedReadKeychainBackend>(memory);
    useKeyring(keyring);
    EXPECT_EQ(lookupOnWorker().outcome(), APIKeyLookup::Outcome::absent);
    EXPECT_TRUE(cache->isLoaded());
    EXPECT_FALSE(cache->lastReadFailed());
    ASSERT_TRUE(waitUntil([&] { return announcements == 1; }, 5000));
    for (int i = 0; i < 20; ++i) {
        cache->load();
        EXPECT_EQ(keyOnWorker(), std::nullopt);
    }
    EXPECT_EQ(keyring->reads(), 1);
}

// Several users asking at once while the keyring keeps failing share a read instead of each
// starting one, and none of them is left waiting.
TEST_F(APIKeyCacheTest, WaitersDuringAFailingReadShareItsOutcome)
{
    putInKeyring(QStringLiteral("sk-stored"));
    auto keyring = std::make_shared<ScriptedReadKeychainBackend>(memory);
    auto blocking = std::make_shared<BlockingKeychainBackend>(keyring);
    keyring->failNextReads({Status::Unavailable});
    useKeyring(blocking);

    blocking->hold();
    cache->load();
    ASSERT_TRUE(blocking->waitForWaitingCall());
    std::vector<std::future<APIKeyLookup>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(std::async(std::launch::async, [this] { return cache->waitForKey(); }));
    for (auto& waiter : waiters)
        EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    blocking->release();
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Each gets the outcome of the read under way or of one read after it.
        const APIKeyLookup key = waiter.get();
        EXPECT_TRUE(key.isUnreadable() || key.optionalKey() == QStringLiteral("sk-stored"));
    }
    EXPECT_LE(keyring->reads(), 2);
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk-stored"));
}

TEST_F(APIKeyCacheTest, AWaitOnTheGuiThreadIsLoggedAsAFault)
{
    putInKeyring(QStringLiteral("sk"));
    useKeyring(memory);
    LogCapture log;
    EXPECT_EQ(cache->waitForKey().optionalKey(), QStringLiteral("sk"));
    EXPECT_TRUE(log.contains(QStringLiteral("The GUI thread waited for the keyring (a read of the OpenRouter key)")));
    log.clear();
    EXPECT_EQ(keyOnWorker(), QStringLiteral("sk"));
    EXPECT_EQ(cache->waitForKey().optionalKey(), QStringLiteral("sk")); // known: nothing waits
    EXPECT_FALSE(log.contains(QStringLiteral("waited for the keyring")));
}

TEST(APIKeyCacheSharedTest, OneCachePerProviderOverTheSharedKeyManager)
{
    auto memory = std::make_shared<MemoryKeychainBackend>();
    KeychainManager::configureShared(memory);
    const QString service = KeychainManager::shared().bundleID() + QStringLiteral(".assemblyai");
    memory->store(service, KeychainManager::accountFor(Provider::assemblyAI), "aai-key");

    APIKeyCache& assembly = APIKeyCache::shared(Provider::assemblyAI);
    EXPECT_EQ(&assembly, &APIKeyCache::shared(Provider::assemblyAI));
    EXPECT_NE(&assembly, &APIKeyCache::shared(Provider::openRouter));
    EXPECT_EQ(APIKeyCache::shared(Provider::openRouter).provider(), Provider::openRouter);
    EXPECT_EQ(std::async(std::launch::async, [&] { return assembly.waitForKey(); }).get().optionalKey(), QStringLiteral("aai-key"));
    EXPECT_EQ(std::async(std::launch::async, [] { return APIKeyCache::shared(Provider::openRouter).waitForKey(); }).get().outcome(),
              APIKeyLookup::Outcome::absent);
}
