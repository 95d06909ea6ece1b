/*
 * Drives the application object and its shared state through launch, start-up, diagnostics,
 * navigation and update scenarios, using fake settings, an in-memory keychain, a fake clock, a
 * local feed server and recording hooks. The fixture builds an Environment whose project,
 * transcript-store and time hooks write into a Calls record instead of touching real data, so each
 * case can assert exactly which operations ran. Most tests are table-driven: each case clears the
 * shared store and Calls, seeds stored state, runs one entry point, pumps the event loop where
 * work is queued, and then compares captured log lines, stored settings and recorded calls with
 * the expected values.
 */
#include "app/AlertPresenter.h"
#include "app/CrashReporter.h"
#include "app/CrashReportingService.h"
#include "app/UpdateManager.h"
#include "app/TranscriptionResetTarget.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"
#include "projects/SecurityScopedResourceManager.h"
#include "projects/UserSettingsManager.h"
#include "support/FakeClock.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Holds what the fixture's hooks received, so a test can count deletions and see which id and
// track each diagnostic used; tests reset it by assigning a fresh Calls.
struct Calls {
    // Incremented by the deleteAllProjects hook; every launch test expects it to stay 0.
    int deleteAllProjects = 0;
    // Each entry has the form "id/track", for example "My Film/1".
    QStringList diagnostics;
    // Same "id/track" form as diagnostics, kept separate so a test can show the database test used
    // a different id than the diagnostics did.
    QStringList databaseTests;
};

// Shared fixture: one settings store, keychain, app state and call record per test, reused across
// the cases of a table-driven loop.
class ZelvoraAppTest : public ::testing::Test {
protected:
    // Returns a fresh Environment wired to the fixture's members; the version defaults to 2.0.0,
    // which every expected log line and stored version here assumes. Tests override single hooks
    // on the returned copy before building the app.
    ZelvoraApp::Environment environment(const QString& version = QStringLiteral("2.0.0"))
    {
        ZelvoraApp::Environment env;
        env.settings = &m_settings;
        env.currentVersion = version;
        // A callable rather than a plain pointer, so a test can point it at its own state object
        // after calling environment().
        env.appState = [this] { return &m_state; };
        env.projects.deleteAllProjects = [this] { ++m_calls.deleteAllProjects; };
        // The hooks capture this, so an Environment must not outlive the fixture that made it.
        env.transcriptStore.runDiagnostics = [this](const QString& id, int track) {
            m_calls.diagnostics.append(id + "/" + QString::number(track));
        };
        env.transcriptStore.runDatabaseTest = [this](const QString& id, int track) {
            m_calls.databaseTests.append(id + "/" + QString::number(track));
        };
        // A fixed time, so the generated diagnostics name is predictable; the diagnostics test
        // expects this exact number after "diagnostic_test_".
        env.currentSecsSinceEpoch = [] { return qint64(1767268800); };
        return env;
    }

    // Shared by every case of a test; each loop clears it first so one case's stored values cannot
    // leak into the next.
    SettingsStore m_settings;
    // Keys live only in memory; tests store a key before launch and expect to read the same value
    // afterwards.
    KeychainManager m_keychain{std::make_shared<MemoryKeychainBackend>(), m_settings, QStringLiteral("com.zelvora.test")};
    // Built with empty dependencies; enough for the navigation state diagnostics read, while tests
    // that need settings or folders build their own state.
    ZelvoraAppState m_state{ZelvoraAppState::Dependencies{}};
    Calls m_calls;
};

} // namespace

// Whatever the stored state, launch handling deletes nothing: no project, no database, no key
// and no setting. A first launch only asks for the crash-reporting answer and writes the flags.
TEST_F(ZelvoraAppTest, LaunchHandlingFollowsTheStoredStateAndDeletesNothing)
{
    // completed and lastVersion are optional so a case can leave a key absent rather than stored
    // as false or empty; expectedLine is one log line that identifies the path taken.
    struct Case {
        const char* name;
        std::optional<bool> completed;
        std::optional<QString> lastVersion;
        bool packaging;
        bool expectConsentSheet;
        const char* expectedLine;
    };
    // For example "completed without version": the flag is true but no version is stored, so the
    // update line names an empty last version, giving two spaces in "from  to 2.0.0".
    const Case cases[] = {
        {"very first launch", std::nullopt, std::nullopt, false, true,
         "Zelvora Launch: First launch: true, New version: true (Current: 2.0.0, Last: )"},
        {"first launch flag false", false, QStringLiteral("2.0.0"), false, true,
         "Zelvora: First launch - existing projects, transcripts and API keys are kept"},
        {"same version", true, QStringLiteral("2.0.0"), false, false,
         "Zelvora: Continuing with existing data (not first launch or new version)"},
        {"older version stored", true, QStringLiteral("1.9.0"), false, false,
         "Zelvora: 🔄 Performing migration from version 1.9.0 to 2.0.0"},
        {"completed without version", true, std::nullopt, false, false,
         "Zelvora: Version update detected from  to 2.0.0"},
        {"packaging build", true, QStringLiteral("2.0.0"), true, false,
         "Zelvora: Continuing with existing data (not first launch or new version)"},
        {"packaging build, first launch", std::nullopt, std::nullopt, true, true,
         "Zelvora: ✅ Updated first launch flags for version 2.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both shared records are reset so each case starts from only what it seeds below.
        m_settings.clear();
        m_calls = Calls();
        if (c.completed)
            m_settings.setValue(ZelvoraApp::firstLaunchKey, *c.completed);
        if (c.lastVersion)
            m_settings.setValue(ZelvoraApp::appVersionKey, *c.lastVersion);
        // Keys shaped like transcript, UI and cache entries; all three must still exist after
        // launch.
        m_settings.setValue("transcripts_MyFilm_0", 1);
        m_settings.setValue("ui.keymoments_transcript_x", 2);
        m_settings.setValue("cached_transcripts_", 3);
        // A stored consent and anonymous id, to show that launch rewrites only the first-launch
        // flag and version.
        m_settings.setValue(CrashReportingService::userConsentKey, true);
        m_settings.setValue(ZelvoraApp::anonymousUserIDKey, "ANON");
        m_keychain.storeAssemblyAIKey("secret-key");

        auto env = environment();
        // Packaging builds follow the same table: the packaging first-launch case still expects
        // the consent sheet.
        env.isPackagingBuild = c.packaging;
        ZelvoraApp app(env);
        // Started after the app is built, so only lines from handleLaunch and the work it queues
        // are checked.
        LogCapture logs;
        app.handleLaunch();
        // Runs the work handleLaunch queued on the event loop before any assertion reads its
        // effects.
        QCoreApplication::processEvents();

        // On failure the whole log is printed, so the path actually taken can be seen.
        EXPECT_TRUE(logs.contains(c.expectedLine)) << logs.lines().join('\n').toStdString();
        // No line mentioning Cleanup may appear on any launch path.
        EXPECT_FALSE(logs.contains("Cleanup")) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(m_calls.deleteAllProjects, 0);
        EXPECT_TRUE(m_settings.contains("transcripts_MyFilm_0"));
        EXPECT_TRUE(m_settings.contains("ui.keymoments_transcript_x"));
        EXPECT_TRUE(m_settings.contains("cached_transcripts_"));
        EXPECT_EQ(m_keychain.getAssemblyAIKey(), QString("secret-key"));
        // Expected true exactly in the cases where the flag was absent or stored as false.
        EXPECT_EQ(app.showCrashReportingConsent(), c.expectConsentSheet);
        // After every path: flag true, version current, the rest kept.
        EXPECT_TRUE(m_settings.boolValue(ZelvoraApp::firstLaunchKey));
        EXPECT_EQ(m_settings.stringValue(ZelvoraApp::appVersionKey), "2.0.0");
        EXPECT_TRUE(m_settings.boolValue(CrashReportingService::userConsentKey));
        EXPECT_EQ(m_settings.stringValue(ZelvoraApp::anonymousUserIDKey), "ANON");
        // No case, first launch included, shows the welcome popup.
        EXPECT_FALSE(app.showWelcomePopup());
    }
}

// When settings name a custom folder, that folder is pushed to the folder manager; when settings
// are on without a path, the manager's folder is copied into settings; with neither, only
// initialization is logged.
TEST_F(ZelvoraAppTest, StartUpSyncsTheCustomProjectsFolderFromTheSettingsFirst)
{
    // Both folders exist on disk inside a temporary directory removed when the test ends.
    QTemporaryDir dir;
    const QString settingsFolder = dir.filePath("chosen");
    const QString managerFolder = dir.filePath("manager");
    QDir().mkpath(settingsFolder);
    QDir().mkpath(managerFolder);

    struct Case {
        const char* name;
        bool settingsUse;
        std::optional<QString> settingsPath;
        std::optional<QString> managerFolder; // the manager's own custom folder, if any
        QStringList expectedManagerCalls;     // folders passed to the manager, in order
        std::optional<QString> expectedSettingsPath;
        const char* expectedLine;
    };
    // In the first case, the expected list holds the settings folder twice, so it is pushed to the
    // manager twice and settings keep it; in the second, the manager's folder is pushed once and
    // ends up as the settings path.
    const Case cases[] = {
        {"settings name a folder, the manager another", true, settingsFolder, managerFolder,
         {settingsFolder, settingsFolder}, settingsFolder,
         "DEBUG: 🔄 Detected custom directory in UserSettingsManager, syncing to ProjectDirectoryManager"},
        {"settings switched on without a path", true, std::nullopt, managerFolder, {managerFolder}, managerFolder,
         "DEBUG: 🔄 Detected custom directory in ProjectDirectoryManager, syncing to UserSettingsManager"},
        {"no custom folder anywhere", false, std::nullopt, std::nullopt, {}, std::nullopt,
         "DEBUG: 🚀 Initializing ProjectDirectoryManager"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.clear();
        // Stored as a repeat launch of the same version, so the run is not a first launch.
        m_settings.setValue(ZelvoraApp::firstLaunchKey, true);
        m_settings.setValue(ZelvoraApp::appVersionKey, "2.0.0");
        m_settings.setValue(UserSettingsManager::useCustomProjectDirectoryKey, c.settingsUse);
        if (c.settingsPath)
            m_settings.setValue(UserSettingsManager::customProjectDirectoryPathKey, *c.settingsPath);
        // A fresh notification center, resource manager and settings manager per case, so each
        // reads only this case's stored keys.
        NotificationCenter center;
        SecurityScopedResourceManager resources(m_settings, center);
        UserSettingsManager userSettings(m_settings, resources);

        QStringList managerCalls;
        // Fake manager: reports a custom folder only when the case gives one, and records every
        // folder pushed to it instead of changing anything on disk.
        ProjectsFolderHooks folder;
        folder.getProjectsDirectory = [&] { return dir.filePath("Documents/Zelvora_Projects"); };
        folder.isUsingCustomDirectory = [&] { return c.managerFolder.has_value(); };
        folder.getCustomDirectory = [&] { return c.managerFolder; };
        folder.setCustomDirectory = [&](const QUrl& url) {
            managerCalls.append(url.toLocalFile());
            return true;
        };
        // The state and the environment receive the same folder hooks and settings manager, so the
        // folder work of initialize reaches the objects the checks read.
        ZelvoraAppState::Dependencies deps;
        deps.settings = &m_settings;
        deps.userSettings = [&] { return &userSettings; };
        deps.projectsFolder = folder;
        ZelvoraAppState state(deps);

        auto env = environment();
        env.userSettings = [&] { return &userSettings; };
        env.projectsFolder = folder;
        env.appState = [&] { return &state; };
        LogCapture logs;
        // A temporary app; only its effects on userSettings, the recorded calls and state are
        // checked afterwards.
        ZelvoraApp(env).initialize();

        EXPECT_TRUE(logs.contains(c.expectedLine)) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(managerCalls, c.expectedManagerCalls);
        EXPECT_EQ(userSettings.directorySettings().customDirectoryPath, c.expectedSettingsPath);
        // Custom use must be on exactly when a path ends up stored.
        EXPECT_EQ(userSettings.directorySettings().useCustomDirectory, c.expectedSettingsPath.has_value());
        EXPECT_TRUE(state.hasInitializedProjectDirectoryManager());

        // Once per process: a second call neither logs nor pushes anything.
        logs.clear();
        managerCalls.clear();
        // Called on the state directly; after the first run it neither logs nor pushes any folder.
        state.initializeProjectDirectoryManager();
        EXPECT_TRUE(logs.lines().isEmpty());
        EXPECT_TRUE(managerCalls.isEmpty());
    }
}

// Both a full set of custom-folder keys and a lone stored path survive handleLaunch unchanged, and
// launch adds no missing key.
TEST_F(ZelvoraAppTest, AFirstLaunchKeepsTheCustomFolderSettingsAsTheyAre)
{
    // The bookmark bytes are opaque here; only byte-for-byte equality after launch is checked.
    const QByteArray bookmark("bookmark-bytes");
    m_settings.setValue("Zelvora.useCustomProjectDirectory", true);
    m_settings.setValue("Zelvora.customProjectDirectoryPath", "/media/films/Projects");
    m_settings.setValue("Zelvora.customDirectoryBookmark", bookmark);
    ZelvoraApp(environment()).handleLaunch();
    EXPECT_TRUE(m_settings.boolValue("Zelvora.useCustomProjectDirectory"));
    EXPECT_EQ(m_settings.stringValue("Zelvora.customProjectDirectoryPath"), "/media/films/Projects");
    EXPECT_EQ(m_settings.dataValue("Zelvora.customDirectoryBookmark"), bookmark);

    // Second run with only a path stored: the use flag must stay absent, not be written as false.
    m_settings.clear();
    m_settings.setValue("Zelvora.customProjectDirectoryPath", "/old/place");
    ZelvoraApp(environment()).handleLaunch();
    EXPECT_FALSE(m_settings.contains("Zelvora.useCustomProjectDirectory"));
    EXPECT_EQ(m_settings.stringValue("Zelvora.customProjectDirectoryPath"), "/old/place");
}

// However the settings file came to lack the first-launch flag (never written, deleted, rewritten
// by hand, unreadable), the user's projects, databases and keys stay. An unreadable file is also
// reported to the user.
TEST_F(ZelvoraAppTest, NoStateOfTheSettingsFileCleansAnythingUp)
{
    // A settings file in each state that can leave the first-launch flag missing.
    struct Case {
        const char* name;
        std::optional<QByteArray> fileContent; // none: no settings file at all
        // Whether the store is expected to report a reset at load, which drives the notice checks
        // at the end.
        bool expectReset;
    };
    // The two unreadable files are expected to reset; a missing file, an empty object and a
    // readable file without the flag are plain first launches.
    const Case cases[] = {
        {"unreadable settings file", QByteArray("\x07garbage", 8), true},
        {"settings file cut short", QByteArray(R"({"com.zelvora.firstLaunchCompleted": true, "com.zel)"), true},
        {"no settings file", std::nullopt, false},
        {"empty object", QByteArray("{}"), false},
        {"readable settings file without the flag", QByteArray(R"({"Zelvora.showTimestamps": true})"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // The file sits in a subfolder, created only when there is content to write.
        const QString path = dir.filePath("zelvora/settings.json");
        if (c.fileContent) {
            QDir().mkpath(dir.filePath("zelvora"));
            // The QFile closes when this block ends, so the bytes are on disk before the store
            // below reads the path.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.fileContent);
        }
        // This store's resetAtLoad later gives the path where an unreadable file was set aside.
        SettingsStore settings(path);
        m_calls = Calls();
        // Stored again in every case because m_keychain is shared across cases.
        m_keychain.storeAssemblyAIKey("secret-key");
        m_keychain.storeOpenRouterKey("router-key");

        auto env = environment();
        env.settings = &settings;
        ZelvoraApp app(env);
        // Counts notice changes: one expected per reset case, none otherwise.
        QSignalSpy noticed(&app, &ZelvoraApp::settingsResetNoticeChanged);
        LogCapture logs;
        app.handleLaunch();
        QCoreApplication::processEvents();

        EXPECT_EQ(m_calls.deleteAllProjects, 0);
        EXPECT_EQ(m_keychain.getAssemblyAIKey(), QString("secret-key"));
        EXPECT_EQ(m_keychain.getOpenRouterKey(), QString("router-key"));
        EXPECT_FALSE(logs.contains("Cleanup")) << logs.lines().join('\n').toStdString();
        // The flags are written anew either way, and the file now reads.
        const SettingsStore reread(path);
        // The second store reading the same path shows the rewritten file loads without a reset
        // and holds the flags.
        EXPECT_FALSE(reread.resetAtLoad());
        EXPECT_TRUE(reread.boolValue(ZelvoraApp::firstLaunchKey));
        EXPECT_EQ(reread.stringValue(ZelvoraApp::appVersionKey), "2.0.0");
        // The crash-reporting answer is asked for: on a first launch, and after a reset lost it.
        EXPECT_TRUE(app.showCrashReportingConsent());

        if (!c.expectReset) {
            EXPECT_TRUE(app.settingsResetNotice().isEmpty());
            EXPECT_EQ(noticed.count(), 0);
            continue;
        }
        // Told once, with where the old file went; that file still holds what it held.
        EXPECT_EQ(noticed.count(), 1);
        // Reached only in reset cases, where resetAtLoad is expected to hold a value.
        const QString aside = settings.resetAtLoad()->setAsidePath;
        ASSERT_FALSE(aside.isEmpty());
        EXPECT_TRUE(app.settingsResetNotice().contains(aside)) << app.settingsResetNotice().toStdString();
        EXPECT_TRUE(app.settingsResetNotice().contains("were not touched"));
        QFile old(aside);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The set-aside file must match what was written byte for byte, unreadable bytes included.
        EXPECT_EQ(old.readAll(), *c.fileContent);
        EXPECT_TRUE(logs.contains("Zelvora Launch: Unreadable settings file kept as " + aside));
    }
}

// Without consent nothing starts and no id is stored; after a yes the reporter runs, one id is
// made and later reused, and withdrawing consent stops the reporter.
TEST_F(ZelvoraAppTest, CrashReportingStartsWithConsentOnlyAndKeepsTheAnonymousId)
{
    QTemporaryDir dir;
    CrashReporter reporter(dir.filePath("reports"));
    // Both version arguments match the app's version of 2.0.0.
    CrashReportingService service(m_settings, reporter, "http://127.0.0.1:9/r", "2.0.0", "2.0.0");
    auto env = environment();
    env.crashReporting = [&service] { return &service; };
    ZelvoraApp app(env);

    // No consent is stored yet, so this setup leaves the reporter stopped.
    app.setupCrashReporting();
    EXPECT_FALSE(reporter.isRunning());
    EXPECT_FALSE(m_settings.contains(ZelvoraApp::anonymousUserIDKey)) << "no consent: no id is made";

    // The consent sheet closes after a yes: the reporter starts and an id is made once.
    service.setConsent(true);
    // Closing the sheet after a yes starts the reporter and also writes the first-launch flag.
    app.consentSheetClosed();
    EXPECT_TRUE(reporter.isRunning());
    EXPECT_TRUE(m_settings.boolValue(ZelvoraApp::firstLaunchKey));
    const QString id = m_settings.stringValue(ZelvoraApp::anonymousUserIDKey);
    // 36 upper-case characters: the text form of a UUID with hyphens.
    EXPECT_EQ(id.size(), 36);
    EXPECT_EQ(id, id.toUpper());
    LogCapture logs;
    // A second setup finds the stored id and logs it instead of making another.
    app.setupCrashReporting();
    EXPECT_TRUE(logs.contains("Using existing anonymous ID: " + id));
    // Withdrawing consent stops the reporter at once, without another setup call.
    service.setConsent(false);
    EXPECT_FALSE(reporter.isRunning());
}

// Diagnostics run on the open project when there is one, while the write-and-delete database test
// always uses a generated name.
TEST_F(ZelvoraAppTest, DiagnosticsNameTheProjectByFolderAndNeverTestOnItsData)
{
    ZelvoraApp app(environment());
    // With no project open, both calls use the name built from the fixed time, on track 1.
    app.runDatabaseDiagnostics();
    EXPECT_EQ(m_calls.diagnostics, QStringList{"diagnostic_test_1767268800/1"});
    EXPECT_EQ(m_calls.databaseTests, QStringList{"diagnostic_test_1767268800/1"});

    m_calls = Calls();
    ProjectManager::Project project{QUuid::createUuid(), "My Film", "/videos/film.mp4", QDateTime(), "/p/My Film"};
    // The project's name and the last part of its folder are both "My Film", and that is what
    // diagnostics receive.
    m_state.setNavigationState(AppNavigationState::videoPlayer(project));
    LogCapture logs;
    app.runDatabaseDiagnostics();
    EXPECT_EQ(m_calls.diagnostics, QStringList{"My Film/1"});
    EXPECT_EQ(m_calls.databaseTests, QStringList{"diagnostic_test_1767268800/1"})
        << "the write-and-delete test never runs on a real project";
    // Completion is logged with a project open as well.
    EXPECT_TRUE(logs.contains("=== Database Diagnostics Complete ==="));
}

// A default folder that differs from the one in use is reset once, the alert flag is stored and a
// missing projects folder is created.
TEST_F(ZelvoraAppTest, StartupChecksRepairFolderAndSetAlertFlag)
{
    QTemporaryDir dir;
    // This folder does not exist yet; the checks are expected to create it.
    const QString root = dir.filePath("Documents/Zelvora_Projects");
    int resets = 0;
    auto env = environment();
    env.projectsFolder.getProjectsDirectory = [&] { return root; };
    // The default differs from the path in use while custom is off, which is the mismatch that
    // causes the single reset.
    env.projectsFolder.getDefaultProjectsDirectory = [&] { return dir.filePath("elsewhere"); };
    env.projectsFolder.isUsingCustomDirectory = [] { return false; };
    env.projectsFolder.resetToDefaultDirectory = [&] { ++resets; };
    m_settings.setValue(ZelvoraApp::firstLaunchKey, true);
    ZelvoraApp app(env);
    LogCapture logs;
    app.performStartupChecks();
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(logs.contains("DEBUG: ⚠️ [PATH-VALIDATE] Default directory path mismatch!"));
    // The alert-shown flag is stored after validation.
    EXPECT_TRUE(m_settings.boolValue(ZelvoraApp::directoryChangeAlertShownKey));
    EXPECT_TRUE(QFileInfo(root).isDir()) << "a missing projects folder is created";
    EXPECT_FALSE(logs.contains("Found directory path in UserDefaults["));
    // The directory dump does not run here, but a separator line of 42 dashes is logged.
    EXPECT_TRUE(logs.contains(QString(42, '-')));
}

// Each state of the folder settings gets only its own repair, and the alert-shown flag is stored
// on every path.
TEST_F(ZelvoraAppTest, PathValidationRepairsOnlyWhatDiffers)
{
    const QString current = QStringLiteral("/home/u/Documents/Zelvora_Projects");
    struct Case {
        const char* name;
        bool usingCustom;
        std::optional<QString> custom;
        QString defaultPath;
        const char* expectedLine;
        int expectedResets;
        QStringList expectedReapplied;
    };
    // Resets happen when custom is on without a folder or when the default differs from the folder
    // in use; a custom folder that is not in use is pushed again; in the "custom folder in use"
    // case the differing default is ignored.
    const Case cases[] = {
        {"custom on without a folder", true, std::nullopt, current,
         "DEBUG: ❌ [PATH-VALIDATE] Custom directory enabled but URL is nil", 1, {}},
        {"custom folder in use", true, current, "/elsewhere", "DEBUG: ✅ [PATH-VALIDATE] Custom directory path is consistent",
         0, {}},
        {"custom folder not in use", true, QStringLiteral("/media/films"), current,
         "DEBUG: 🔄 [PATH-VALIDATE] Reapplying custom directory setting", 0, {QStringLiteral("/media/films")}},
        {"default folder in use", false, std::nullopt, current,
         "DEBUG: ✅ [PATH-VALIDATE] Default directory path is consistent", 0, {}},
        {"default folder not in use", false, std::nullopt, "/home/u/Documents/Other",
         "DEBUG: 🔄 [PATH-VALIDATE] Forcing reset to default directory", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_settings.clear();
        int resets = 0;
        QStringList reapplied;
        auto env = environment();
        env.projectsFolder.getProjectsDirectory = [&] { return current; };
        env.projectsFolder.getDefaultProjectsDirectory = [&] { return c.defaultPath; };
        env.projectsFolder.isUsingCustomDirectory = [&] { return c.usingCustom; };
        env.projectsFolder.getCustomDirectory = [&] { return c.custom; };
        env.projectsFolder.resetToDefaultDirectory = [&] { ++resets; };
        // Records each folder re-applied as custom, as a local path.
        env.projectsFolder.setCustomDirectory = [&](const QUrl& url) {
            reapplied.append(url.toLocalFile());
            return true;
        };
        LogCapture logs;
        ZelvoraApp(env).validateProjectDirectoryConsistency();
        EXPECT_TRUE(logs.contains(c.expectedLine)) << logs.lines().join('\n').toStdString();
        EXPECT_EQ(resets, c.expectedResets);
        EXPECT_EQ(reapplied, c.expectedReapplied);
        EXPECT_TRUE(m_settings.boolValue(ZelvoraApp::directoryChangeAlertShownKey)) << "set on every path";
    }

    // The settings dump names every stored folder path, in its fixed key order.
    m_settings.setValue("Mavrelo.custom_projects_directory", "/old/b");
    // The keys are seeded in the opposite order to the expected output, so the order comes from
    // the dump's key list, not from insertion.
    m_settings.setValue("Zelvora.customProjectDirectoryPath", "/new/a");
    m_settings.setValue("Zelvora.custom_projects_directory", 7); // not a text: not shown
    LogCapture logs;
    ZelvoraApp(environment()).debugPrintDirectorySettings();
    QStringList found;
    // Only the per-key lines are kept; other dump output is ignored.
    for (const QString& line : logs.lines()) {
        if (line.startsWith("Found directory path in UserDefaults["))
            found.append(line);
    }
    EXPECT_EQ(found, (QStringList{"Found directory path in UserDefaults[Zelvora.customProjectDirectoryPath]: /new/a",
                                  "Found directory path in UserDefaults[Mavrelo.custom_projects_directory]: /old/b"}));
}

namespace {

// Returns a fixed list of running jobs and stores what each reset step receives, so a test can see
// what the state asked to keep.
class FakeResetTarget : public TranscriptionResetTarget {
public:
    // Job keys the test declares as running.
    QStringList running;
    QStringList keptJobs;
    QStringList preserved;
    QStringList keptKeys;
    // Each override copies its argument into the matching list, replacing what an earlier switch
    // stored.
    QStringList runningJobKeys() const override { return running; }
    void resetServiceState(const QStringList& keep) override { keptJobs = keep; }
    void resetAllViewModels(const QStringList& keys) override { preserved = keys; }
    void cleanUpStuckJobs(const QStringList& keep) override { keptKeys = keep; }
};

} // namespace

TEST(ZelvoraAppStateTest, ProjectSwitchKeepsResumeRecordsOfRunningTranscriptions)
{
    SettingsStore settings;
    NotificationCenter notifications;
    // Two resume records: one whose job is in the running list, one whose job is not.
    settings.setValue("active_transcription_Film A_0", "tr-1"); // still running
    settings.setValue("active_transcription_Old_2", "tr-2");    // left by a crash
    settings.setValue("unrelated", 1);
    ZelvoraAppState::Dependencies deps;
    deps.settings = &settings;
    deps.notifications = &notifications;
    ZelvoraAppState state(deps);
    FakeResetTarget target;
    // Only Film A_0 runs, so the Old_2 record counts as stuck.
    target.running = {"Film A_0"};
    state.setTranscriptionResetTarget(&target);

    QStringList posted;
    QVariantMap changedInfo;
    // Both observers append each notification name in the order posted, for as long as a and b
    // live.
    NotificationObservation a(notifications, "Zelvora.TranscriptionResetComplete",
                              [&](const Notification& n) { posted.append(n.name); });
    NotificationObservation b(notifications, "Zelvora.ProjectChanged", [&](const Notification& n) {
        posted.append(n.name);
        changedInfo = n.userInfo;
    });

    // From no project to Film A: the reset runs and posts its notice, but no change notice
    // follows.
    state.switchToProject(QStringLiteral("Film A"));
    EXPECT_EQ(posted, QStringList{"Zelvora.TranscriptionResetComplete"}) << "no previous project, no change notice";
    QStringList preserved = target.preserved;
    preserved.sort();
    // Every resume record is passed through the view-model reset; the order is not asserted, hence
    // the sort.
    EXPECT_EQ(preserved, (QStringList{"active_transcription_Film A_0", "active_transcription_Old_2"}));
    EXPECT_EQ(target.keptJobs, QStringList{"Film A_0"});
    // The cleanup keep-list holds the running job's record alone.
    EXPECT_EQ(target.keptKeys, QStringList{"active_transcription_Film A_0"}) << "only the stuck record may go";

    posted.clear();
    // Counts emissions from this point only.
    QSignalSpy idChanged(&state, &ZelvoraAppState::currentProjectIDChanged);
    state.switchToProject(QStringLiteral("Film A"));
    EXPECT_TRUE(posted.isEmpty()) << "the same project: no reset";
    // Switching to the same project still emits the id signal once, though no reset runs.
    EXPECT_EQ(idChanged.count(), 1);

    // Leaving Film A for no project is a change, so both notices post, reset first, with the old
    // id in userInfo.
    state.switchToProject(std::nullopt);
    EXPECT_EQ(posted, (QStringList{"Zelvora.TranscriptionResetComplete", "Zelvora.ProjectChanged"}));
    EXPECT_EQ(changedInfo.value("previousProjectID").toString(), "Film A");
}

// Navigation states compare by kind and project id, and debug views in release are logged but
// still entered.
TEST(ZelvoraAppStateTest, NavigationEqualityAndRestriction)
{
    // Renaming a project or moving its folder keeps states equal; only a new id makes them differ.
    const ProjectManager::Project p{QUuid::createUuid(), "A", "/a.mp4", QDateTime(), "/p/A"};
    ProjectManager::Project renamed = p;
    renamed.name = "B";
    renamed.folderPath = "/p/B";
    ProjectManager::Project reloaded = p;
    reloaded.id = QUuid::createUuid();
    EXPECT_NE(AppNavigationState::videoPlayer(p), AppNavigationState::transcriptionTest(p));
    EXPECT_EQ(AppNavigationState::videoPlayer(std::nullopt), AppNavigationState::videoPlayer(std::nullopt));
    EXPECT_NE(AppNavigationState::videoPlayer(std::nullopt), AppNavigationState::videoPlayer(p));
    EXPECT_EQ(AppNavigationState::videoPlayer(p), AppNavigationState::videoPlayer(renamed));
    EXPECT_NE(AppNavigationState::videoPlayer(p), AppNavigationState::videoPlayer(reloaded));
    // A default-constructed state equals the projects list.
    EXPECT_EQ(AppNavigationState::projectsList(), AppNavigationState());

    ZelvoraAppState::Dependencies deps;
    // Release mode, so opening a debug view logs a security notice.
    deps.isDevelopmentMode = [] { return false; };
    ZelvoraAppState state(deps);
    LogCapture logs;
    state.setNavigationState(AppNavigationState::transcriptionTest(p));
    EXPECT_TRUE(logs.contains("⚠️ [SECURITY] Debug view access attempt in production: transcriptionTest(A)"));
    EXPECT_EQ(state.navigationState().kind(), AppNavigationState::Kind::transcriptionTest) << "logged, not blocked";
    state.setCurrentProject(p);
    state.switchToProject(QStringLiteral("A"));
    // Going to the projects list clears the current project but keeps the current project ID.
    state.navigateToProjectsList();
    EXPECT_FALSE(state.currentProject().has_value());
    EXPECT_EQ(state.currentProjectID().value_or(QString()), "A");
}

namespace {

// Records alerts and settings windows in the order they appear.
class OrderedAlerts : public AlertPresenter {
public:
    // Holds a reference to the caller's list, which must outlive this presenter.
    explicit OrderedAlerts(QStringList& events)
        : m_events(events)
    {
    }
    // Records message and informative text joined by "|" and answers 0 without showing anything.
    int runModal(const AlertSpec& alert) override
    {
        m_events.append("alert:" + alert.messageText + "|" + alert.informativeText);
        return 0;
    }
    // Progress is not recorded; the returned closer does nothing.
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    bool openUrl(const QUrl&) override { return true; }

private:
    QStringList& m_events;
};

} // namespace

TEST(ZelvoraAppStateTest, DebugSettingsTabOutsideDevelopmentModeFallsBackToUserWithAnAlertFirst)
{
    // Runs once in release and once in development mode, each with fresh events, presenter and
    // state.
    for (const bool development : {false, true}) {
        SCOPED_TRACE(development ? "development mode" : "release");
        QStringList events;
        OrderedAlerts alerts(events);
        ZelvoraAppState::Dependencies deps;
        deps.isDevelopmentMode = [development] { return development; };
        deps.alerts = &alerts;
        deps.presentSettingsWindow = [&events](SettingsTab tab) { events.append("window:" + settingsTabName(tab)); };
        ZelvoraAppState state(deps);

        LogCapture logs;
        state.showSettings(SettingsTab::debug);
        EXPECT_TRUE(events.isEmpty()) << "both are queued on the event loop";
        // Runs the queued work; in release the alert is recorded before the window for the user
        // tab.
        QCoreApplication::processEvents();
        if (development) {
            EXPECT_EQ(events, QStringList{"window:debug"});
            EXPECT_FALSE(logs.contains("⚠️ [SECURITY]"));
        } else {
            EXPECT_EQ(events, (QStringList{"alert:Developer Tools Not Available|Developer Tools are only available in "
                                           "development builds.",
                                           "window:user"}));
            EXPECT_TRUE(logs.contains("⚠️ [Settings] Attempted to access debug tab in production mode, defaulting to user tab"));
            EXPECT_TRUE(logs.contains("⚠️ [SECURITY] Debug settings tab access attempt in production"));
        }
        // The requested tab is logged on both paths, before any fallback.
        EXPECT_TRUE(logs.contains("⚙️ [Settings] Showing settings page with tab: debug"));

        events.clear();
        // Two requests for the same tab are not merged into one window.
        state.showSettings(SettingsTab::updates);
        state.showSettings(SettingsTab::updates);
        QCoreApplication::processEvents();
        EXPECT_EQ(events, (QStringList{"window:updates", "window:updates"})) << "every call opens a window";
    }
}

// A fresh install keeps automatic checks off even after the first-check delay, and turning them on
// in settings runs the overdue check and stores the choice.
TEST_F(ZelvoraAppTest, AFreshInstallChecksForUpdatesOnlyOnceTheUserTurnsThemOn)
{
    // Every request gets one item at the current version, so a check finds no update; only the
    // request count matters here.
    FakeHttpServer feed([](const FakeHttpRequest&) {
        return FakeHttpResponse::text("<rss version=\"2.0\"><channel><item><title>Zelvora 2.0.0</title>"
                                      "<sparkle:version xmlns:sparkle=\"urn:s\">2.0.0</sparkle:version>"
                                      "</item></channel></rss>");
    });
    // A fake clock lets the test move past the first-check delay without waiting for it.
    auto clock = std::make_shared<FakeClock>();
    NotificationCenter center;
    SecurityScopedResourceManager resources(m_settings, center);
    UserSettingsManager userSettings(m_settings, resources);
    UpdateManager updates(m_settings, feed.baseUrl().toString() + "/appcast.xml", "2.0.0", nullptr, clock);
    // These hooks forward settings changes to the update manager, so turning checks on in settings
    // reaches the updater.
    userSettings.setUpdateManagerHooks({[&](bool on) { updates.setAutomaticallyChecksForUpdates(on); },
                                        [&](double seconds) { updates.setUpdateCheckInterval(seconds); }});
    auto env = environment();
    env.userSettings = [&] { return &userSettings; };
    env.updateManager = [&] { return &updates; };
    ZelvoraApp app(env);
    app.configureUpdateManager(); // as at every start

    Updater& updater = updates.updaterController();
    // On a fresh install the settings, the manager and the updater all report automatic checks
    // off.
    EXPECT_FALSE(userSettings.updateSettings().automaticallyChecksForUpdates);
    EXPECT_FALSE(updates.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.automaticallyChecksForUpdates());
    EXPECT_FALSE(updater.secondsUntilNextScheduledCheck().has_value()) << "no automatic check is scheduled";
    // Long past the delay of a first automatic check, still nothing goes to the feed.
    clock->advance(Updater::kFirstCheckDelay + 1);
    updates.setUpdateCheckInterval(updates.updateCheckInterval()); // plans the schedule again
    // Waits 200 ms of real time, so a request, had one been sent, would reach the server before
    // the count is read.
    QTest::qWait(200);
    EXPECT_EQ(feed.requestCount(), 0);

    QSignalSpy finished(&updater, &Updater::updateCycleFinished);
    // Turning checks on through the settings manager schedules a check; with the clock already
    // past the first delay, it runs and finishes one cycle.
    userSettings.setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater.secondsUntilNextScheduledCheck().has_value());
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; })) << "turned on, the overdue check runs";
    EXPECT_EQ(feed.requestCount(), 1);

    // The next start reads the stored choice.
    UserSettingsManager nextStart(m_settings, resources);
    EXPECT_TRUE(nextStart.updateSettings().automaticallyChecksForUpdates);
}
