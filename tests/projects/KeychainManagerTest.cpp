#include "projects/KeychainManager.h"

#include "support/LogCapture.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"

#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;
using Provider = KeychainManager::APIProvider;
using Outcome = KeychainManager::StoreResult::Outcome;
using Status = KeychainResult::Status;

namespace {

const QString kBundle = QStringLiteral("test.zelvora");

class KeychainManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<KeychainManager> makeManager()
    {
        return std::make_unique<KeychainManager>(m_backend, m_settings, kBundle, &m_notifications);
    }
    std::optional<QByteArray> item(Provider provider) const
    {
        return m_backend->item(kBundle + serviceSuffix(provider), KeychainManager::accountFor(provider));
    }
    static QString serviceSuffix(Provider provider)
    {
        switch (provider) {
        case Provider::assemblyAI: return QStringLiteral(".assemblyai");
        case Provider::anthropic: return QStringLiteral(".anthropic");
        case Provider::openAI: return QStringLiteral(".openai");
        case Provider::openRouter: return QStringLiteral(".openrouter");
        }
        return {};
    }
    bool anyFallbackKeyStored() const
    {
        for (const QString& key : m_settings.keys()) {
            if (key.startsWith(QStringLiteral("fallback_")))
                return true;
        }
        return false;
    }

    std::shared_ptr<MemoryKeychainBackend> m_backend = std::make_shared<MemoryKeychainBackend>();
    SettingsStore m_settings;
    NotificationCenter m_notifications;
};

} // namespace

TEST_F(KeychainManagerTest, NamesServicesAccountsAndProviders)
{
    LogCapture logs;
    auto manager = makeManager();
    EXPECT_TRUE(logs.hasLine(QStringLiteral("KeychainManager initialized with bundle ID: test.zelvora")));
    EXPECT_EQ(manager->serviceFor(Provider::openRouter), QStringLiteral("test.zelvora.openrouter"));
    EXPECT_EQ(KeychainManager::accountFor(Provider::anthropic), QStringLiteral("anthropic-api-key"));
    EXPECT_EQ(KeychainManager::providerForName(QStringLiteral("OpenAI")), Provider::openAI);
    EXPECT_EQ(KeychainManager::providerForName(QStringLiteral("assemblyai")), std::nullopt);
    EXPECT_EQ(KeychainManager(m_backend, m_settings, QString()).bundleID(), QStringLiteral("com.zelvora"));
}

TEST_F(KeychainManagerTest, StoresReadsAndReplacesEveryProviderOnlyInTheKeyring)
{
    auto manager = makeManager();
    const std::pair<Provider, QString> cases[] = {
        {Provider::assemblyAI, QStringLiteral("aai-123")},
        {Provider::anthropic, QStringLiteral("sk-ant-456")},
        {Provider::openAI, QStringLiteral("sk-789")},
        {Provider::openRouter, QStringLiteral("sk-or-000")},
    };
    for (const auto& [provider, key] : cases) {
        SCOPED_TRACE(KeychainManager::providerName(provider).toStdString());
        const auto result = manager->storeKey(provider, key);
        EXPECT_EQ(result.outcome, Outcome::savedInKeychain);
        EXPECT_TRUE(result.message.isEmpty());
        EXPECT_EQ(item(provider), key.toUtf8());
        EXPECT_EQ(manager->getAPIKey(provider), key);
        EXPECT_EQ(manager->getAPIKeyForService(KeychainManager::providerName(provider)), key);

        // Replacing writes the new value over the old one; nothing is deleted first.
        const int removesBefore = m_backend->removeCount();
        EXPECT_TRUE(manager->storeAPIKeyForService(key + QStringLiteral("-new"), KeychainManager::providerName(provider)));
        EXPECT_EQ(m_backend->removeCount(), removesBefore);
        EXPECT_EQ(manager->getAPIKey(provider), key + QStringLiteral("-new"));
    }
    EXPECT_EQ(m_backend->itemCount(), 4);
    EXPECT_FALSE(anyFallbackKeyStored());
}

TEST_F(KeychainManagerTest, WithFallbackOperationsNeverWritePlainTextCopies)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager->storeAssemblyAIKeyWithFallback(QStringLiteral("aai")));
    EXPECT_TRUE(manager->storeOpenAIKeyWithFallback(QStringLiteral("oai")));
    EXPECT_TRUE(manager->storeOpenRouterKeyWithFallback(QStringLiteral("orr")));
    EXPECT_EQ(manager->getAssemblyAIKeyWithFallback(), QStringLiteral("aai"));
    EXPECT_EQ(manager->getOpenAIKeyWithFallback(), QStringLiteral("oai"));
    EXPECT_EQ(manager->getOpenRouterKeyWithFallback(), QStringLiteral("orr"));
    EXPECT_TRUE(m_settings.keys().isEmpty());

    // A failing keyring does not make a plain-text copy either, and the failure is reported.
    m_backend->setStoreFailure(KeychainResult::failure(Status::Failed, QStringLiteral("boom"), 7));
    EXPECT_FALSE(manager->storeOpenAIKeyWithFallback(QStringLiteral("oai-2")));
    EXPECT_TRUE(m_settings.keys().isEmpty());
    EXPECT_EQ(manager->getOpenAIKey(), QStringLiteral("oai"));
}

TEST_F(KeychainManagerTest, UnavailableKeyringKeepsKeyForSessionAndTellsTheUser)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->storeOpenRouterKey(QStringLiteral("sk-or-old")));
    QVariantMap posted;
    m_notifications.addObserver(KeychainManager::keychainUnavailableNotification,
                                [&](const Notification& n) { posted = n.userInfo; });
    LogCapture logs;
    m_backend->setUnavailable(true);

    const auto result = manager->storeKey(Provider::openRouter, QStringLiteral("sk-or-secret-value"));
    EXPECT_EQ(result.outcome, Outcome::keptForSessionOnly);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.message, KeychainManager::sessionOnlyMessage);
    EXPECT_EQ(posted.value(QStringLiteral("message")).toString(), KeychainManager::sessionOnlyMessage);
    EXPECT_EQ(posted.value(QStringLiteral("provider")).toString(), QStringLiteral("OpenRouter"));
    EXPECT_TRUE(manager->isSessionOnly(Provider::openRouter));
    EXPECT_EQ(manager->getOpenRouterKey(), QStringLiteral("sk-or-secret-value"));
    EXPECT_TRUE(m_settings.keys().isEmpty());
    EXPECT_TRUE(logs.hasLine(QStringLiteral("KeychainManager: Keeping OpenRouter API key for this session only (length: 18)")));

    // The key is never logged.
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("sk-or"))) << line.toStdString();

    // The keyring is untouched; a later session does not see the session key.
    m_backend->setUnavailable(false);
    EXPECT_EQ(m_backend->item(manager->serviceFor(Provider::openRouter), KeychainManager::accountFor(Provider::openRouter)),
              QByteArray("sk-or-old"));
    SettingsStore nextLaunchSettings;
    KeychainManager nextLaunch(m_backend, nextLaunchSettings, kBundle);
    EXPECT_EQ(nextLaunch.getOpenRouterKey(), QStringLiteral("sk-or-old"));

    // Saving again once the keyring is back stores it there and drops the session copy.
    EXPECT_EQ(manager->storeKey(Provider::openRouter, QStringLiteral("sk-or-final")).outcome, Outcome::savedInKeychain);
    EXPECT_FALSE(manager->isSessionOnly(Provider::openRouter));
    EXPECT_EQ(nextLaunch.getOpenRouterKey(), QStringLiteral("sk-or-final"));
}

TEST_F(KeychainManagerTest, OtherKeyringFailuresReportAnErrorTheUserCanRead)
{
    auto manager = makeManager();
    m_backend->setStoreFailure(KeychainResult::failure(Status::Denied, QStringLiteral("Prompt dismissed")));
    const auto result = manager->storeKey(Provider::anthropic, QStringLiteral("sk-ant"));
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_TRUE(result.message.contains(QStringLiteral("Prompt dismissed")));
    EXPECT_FALSE(manager->isSessionOnly(Provider::anthropic));
    EXPECT_FALSE(manager->storeAPIKeyForService(QStringLiteral("sk-ant"), QStringLiteral("Anthropic")));
}

TEST_F(KeychainManagerTest, BlankEntryNeverReplacesAKey)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager->storeAssemblyAIKey(QStringLiteral("aai")));
    for (const QString& blank : {QString(), QStringLiteral("   "), QStringLiteral("\n")}) {
        EXPECT_EQ(manager->storeKey(Provider::assemblyAI, blank).outcome, Outcome::failed);
        EXPECT_EQ(manager->getAssemblyAIKey(), QStringLiteral("aai"));
    }
}

TEST_F(KeychainManagerTest, LegacyPlainTextCopiesMoveIntoTheKeyring)
{
    m_settings.setValue(QStringLiteral("fallback_assemblyai_key"), QStringLiteral("aai-legacy"));
    m_settings.setValue(QStringLiteral("fallback_openai_key"), QStringLiteral("oai-legacy"));
    m_settings.setValue(QStringLiteral("fallback_openrouter_key"), QStringLiteral("orr-legacy"));
    // The keyring already holds a newer OpenAI key: it wins, the plain copy just goes.
    m_backend->store(kBundle + ".openai", QStringLiteral("openai-api-key"), "oai-keyring");
    LogCapture logs;

    auto manager = makeManager();
    EXPECT_FALSE(anyFallbackKeyStored());
    EXPECT_EQ(item(Provider::assemblyAI), QByteArray("aai-legacy"));
    EXPECT_EQ(item(Provider::openRouter), QByteArray("orr-legacy"));
    EXPECT_EQ(manager->getOpenAIKey(), QStringLiteral("oai-keyring"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("KeychainManager: Moved AssemblyAI API key from settings into the keyring (length: 10)")));
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("legacy"))) << line.toStdString();
}

TEST_F(KeychainManagerTest, LegacyCopyStaysUntilTheKeyringCanTakeIt)
{
    m_settings.setValue(QStringLiteral("fallback_openai_key"), QStringLiteral("oai-legacy"));
    m_backend->setUnavailable(true);
    auto manager = makeManager();
    // Not lost: still usable, still in place for the next attempt.
    EXPECT_EQ(manager->getOpenAIKey(), QStringLiteral("oai-legacy"));
    EXPECT_EQ(m_settings.stringValue(QStringLiteral("fallback_openai_key")), QStringLiteral("oai-legacy"));

    m_backend->setUnavailable(false);
    EXPECT_EQ(manager->getOpenAIKeyWithFallback(), QStringLiteral("oai-legacy"));
    EXPECT_FALSE(m_settings.contains(QStringLiteral("fallback_openai_key")));
    EXPECT_EQ(item(Provider::openAI), QByteArray("oai-legacy"));
}

TEST_F(KeychainManagerTest, ReadsAndDeletesOfMissingKeys)
{
    auto manager = makeManager();
    LogCapture logs;
    EXPECT_TRUE(manager->deleteOpenAIKey());
    EXPECT_TRUE(logs.lines().isEmpty());

    EXPECT_EQ(manager->getAssemblyAIKey(), std::nullopt);
    EXPECT_TRUE(logs.contains(QStringLiteral("KeychainManager: Failed to retrieve AssemblyAI API key - ")));
    EXPECT_EQ(manager->getAPIKeyForService(QStringLiteral("assemblyai")), std::nullopt);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("KeychainManager: Unknown service 'assemblyai' requested")));
    EXPECT_FALSE(manager->storeAPIKeyForService(QStringLiteral("x"), QStringLiteral("Whisper")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("KeychainManager: Unknown service 'Whisper' for saving")));
    EXPECT_EQ(m_backend->itemCount(), 0);
}

// Only "no such item" says that no key is stored; every other failure leaves the key unknown and
// tells the user once while the keyring keeps failing.
TEST_F(KeychainManagerTest, AReadTellsAMissingKeyFromAKeyringThatDidNotAnswer)
{
    using ReadOutcome = KeychainManager::KeyRead::Outcome;
    auto manager = makeManager();
    ASSERT_TRUE(manager->storeOpenRouterKey(QStringLiteral("sk-or")));
    QList<QVariantMap> posted;
    m_notifications.addObserver(KeychainManager::keychainReadFailedNotification,
                                [&](const Notification& n) { posted.append(n.userInfo); });

    struct Case {
        const char* name;
        Provider provider;
        std::optional<KeychainResult> failure;
        ReadOutcome outcome;
        std::optional<QString> key;
        int notices; // posted so far
    };
    const Case cases[] = {
        {"stored", Provider::openRouter, std::nullopt, ReadOutcome::found, QStringLiteral("sk-or"), 0},
        {"no such item", Provider::assemblyAI, std::nullopt, ReadOutcome::notFound, std::nullopt, 0},
        {"locked or not running", Provider::openRouter, KeychainResult::failure(Status::Unavailable, "locked"),
         ReadOutcome::failed, std::nullopt, 1},
        {"unlock dismissed, still failing: told once", Provider::assemblyAI,
         KeychainResult::failure(Status::Denied, "dismissed"), ReadOutcome::failed, std::nullopt, 1},
        {"a bus error, still failing", Provider::openRouter, KeychainResult::failure(Status::Failed, "bus", 3),
         ReadOutcome::failed, std::nullopt, 1},
        {"answers again", Provider::openRouter, std::nullopt, ReadOutcome::found, QStringLiteral("sk-or"), 1},
        {"fails again after answering: told again", Provider::openRouter,
         KeychainResult::failure(Status::Unavailable, "locked"), ReadOutcome::failed, std::nullopt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend->setReadFailure(c.failure);
        const KeychainManager::KeyRead read = manager->readAPIKey(c.provider);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.known(), c.outcome != ReadOutcome::failed);
        EXPECT_EQ(read.key, c.key);
        // The older form still answers none for both.
        EXPECT_EQ(manager->getAPIKey(c.provider), c.key);
        ASSERT_EQ(posted.size(), c.notices);
    }
    EXPECT_EQ(posted.first().value(QStringLiteral("provider")).toString(), QStringLiteral("OpenRouter"));
    EXPECT_EQ(posted.first().value(QStringLiteral("message")).toString(), KeychainManager::readFailedMessage(Provider::openRouter));
    EXPECT_TRUE(KeychainManager::readFailedMessage(Provider::openRouter).contains(QStringLiteral("OpenRouter API key")));
}

TEST_F(KeychainManagerTest, ClearAllKeysRemovesEveryCopyAndReportsFailedDeletes)
{
    auto manager = makeManager();
    for (auto provider : {Provider::assemblyAI, Provider::anthropic, Provider::openAI, Provider::openRouter})
        ASSERT_TRUE(manager->storeKey(provider, QStringLiteral("key")).ok());
    EXPECT_TRUE(manager->clearAllKeys());
    EXPECT_EQ(m_backend->itemCount(), 0);

    ASSERT_TRUE(manager->storeOpenAIKey(QStringLiteral("key")));
    m_settings.setValue(QStringLiteral("fallback_assemblyai_key"), QStringLiteral("left-over"));
    m_backend->setUnavailable(true);
    ASSERT_EQ(manager->storeKey(Provider::openRouter, QStringLiteral("session")).outcome, Outcome::keptForSessionOnly);
    EXPECT_FALSE(manager->clearAllKeys());
    EXPECT_FALSE(anyFallbackKeyStored());
    EXPECT_FALSE(manager->isSessionOnly(Provider::openRouter));
    EXPECT_EQ(manager->getOpenRouterKey(), std::nullopt);
}

TEST_F(KeychainManagerTest, PrimitivesMapBackendFailuresToKeychainErrors)
{
    using Kind = KeychainManager::KeychainError::Kind;
    auto manager = makeManager();
    const QString service = QStringLiteral("svc");
    const QString account = QStringLiteral("acct");
    auto readKind = [&]() -> std::optional<Kind> {
        try {
            manager->retrieveItem(service, account);
        } catch (const KeychainManager::KeychainError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(readKind(), Kind::itemNotFound);

    const std::pair<KeychainResult, Kind> cases[] = {
        {KeychainResult::failure(Status::Unavailable, "no bus"), Kind::unavailable},
        {KeychainResult::failure(Status::Denied, "cancelled"), Kind::accessError},
        {KeychainResult::failure(Status::Failed, "odd", 42), Kind::unhandledError},
    };
    for (const auto& [result, kind] : cases) {
        m_backend->setReadFailure(result);
        EXPECT_EQ(readKind(), kind);
    }
    m_backend->setReadFailure(std::nullopt);

    // Stored bytes that are not UTF-8 text.
    m_backend->store(service, account, QByteArray("\xff\xfe", 2));
    try {
        manager->retrieveItem(service, account);
        ADD_FAILURE() << "expected an error";
    } catch (const KeychainManager::KeychainError& error) {
        EXPECT_EQ(error.kind(), Kind::unhandledError);
        EXPECT_EQ(error.description(), QStringLiteral("unhandledError(0)"));
    }

    // A value with no UTF-8 form is refused before the keyring sees it.
    const int stores = m_backend->storeCount();
    EXPECT_THROW(manager->storeItem(QString(QChar(0xD800)), service, account), KeychainManager::KeychainError);
    EXPECT_EQ(m_backend->storeCount(), stores);

    // A missing item deletes successfully.
    EXPECT_NO_THROW(manager->deleteItem(QStringLiteral("none"), account));
    m_backend->setRemoveFailure(KeychainResult::failure(Status::Denied, "locked"));
    EXPECT_THROW(manager->deleteItem(service, account), KeychainManager::KeychainError);
}

namespace {

// The binary settings file of the earlier version: magic, format version, the whole map.
QByteArray earlierVersionFile(const QVariantMap& values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << quint32(0x5A4C5653) << quint32(1) << values;
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The files under `folder` whose bytes hold `text` as UTF-8 or UTF-16 in either byte order (the
// earlier version's file holds strings as UTF-16).
QStringList filesHolding(const QString& folder, const QString& text)
{
    QByteArray littleEndian(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray bigEndian = littleEndian;
    for (qsizetype i = 0; i + 1 < bigEndian.size(); i += 2)
        std::swap(bigEndian[i], bigEndian[i + 1]);
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (bytes.contains(text.toUtf8()) || bytes.contains(littleEndian) || bytes.contains(bigEndian))
            found.append(QDir(folder).relativeFilePath(path));
    }
    return found;
}

// A start stopped where a kill would stop it.
struct Killed {};

class EarlierVersionKeysTest : public KeychainManagerTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_path = m_home.filePath("zelvora/settings.json");
        m_legacy = m_home.filePath("zelvora/settings.dat");
    }
    void TearDown() override { SettingsStore::setCarryOverObserver({}); }

    // A start of the application: the settings load, then the key store moves what waits.
    struct Start {
        std::unique_ptr<SettingsStore> settings;
        std::unique_ptr<KeychainManager> keychain;
    };
    Start start()
    {
        Start s;
        s.settings = std::make_unique<SettingsStore>(m_path, m_legacy);
        s.keychain = std::make_unique<KeychainManager>(m_backend, *s.settings, kBundle, &m_notifications);
        return s;
    }
    void expectNoKeyTextAnywhere(const QStringList& keys)
    {
        for (const QString& key : keys)
            EXPECT_EQ(filesHolding(m_home.path(), key).join(", ").toStdString(), "") << key.toStdString();
    }

    QTemporaryDir m_home;
    QString m_path;
    QString m_legacy;
};

const QString kAssemblyKey = QStringLiteral("aai-plain-Q7v2Lx9");
const QString kRouterKey = QStringLiteral("sk-or-plain-M3k8Wd1");

QVariantMap earlierSettings()
{
    return {
        {"Zelvora.whisperEnginePath", "/opt/earlier/whisper-cli"},
        {"com.zelvora.firstLaunchCompleted", true},
        {"fallback_assemblyai_key", kAssemblyKey},
        {"fallback_openrouter_key", kRouterKey},
    };
}

} // namespace

// A start that carries the earlier version's file over can be killed at any point. Whatever point,
// the next complete start leaves no key in plain text in any file, every key in the keyring and the
// settings carried over; and a key the user removes afterwards never comes back, even when the new
// settings file is deleted.
TEST_F(EarlierVersionKeysTest, AKilledCarryOverLeavesNoPlainTextKeyAndNoKeyComesBack)
{
    using Step = SettingsStore::CarryOverStep;
    struct Case {
        const char* name;
        std::optional<Step> killedAfter; // none: the first start completes
        QStringList strays;              // temporary files a kill inside an atomic write leaves
    };
    const Case cases[] = {
        {"a complete start", std::nullopt, {}},
        {"killed once the old file notes its carry-over", Step::oldFileNotedAsCarryingOver, {}},
        {"killed once settings.json is created", Step::newFileWritten, {}},
        {"killed between a temporary file's link and its rename", Step::oldFileNotedAsCarryingOver,
         {"settings.json.Ab12Cd", "settings.dat.x9Y8z7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend = std::make_shared<MemoryKeychainBackend>();
        QDir(m_home.filePath("zelvora")).removeRecursively();
        writeBytes(m_legacy, earlierVersionFile(earlierSettings()));

        if (c.killedAfter) {
            const Step killAt = *c.killedAfter;
            SettingsStore::setCarryOverObserver([killAt](Step step) {
                if (step == killAt)
                    throw Killed{};
            });
            EXPECT_THROW(SettingsStore killedStart(m_path, m_legacy), Killed);
            SettingsStore::setCarryOverObserver({});
            EXPECT_EQ(filesHolding(m_home.filePath("zelvora"), kAssemblyKey), QStringList{"settings.dat"})
                << "the key is nowhere but where it was";
            for (const QString& stray : c.strays)
                writeBytes(m_home.filePath("zelvora/" + stray), earlierVersionFile(earlierSettings()));
        }

        {
            const Start next = start();
            EXPECT_FALSE(next.settings->resetAtLoad());
            EXPECT_EQ(next.settings->stringValue("Zelvora.whisperEnginePath"), "/opt/earlier/whisper-cli");
            EXPECT_EQ(item(Provider::assemblyAI), kAssemblyKey.toUtf8());
            EXPECT_EQ(item(Provider::openRouter), kRouterKey.toUtf8());
            expectNoKeyTextAnywhere({kAssemblyKey, kRouterKey});
            for (const QString& stray : c.strays)
                EXPECT_FALSE(QFileInfo::exists(m_home.filePath("zelvora/" + stray))) << stray.toStdString();
            ASSERT_TRUE(next.keychain->deleteKey(Provider::assemblyAI));
        }
        ASSERT_TRUE(QFile::remove(m_path));
        const Start later = start();
        EXPECT_FALSE(later.keychain->getAPIKey(Provider::assemblyAI)) << "a removed key never comes back";
        EXPECT_EQ(later.keychain->getAPIKey(Provider::openRouter), kRouterKey);
        EXPECT_FALSE(later.settings->contains("Zelvora.whisperEnginePath")) << "the old settings are not carried over again";
        expectNoKeyTextAnywhere({kAssemblyKey, kRouterKey});
    }
}

// What earlier builds left behind: an old file carried over but never cleaned or marked, beside a
// settings.json that may still hold a key in plain text. A start removes every plain-text copy;
// a key the user removed from the keyring since stays removed.
TEST_F(EarlierVersionKeysTest, WhatAnEarlierBuildLeftLosesItsPlainTextKeys)
{
    struct Case {
        const char* name;
        bool newFileHoldsKey;  // the earlier build was stopped before it moved the key on
        bool keyringHoldsKey;  // false: the user removed the key since
    };
    const Case cases[] = {
        {"old file left as it was, key removed since", false, false},
        {"old file left as it was, key in the keyring", false, true},
        {"stopped between the new file and the old file's rewrite", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_backend = std::make_shared<MemoryKeychainBackend>();
        QDir(m_home.filePath("zelvora")).removeRecursively();
        writeBytes(m_legacy, earlierVersionFile(earlierSettings()));
        {
            SettingsStore earlierNewFile(m_path);
            earlierNewFile.setValue("Zelvora.whisperEnginePath", "/opt/earlier/whisper-cli");
            if (c.newFileHoldsKey)
                earlierNewFile.setValue("fallback_assemblyai_key", kAssemblyKey);
        }
        if (c.keyringHoldsKey)
            m_backend->store(kBundle + ".assemblyai", KeychainManager::accountFor(Provider::assemblyAI), kAssemblyKey.toUtf8());

        {
            const Start next = start();
            const bool expectKey = c.keyringHoldsKey || c.newFileHoldsKey;
            EXPECT_EQ(next.keychain->getAPIKey(Provider::assemblyAI), expectKey ? std::optional<QString>(kAssemblyKey) : std::nullopt);
            EXPECT_FALSE(next.keychain->getAPIKey(Provider::openRouter)) << "nothing is carried over from the old file";
            expectNoKeyTextAnywhere({kAssemblyKey, kRouterKey});
        }
        ASSERT_TRUE(QFile::remove(m_path));
        const Start later = start();
        EXPECT_FALSE(later.settings->contains("Zelvora.whisperEnginePath")) << "the old file counts as carried over";
        EXPECT_FALSE(later.keychain->getAPIKey(Provider::openRouter));
    }
}

// A keyring that cannot take the earlier version's keys: they stay only where they were, never in
// settings.json; the key is used as it is, the user is told, and a later start moves it.
TEST_F(EarlierVersionKeysTest, AKeyTheKeyringCannotTakeWaitsInTheOldFileOnly)
{
    writeBytes(m_legacy, earlierVersionFile(earlierSettings()));
    m_backend->setUnavailable(true);
    QStringList told;
    NotificationObservation observation(m_notifications, KeychainManager::keychainUnavailableNotification,
                                        [&](const Notification& notice) {
                                            told.append(notice.userInfo.value(QStringLiteral("message")).toString());
                                        });
    {
        const Start first = start();
        EXPECT_EQ(first.keychain->getAPIKey(Provider::assemblyAI), kAssemblyKey);
        EXPECT_EQ(filesHolding(m_home.path(), kAssemblyKey), QStringList{"zelvora/settings.dat"});
        EXPECT_EQ(filesHolding(m_home.path(), kRouterKey), QStringList{"zelvora/settings.dat"});
        EXPECT_TRUE(told.contains(KeychainManager::legacyKeyWaitingMessage(Provider::assemblyAI))) << told.join('\n').toStdString();
        EXPECT_EQ(told.size(), 2) << "once per key";
        // The user removes one of them meanwhile: it goes from the old file too.
        first.keychain->deleteKey(Provider::openRouter);
        EXPECT_EQ(filesHolding(m_home.path(), kRouterKey), QStringList());
    }
    m_backend->setUnavailable(false);
    const Start later = start();
    EXPECT_EQ(item(Provider::assemblyAI), kAssemblyKey.toUtf8());
    EXPECT_FALSE(later.keychain->getAPIKey(Provider::openRouter)) << "a removed key never comes back";
    expectNoKeyTextAnywhere({kAssemblyKey, kRouterKey});
    EXPECT_EQ(later.settings->stringValue("Zelvora.whisperEnginePath"), "/opt/earlier/whisper-cli");
}
