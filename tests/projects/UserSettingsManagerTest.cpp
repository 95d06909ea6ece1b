/*
 * Tests the manager that loads the user's settings records from a SettingsStore, writes changes
 * back and publishes them as signals. A fixture stands in for the projects-root manager and the
 * update manager with hooks that record every call. Startup migrates only when no version is
 * stored, then leaves version 1.0 in the store, and queues the hand-off of a stored custom folder.
 * Setters store the value and emit the matching signal. Update settings reach their hooks at once,
 * while directory hooks such as the reset are called through the event queue, so tests drain
 * events before checking them.
 */
#include "projects/UserSettingsManager.h"

#include "support/LogCapture.h"
#include "platform/NotificationCenter.h"
#include "platform/SecurityBookmark.h"
#include "platform/SettingsStore.h"
#include "projects/SecurityScopedResourceManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;
using TextSize = InterfaceSettings::TextSize;

namespace {

// Each test gets a fresh store, a real temporary folder that can be bookmarked, and lists that
// record hook calls in order.
class UserSettingsManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("Chosen"));
        // The folder must exist on disk, because setCustomDirectory fails for a folder that cannot
        // be bookmarked.
        ASSERT_TRUE(QDir().mkpath(m_folder));
    }

    // Calling start again over the same store acts as a restart. The directory hooks return the
    // default root, record each custom folder URL while reporting success, and count resets.
    std::unique_ptr<UserSettingsManager> start()
    {
        auto manager = std::make_unique<UserSettingsManager>(m_settings, m_resources);
        manager->setProjectDirectoryHooks({
            [this] { return m_defaultRoot; },
            [this](const QUrl& url) {
                m_customSent << url;
                return true;
            },
            [this] { ++m_resets; },
        });
        // The update hooks record each automatic-check flag and each interval in seconds.
        manager->setUpdateManagerHooks({
            [this](bool on) { m_autoChecks << on; },
            [this](double seconds) { m_intervals << seconds; },
        });
        return manager;
    }

    // One processEvents pass runs calls the manager queued for later, such as the custom-folder
    // hand-off and the queued reset.
    static void drainEvents() { QCoreApplication::processEvents(); }

    QTemporaryDir m_dir;
    QString m_folder;
    // This path is never created; tests only compare it with the effective directory.
    QUrl m_defaultRoot = QUrl::fromLocalFile(QStringLiteral("/default/Zelvora_Projects"));
    SettingsStore m_settings;
    NotificationCenter m_notifications;
    // The resource manager shares the store, so bookmarks it makes live alongside the keys the
    // manager reads.
    SecurityScopedResourceManager m_resources{m_settings, m_notifications};
    QList<QUrl> m_customSent;
    int m_resets = 0;
    QList<bool> m_autoChecks;
    QList<double> m_intervals;
};

} // namespace

TEST_F(UserSettingsManagerTest, FirstStartHasTheRecordDefaults)
{
    LogCapture logs;
    auto manager = start();
    // On an empty store the exact log order shows that migration runs because no version is
    // stored, and that no folder is synced because none is set.
    EXPECT_EQ(logs.lines(), (QStringList{
                                QStringLiteral("UserSettingsManager: Initializing"),
                                QStringLiteral("UserSettingsManager: Migrating from legacy settings"),
                                QStringLiteral("UserSettingsManager: Migration complete"),
                                QStringLiteral("UserSettingsManager: No custom directory to sync with ProjectDirectoryManager"),
                                QStringLiteral("UserSettingsManager: Updated settings version to 1.0"),
                                QStringLiteral("UserSettingsManager: Initialization complete"),
                            }));
    EXPECT_EQ(manager->interfaceSettings(), InterfaceSettings{});
    EXPECT_TRUE(manager->interfaceSettings().showTimestamps);
    EXPECT_EQ(manager->directorySettings(), DirectorySettings{});
    EXPECT_EQ(manager->apiSettings(), APISettings{});
    EXPECT_EQ(manager->updateSettings(), UpdateSettings::defaultSettings());
    EXPECT_FALSE(manager->updateSettings().automaticallyChecksForUpdates) << "an absent key reads as off";
    EXPECT_EQ(manager->settingsVersion(), (SettingsVersion{1, 0}));
    EXPECT_EQ(m_settings.value(UserSettingsManager::settingsVersionMajorKey), QVariant(1));
    EXPECT_EQ(m_settings.value(UserSettingsManager::settingsVersionMinorKey), QVariant(0));
    // Only the version is written; defaults are not.
    EXPECT_EQ(m_settings.keys().size(), 2);
}

TEST_F(UserSettingsManagerTest, AnyStoredVersionSkipsTheMigrationAndBecomesOneZero)
{
    // A newer, an older and the current version are tried in turn; a stored version of any value
    // skips migration and always ends as 1.0.
    for (auto [major, minor] : {std::pair{2, 3}, std::pair{0, 5}, std::pair{1, 0}}) {
        m_settings.setValue(UserSettingsManager::settingsVersionMajorKey, major);
        m_settings.setValue(UserSettingsManager::settingsVersionMinorKey, minor);
        LogCapture logs;
        auto manager = start();
        EXPECT_FALSE(logs.hasLine(QStringLiteral("UserSettingsManager: Migrating from legacy settings")));
        // Only a major other than 1 logs the rewrite, so the stored 1.0 case writes nothing new.
        EXPECT_EQ(logs.hasLine(QStringLiteral("UserSettingsManager: Updated settings version to 1.0")), major != 1);
        EXPECT_EQ(manager->settingsVersion(), (SettingsVersion{1, 0}));
        EXPECT_EQ(m_settings.intValue(UserSettingsManager::settingsVersionMajorKey), 1);
        EXPECT_EQ(m_settings.intValue(UserSettingsManager::settingsVersionMinorKey), 0);
    }
}

TEST_F(UserSettingsManagerTest, LoadsStoredValuesAndFallsBackForUnusableOnes)
{
    struct Case {
        const char* name;
        QVariantMap stored;
        std::function<void(const UserSettingsManager&)> check;
    };
    const QDateTime checked(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    // Unusable stored values fall back to the record defaults instead of failing startup: "weekly"
    // as text and NaN both give the 86400-second default interval, and a date stored as text is
    // dropped. An integer interval, by contrast, is accepted.
    const std::vector<Case> cases = {
        {"text size large", {{UserSettingsManager::textSizeKey, "large"}},
         [](const auto& m) { EXPECT_EQ(m.interfaceSettings().textSize, TextSize::large); }},
        {"text size Large", {{UserSettingsManager::textSizeKey, "Large"}},
         [](const auto& m) { EXPECT_EQ(m.interfaceSettings().textSize, TextSize::medium); }},
        {"stored false flags", {{UserSettingsManager::showTimestampsKey, false}, {UserSettingsManager::automaticallyChecksForUpdatesKey, false}},
         [](const auto& m) {
             EXPECT_FALSE(m.interfaceSettings().showTimestamps);
             EXPECT_FALSE(m.updateSettings().automaticallyChecksForUpdates);
         }},
        {"automatic update checks turned on", {{UserSettingsManager::automaticallyChecksForUpdatesKey, true}},
         [](const auto& m) { EXPECT_TRUE(m.updateSettings().automaticallyChecksForUpdates); }},
        {"dark mode", {{UserSettingsManager::preferDarkModeKey, true}},
         [](const auto& m) { EXPECT_TRUE(m.interfaceSettings().preferDarkMode); }},
        {"whisperLocal", {{UserSettingsManager::defaultTranscriptionServiceKey, "whisperLocal"}},
         [](const auto& m) { EXPECT_EQ(m.apiSettings().defaultTranscriptionService, APISettings::TranscriptionService::whisperLocal); }},
        {"unknown transcription service", {{UserSettingsManager::defaultTranscriptionServiceKey, "cloud"}},
         [](const auto& m) { EXPECT_EQ(m.apiSettings().defaultTranscriptionService, APISettings::TranscriptionService::assemblyAI); }},
        {"openRouter", {{UserSettingsManager::defaultAIServiceKey, "openRouter"}},
         [](const auto& m) { EXPECT_EQ(m.apiSettings().defaultAIService, APISettings::AIService::openRouter); }},
        {"interval as text", {{UserSettingsManager::updateCheckIntervalKey, "weekly"}},
         [](const auto& m) { EXPECT_EQ(m.updateSettings().updateCheckInterval, 86400.0); }},
        {"interval as integer", {{UserSettingsManager::updateCheckIntervalKey, 3600}},
         [](const auto& m) { EXPECT_EQ(m.updateSettings().updateCheckInterval, 3600.0); }},
        {"interval not a number", {{UserSettingsManager::updateCheckIntervalKey, std::numeric_limits<double>::quiet_NaN()}},
         [](const auto& m) { EXPECT_EQ(m.updateSettings().updateCheckInterval, 86400.0); }},
        {"date", {{UserSettingsManager::lastUpdateCheckDateKey, checked}},
         [checked](const auto& m) { EXPECT_EQ(m.updateSettings().lastUpdateCheckDate, checked); }},
        {"date as text", {{UserSettingsManager::lastUpdateCheckDateKey, "2025-06-01"}},
         [](const auto& m) { EXPECT_EQ(m.updateSettings().lastUpdateCheckDate, std::nullopt); }},
        {"folder taken unchecked", {{UserSettingsManager::useCustomProjectDirectoryKey, true},
                                    {UserSettingsManager::customProjectDirectoryPathKey, "/nowhere"},
                                    {UserSettingsManager::customDirectoryBookmarkKey, QByteArray("bm")}},
         [](const auto& m) {
             // The stored path and bookmark are loaded as they are; loading neither resolves the
             // bookmark nor checks that the folder exists.
             EXPECT_EQ(m.directorySettings(), (DirectorySettings{true, QStringLiteral("/nowhere"), QByteArray("bm")}));
         }},
    };
    // Each case runs once through first-start migration and once with a stored 1.0 version, so
    // both load paths must read the same values.
    for (const bool versioned : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (versioned ? " (versioned)" : " (first start)"));
            // The store is a fixture member shared by every case, so it is cleared before each
            // one.
            m_settings.clear();
            if (versioned) {
                m_settings.setValue(UserSettingsManager::settingsVersionMajorKey, 1);
                m_settings.setValue(UserSettingsManager::settingsVersionMinorKey, 0);
            }
            for (auto it = c.stored.begin(); it != c.stored.end(); ++it)
                m_settings.setValue(it.key(), it.value());
            LogCapture quiet;
            auto manager = start();
            c.check(*manager);
        }
    }
}

TEST_F(UserSettingsManagerTest, EveryAssignmentIsPublished)
{
    auto manager = start();
    QSignalSpy interface(manager.get(), &UserSettingsManager::interfaceSettingsChanged);
    QSignalSpy update(manager.get(), &UserSettingsManager::updateSettingsChanged);
    // Setting the same text size twice still emits twice: setters do not compare with the current
    // value, which gives three interface signals here.
    manager->setTextSize(TextSize::medium);
    manager->setTextSize(TextSize::medium);
    manager->setShowTimestamps(false);
    EXPECT_EQ(interface.count(), 3);
    // The signal carries the whole updated record, not only the changed field.
    EXPECT_FALSE(interface.last().at(0).value<InterfaceSettings>().showTimestamps);
    manager->setUpdateCheckInterval(UpdateFrequency::weekly);
    EXPECT_EQ(update.count(), 1);
    // Text size is stored by its raw name.
    EXPECT_EQ(m_settings.stringValue(UserSettingsManager::textSizeKey), QStringLiteral("medium"));
    EXPECT_EQ(m_settings.value(UserSettingsManager::showTimestampsKey), QVariant(false));
}

TEST_F(UserSettingsManagerTest, UpdateSettingsAreStoredAndForwarded)
{
    auto manager = start();
    LogCapture logs;
    manager->setUpdateCheckInterval(UpdateFrequency::monthly);
    EXPECT_EQ(manager->updateSettings().updateCheckInterval, 2592000.0);
    // The interval is stored as a double, not an integer, even for a whole number of seconds.
    EXPECT_EQ(m_settings.value(UserSettingsManager::updateCheckIntervalKey).typeId(), QMetaType::Double);
    EXPECT_EQ(m_settings.doubleValue(UserSettingsManager::updateCheckIntervalKey), 2592000.0);
    EXPECT_EQ(m_intervals, QList<double>{2592000.0});
    // The log gives the frequency's raw name and its seconds with one decimal place.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("UserSettingsManager: Updated update check interval to monthly (2592000.0 seconds)")));

    manager->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(manager->updateSettings().automaticallyChecksForUpdates);
    EXPECT_EQ(m_settings.value(UserSettingsManager::automaticallyChecksForUpdatesKey), QVariant(true));
    EXPECT_EQ(m_autoChecks, QList<bool>{true});
    EXPECT_TRUE(logs.hasLine(QStringLiteral("UserSettingsManager: Updated automatic update checking to true")));

    // With no update manager plugged in, the values are only stored.
    UserSettingsManager unhooked(m_settings, m_resources);
    unhooked.setUpdateCheckInterval(UpdateFrequency::daily);
    unhooked.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(m_settings.doubleValue(UserSettingsManager::updateCheckIntervalKey), 86400.0);
    EXPECT_EQ(m_intervals.size(), 1);
    EXPECT_EQ(m_autoChecks.size(), 1);
}

TEST_F(UserSettingsManagerTest, ResetRestoresDefaultsAndTheNextStartAgrees)
{
    auto manager = start();
    ASSERT_TRUE(manager->setCustomDirectory(QUrl::fromLocalFile(m_folder)));
    manager->setTextSize(TextSize::large);
    manager->setShowTimestamps(false);
    manager->setAutomaticallyChecksForUpdates(true);
    manager->setUpdateCheckInterval(UpdateFrequency::weekly);
    // These keys are written straight to the store with no setter, to show that the reset also
    // removes keys it did not write itself.
    m_settings.setValue(UserSettingsManager::lastUpdateCheckDateKey, QDateTime::currentDateTimeUtc());
    m_settings.setValue(UserSettingsManager::defaultAIServiceKey, "openAI");

    // The reset removes every key except the two version keys and brings the records back to their
    // defaults.
    manager->resetToDefaults();
    EXPECT_EQ(m_resets, 1); // called at once, not queued
    EXPECT_EQ(manager->interfaceSettings(), InterfaceSettings{});
    EXPECT_EQ(manager->directorySettings(), DirectorySettings{});
    EXPECT_EQ(manager->updateSettings(), UpdateSettings::defaultSettings());
    EXPECT_EQ(manager->settingsVersion(), (SettingsVersion{1, 0}));
    QStringList keys = m_settings.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{UserSettingsManager::settingsVersionMajorKey, UserSettingsManager::settingsVersionMinorKey}));
    EXPECT_EQ(m_autoChecks, QList<bool>{true}); // the update manager is not called by the reset

    // A restart over the reset store reads the same defaults, so reset and loading agree.
    auto next = start();
    EXPECT_EQ(next->interfaceSettings(), InterfaceSettings{});
    EXPECT_EQ(next->updateSettings(), UpdateSettings::defaultSettings());
}

TEST_F(UserSettingsManagerTest, SetCustomDirectoryStoresFolderWithItsBookmark)
{
    auto manager = start();
    QSignalSpy directory(manager.get(), &UserSettingsManager::directorySettingsChanged);
    // The bookmark comes from the resource manager; the flag, path and bookmark are stored and a
    // single directory signal is sent.
    ASSERT_TRUE(manager->setCustomDirectory(QUrl::fromLocalFile(m_folder)));
    const DirectorySettings settings = manager->directorySettings();
    EXPECT_TRUE(settings.useCustomDirectory);
    EXPECT_EQ(settings.customDirectoryPath, m_folder);
    ASSERT_TRUE(settings.securityBookmarkData);
    // Resolving the stored bookmark leads back to the same folder path.
    EXPECT_EQ(SecurityBookmark::resolve(*settings.securityBookmarkData).path, m_folder);
    EXPECT_EQ(m_settings.value(UserSettingsManager::useCustomProjectDirectoryKey), QVariant(true));
    EXPECT_EQ(m_settings.stringValue(UserSettingsManager::customProjectDirectoryPathKey), m_folder);
    EXPECT_EQ(directory.count(), 1);
    EXPECT_EQ(manager->getEffectiveProjectDirectory(), QUrl::fromLocalFile(m_folder));
    drainEvents();
    EXPECT_TRUE(m_customSent.isEmpty()); // the caller tells the projects-root manager itself

    // A folder that cannot be bookmarked changes nothing.
    const QStringList keysBefore = m_settings.keys();
    const QByteArray bookmarkBefore = m_settings.dataValue(UserSettingsManager::customDirectoryBookmarkKey);
    // A missing folder cannot be bookmarked, so the call returns false and the record, the store
    // and the signal count all stay as they were.
    EXPECT_FALSE(manager->setCustomDirectory(QUrl::fromLocalFile(m_dir.filePath("missing"))));
    EXPECT_EQ(manager->directorySettings(), settings);
    EXPECT_EQ(m_settings.keys(), keysBefore);
    EXPECT_EQ(m_settings.dataValue(UserSettingsManager::customDirectoryBookmarkKey), bookmarkBefore);
    EXPECT_EQ(directory.count(), 1);
}

TEST_F(UserSettingsManagerTest, SwitchingTheCustomFolderOnAndOff)
{
    auto manager = start();
    // On without a folder: the default root stays in force.
    manager->setUseCustomDirectory(true);
    EXPECT_TRUE(manager->directorySettings().useCustomDirectory);
    // A custom folder takes effect only with both the flag and a path; the flag alone falls back
    // to the default root.
    EXPECT_EQ(manager->getEffectiveProjectDirectory(), m_defaultRoot);
    {
        // A restart with the flag on but no path queues no hand-off to the projects-root manager.
        auto next = start();
        drainEvents();
        EXPECT_TRUE(m_customSent.isEmpty());
    }

    ASSERT_TRUE(manager->setCustomDirectory(QUrl::fromLocalFile(m_folder)));
    manager->setUseCustomDirectory(false);
    // Turning the flag off resets the whole in-memory record to its defaults, not just the flag.
    EXPECT_EQ(manager->directorySettings(), DirectorySettings{});
    EXPECT_EQ(m_settings.value(UserSettingsManager::useCustomProjectDirectoryKey), QVariant(false));
    // The path and bookmark keys stay for the projects-root manager's reset, which is queued.
    EXPECT_TRUE(m_settings.contains(UserSettingsManager::customProjectDirectoryPathKey));
    EXPECT_EQ(m_resets, 0);
    drainEvents();
    // The reset hook ran only once the event queue was drained.
    EXPECT_EQ(m_resets, 1);
}

TEST_F(UserSettingsManagerTest, StartHandsAStoredCustomFolderToTheProjectsRootManagerLater)
{
    m_settings.setValue(UserSettingsManager::useCustomProjectDirectoryKey, true);
    m_settings.setValue(UserSettingsManager::customProjectDirectoryPathKey, m_folder);
    LogCapture logs;
    auto manager = start();
    // The folder is logged during startup, but the hook is called only from the event queue.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("UserSettingsManager: Syncing custom directory with ProjectDirectoryManager: ") + m_folder));
    EXPECT_TRUE(m_customSent.isEmpty());
    drainEvents();
    // The hand-off is the local-file URL of the stored path; no bookmark was stored here, and the
    // sync still takes place.
    EXPECT_EQ(m_customSent, QList<QUrl>{QUrl::fromLocalFile(m_folder)});
}

TEST_F(UserSettingsManagerTest, DefaultRootWithoutAProjectsRootManager)
{
    UserSettingsManager manager(m_settings, m_resources);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no projects-root manager plugged in, the default root is a fixed-name folder under the
    // user's writable Documents location.
    EXPECT_EQ(manager.getEffectiveProjectDirectory(), QUrl::fromLocalFile(documents + "/Zelvora_Projects"));
    manager.setUseCustomDirectory(false); // nothing to call; must not fail
    drainEvents();
}
