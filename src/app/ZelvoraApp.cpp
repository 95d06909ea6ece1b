/*
 * Runs the application's start-up steps and holds the flags the interface watches. initialize runs
 * a fixed sequence: it reconciles the custom projects folder between the user settings and the
 * folder hooks, sorts the launch into a first launch, a version change or a settings reset,
 * creates the transcript store, and configures crash reporting and the update manager.
 * performStartupChecks is a separate pass that validates the folders and the database paths. Every
 * collaborator comes from the Environment's function hooks, fetched at call time, and the launch
 * state lives in the SettingsStore under firstLaunchKey and appVersionKey. Each setter emits its
 * change signal on every call.
 */
#include "app/ZelvoraApp.h"

#include "app/CrashReportingService.h"
#include "app/UpdateManager.h"
#include "app/ZelvoraAppState.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/UserSettingsManager.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QUuid>

namespace zelvora {

namespace {

// Unlike the updater delegate's logging, lines go out with no prefix.
void info(const QString& message)
{
    logLine(message);
}

// Boolean values are logged as the words "true" and "false".
QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ZelvoraApp::ZelvoraApp(Environment environment, QObject* parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
}

QString ZelvoraApp::currentVersion() const
{
    // An empty version from the environment reads as "1.0". For example, an empty version with
    // "1.0" stored counts as the same version in handleLaunch.
    return m_env.currentVersion.isEmpty() ? QStringLiteral("1.0") : m_env.currentVersion;
}

void ZelvoraApp::setShowAPIKeyInput(bool show)
{
    m_showAPIKeyInput = show;
    // The signal is emitted even when the value is unchanged.
    emit showAPIKeyInputChanged(show);
}

void ZelvoraApp::setShowWelcomePopup(bool show)
{
    m_showWelcomePopup = show;
    emit showWelcomePopupChanged(show);
}

void ZelvoraApp::setShowCrashReportingConsent(bool show)
{
    m_showCrashReportingConsent = show;
    emit showCrashReportingConsentChanged(show);
}

const QString ZelvoraApp::settingsResetTitle = QStringLiteral("Your settings were reset");

void ZelvoraApp::setSettingsResetNotice(const QString& notice)
{
    m_settingsResetNotice = notice;
    emit settingsResetNoticeChanged(notice);
}

// ---- start-up ----------------------------------------------------------------------------------

void ZelvoraApp::initialize()
{
    info(QStringLiteral("ZelvoraApp initializing"));
    info(QStringLiteral("DEBUG: 🚀 App initializing - Forcing synchronization of directory settings"));
    // The folder sync runs before the launch handling and before the state's directory manager is
    // initialized. A null appState skips only that initialization, and a null update manager or
    // crash service skips only its own step.
    syncProjectsFolder();
    handleLaunch();
    if (ZelvoraAppState* state = m_env.appState ? m_env.appState() : nullptr)
        state->initializeProjectDirectoryManager();
    callHook(m_env.transcriptStore.ensureCreated);
    info(QStringLiteral("TranscriptDatabase.shared initialization complete"));
    setupCrashReporting();
    configureUpdateManager();
}

void ZelvoraApp::syncProjectsFolder()
{
    UserSettingsManager* settings = m_env.userSettings ? m_env.userSettings() : nullptr;
    const ProjectsFolderHooks& folder = m_env.projectsFolder;
    const DirectorySettings directory = settings ? settings->directorySettings() : DirectorySettings();
    // The user settings win. When they turn on a custom directory and hold its path, that path is
    // pushed to the folder hooks and the reverse direction is never consulted. The flag without a
    // path falls through to the check below.
    if (directory.useCustomDirectory && directory.customDirectoryPath) {
        info(QStringLiteral("DEBUG: 🔄 Detected custom directory in UserSettingsManager, syncing to ProjectDirectoryManager"));
        if (folder.setCustomDirectory)
            folder.setCustomDirectory(QUrl::fromLocalFile(*directory.customDirectoryPath));
        return;
    }
    // This is the reverse direction, taken only when all three conditions hold: both hooks are
    // set, the folder reports custom use, and user settings exist. Otherwise the two sides are
    // left as they are.
    if (folder.isUsingCustomDirectory && folder.getCustomDirectory && folder.isUsingCustomDirectory()) {
        if (const auto custom = folder.getCustomDirectory(); custom && settings) {
            info(QStringLiteral("DEBUG: 🔄 Detected custom directory in ProjectDirectoryManager, syncing to UserSettingsManager"));
            settings->setCustomDirectory(QUrl::fromLocalFile(*custom));
        }
    }
}

void ZelvoraApp::handleLaunch()
{
    // m_env.settings is dereferenced unchecked here and in most methods below, so the environment
    // must supply a store before initialize runs.
    SettingsStore& store = *m_env.settings;
    const QString current = currentVersion();
    // A settings reset pre-empts everything else. The first-launch and version branches are
    // skipped, so no migration runs on that launch.
    if (store.resetAtLoad()) {
        handleSettingsReset(current);
        return;
    }
    const bool completed = store.boolValue(QString::fromLatin1(firstLaunchKey), false);
    const QString last = store.stringValue(QString::fromLatin1(appVersionKey), QString());
    // Trace: with the flag stored, last "1.2" and current "1.3", the code migrates and then stores
    // "1.3". With the flag missing, the first-launch path runs whatever the versions are.
    const bool sameVersion = current == last;

    info(QStringLiteral("Zelvora Launch: First launch: %1, New version: %2 (Current: %3, Last: %4)")
             .arg(yesNo(!completed), yesNo(!sameVersion), current, last));
    info(QStringLiteral("Zelvora Launch: Packaging build flag: ") + yesNo(m_env.isPackagingBuild));
    {
        // This block only logs the stored custom-directory keys; it changes nothing.
        const QString customPath = store.stringValue(QStringLiteral("Zelvora.customProjectDirectoryPath"), QString());
        info(QStringLiteral("Zelvora: 📁 Preserving custom directory settings - Using custom: ")
             + yesNo(store.boolValue(QStringLiteral("Zelvora.useCustomProjectDirectory"), false)) + QStringLiteral(", Path: ")
             + (customPath.isEmpty() ? QStringLiteral("none") : customPath));
    }

    if (completed) {
        if (sameVersion) {
            info(QStringLiteral("Zelvora: Continuing with existing data (not first launch or new version)"));
            return;
        }
        info(QStringLiteral("Zelvora: Version update detected from %1 to %2").arg(last, current));
        performVersionMigration(last, current);
        store.setValue(QString::fromLatin1(appVersionKey), current);
        info(QStringLiteral("Zelvora: ✅ Updated version to ") + current);
        return;
    }

    // The flag is missing however the settings file came to lack it: never run here, the file
    // deleted or rewritten by hand, the projects folder brought from another machine. Projects,
    // transcript databases, API keys and every other setting outlive the settings file, so a
    // first launch only asks for the crash-reporting answer and records that it happened.
    info(QStringLiteral("Zelvora: First launch - existing projects, transcripts and API keys are kept"));
    // The zero-delay timer defers the consent prompt until the event loop runs, after initialize
    // returns, so the signal reaches slots connected by then.
    QTimer::singleShot(0, this, [this] { setShowCrashReportingConsent(true); });
    // The flag is written at once. performStartupChecks shows the welcome popup only while this
    // flag is still false.
    store.setValue(QString::fromLatin1(firstLaunchKey), true);
    store.setValue(QString::fromLatin1(appVersionKey), current);
    info(QStringLiteral("Zelvora: ✅ Updated first launch flags for version ") + current);
}

// The settings file was there but could not be read: the flags are missing because the file was
// lost, not because Zelvora never ran here, and the user is told.
void ZelvoraApp::handleSettingsReset(const QString& current)
{
    SettingsStore& store = *m_env.settings;
    // Dereferencing is valid here only because handleLaunch calls this method after resetAtLoad
    // returned a value.
    const SettingsStore::Reset reset = *store.resetAtLoad();
    info(QStringLiteral("Zelvora Launch: The settings file could not be read (%1); settings reset, no data cleaned up")
             .arg(reset.reason));

    // The crash-reporting answer went with the old file: without it no report is sent, so ask again.
    QTimer::singleShot(0, this, [this] { setShowCrashReportingConsent(true); });

    // The flags are recorded just as on a first launch, so no migration follows from the reset.
    store.setValue(QString::fromLatin1(firstLaunchKey), true);
    store.setValue(QString::fromLatin1(appVersionKey), current);
    info(QStringLiteral("Zelvora: ✅ Updated first launch flags for version ") + current);

    QString notice = QStringLiteral("Zelvora could not read its settings file (%1), so it started with its default settings. "
                                    "Your projects, transcripts and API keys were not touched. If you keep your projects in a folder "
                                    "of your own, choose it again in Settings.\n\n")
                         .arg(reset.reason);
    // An empty set-aside path means the unreadable file could not be moved, so the notice names
    // its original location instead.
    if (!reset.setAsidePath.isEmpty()) {
        notice += QStringLiteral("The unreadable file was kept as:\n") + QDir::toNativeSeparators(reset.setAsidePath);
        info(QStringLiteral("Zelvora Launch: Unreadable settings file kept as ") + reset.setAsidePath);
    } else {
        notice += QStringLiteral("The unreadable file could not be moved and was left as it is:\n")
            + QDir::toNativeSeparators(reset.path);
        // The store never writes over it: what is set now lasts until Zelvora quits.
        if (reset.path == store.filePath())
            notice += QStringLiteral("\n\nSettings you change now last only until Zelvora quits.");
        info(QStringLiteral("Zelvora Launch: Unreadable settings file left in place at ") + reset.path);
    }
    // The notice is set only after it holds its full text, so its single change signal carries the
    // final message.
    setSettingsResetNotice(notice);
}

void ZelvoraApp::performVersionMigration(const QString& previousVersion, const QString& currentVersion)
{
    info(QStringLiteral("Zelvora: 🔄 Performing migration from version %1 to %2").arg(previousVersion, currentVersion));
    info(QStringLiteral("Zelvora: ✅ Version migration complete"));
}

void ZelvoraApp::setupCrashReporting()
{
    CrashReportingService* service = m_env.crashReporting ? m_env.crashReporting() : nullptr;
    // Without a service or without consent, nothing is initialized and no anonymous ID is created.
    // consentSheetClosed calls this method again after the user answers.
    if (!service || !service->hasConsent())
        return;
    service->initialize();
    SettingsStore& store = *m_env.settings;
    const QString key = QString::fromLatin1(anonymousUserIDKey);
    // An empty stored value counts as no ID, so a new one is created.
    const QString existing = store.stringValue(key);
    if (!existing.isEmpty()) {
        service->setUserContext(existing);
        info(QStringLiteral("Using existing anonymous ID: ") + existing);
        return;
    }
    // The ID is an uppercase UUID without braces. It is stored before the service receives it, so
    // later launches reuse the same value through the branch above.
    const QString created = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    store.setValue(key, created);
    service->setUserContext(created);
    info(QStringLiteral("Created new anonymous ID: ") + created);
}

void ZelvoraApp::configureUpdateManager()
{
    info(QStringLiteral("🔄 Setting up the update manager"));
    UpdateManager* manager = m_env.updateManager ? m_env.updateManager() : nullptr;
    if (!manager)
        return;
    UserSettingsManager* settings = m_env.userSettings ? m_env.userSettings() : nullptr;
    // Without user settings, the defaults of UpdateSettings supply both the switch and the
    // interval.
    const UpdateSettings updates = settings ? settings->updateSettings() : UpdateSettings::defaultSettings();
    manager->setAutomaticallyChecksForUpdates(updates.automaticallyChecksForUpdates);
    manager->setUpdateCheckInterval(updates.updateCheckInterval);
    info(QStringLiteral("✅ Update manager configured - automatic checks: %1, interval: %2 seconds")
             .arg(yesNo(updates.automaticallyChecksForUpdates), QString::number(updates.updateCheckInterval)));
}

void ZelvoraApp::consentSheetClosed()
{
    // Runs the setup again, so an answer of yes given in the sheet starts crash reporting without
    // a relaunch. The first-launch flag is then written as true again.
    setupCrashReporting();
    m_env.settings->setValue(QString::fromLatin1(firstLaunchKey), true);
}

// ---- start-up checks ---------------------------------------------------------------------------

void ZelvoraApp::performStartupChecks()
{
    const ProjectsFolderHooks& folder = m_env.projectsFolder;
    // The order matters: the settings are logged first, then the directory is checked, then the
    // database connections are closed against whatever directory that check left in place.
    debugPrintDirectorySettings();
    validateProjectDirectoryConsistency();
    validateDatabaseConnections();
    callHook(folder.checkContainerPath);
    callHook(folder.verifyCustomDirectory);

    const QString root = folder.getProjectsDirectory ? folder.getProjectsDirectory() : QString();
    info(QStringLiteral("DEBUG: 📁 App starting with projects directory: ") + root);
    // The directory is created only when a root is known and missing. A failure is only logged,
    // and the start-up continues.
    if (!root.isEmpty() && !QFileInfo::exists(root)) {
        if (QDir().mkpath(root))
            info(QStringLiteral("DEBUG: ✅ Created projects directory at startup"));
        else
            info(QStringLiteral("DEBUG: ❌ Failed to create projects directory: could not create ") + root);
    }
    // A missing flag shows the welcome popup after half a second, through the event loop rather
    // than during this call.
    if (!m_env.settings->boolValue(QString::fromLatin1(firstLaunchKey), false))
        QTimer::singleShot(500, this, [this] { setShowWelcomePopup(true); });
}

void ZelvoraApp::debugPrintDirectorySettings()
{
    const ProjectsFolderHooks& folder = m_env.projectsFolder;
    SettingsStore& store = *m_env.settings;
    info(QStringLiteral("DEBUG: 📋 [SETTINGS-DEBUG] --- Project Directory Settings ---"));
    info(QStringLiteral("Default directory: ")
         + (folder.getDefaultProjectsDirectory ? folder.getDefaultProjectsDirectory() : QString()));
    info(QStringLiteral("Using custom directory: ") + yesNo(store.boolValue(QStringLiteral("Zelvora.useCustomProjectDirectory"))));
    // Four keys are read only for logging, and a key is printed only when it holds a string.
    static const char* const pathKeys[] = {"Zelvora.customProjectDirectoryPath", "Zelvora.custom_projects_directory",
                                           "Mavrelo.customProjectDirectoryPath", "Mavrelo.custom_projects_directory"};
    for (const char* key : pathKeys) {
        const QVariant value = store.value(QString::fromLatin1(key));
        if (value.typeId() == QMetaType::QString)
            info(QStringLiteral("Found directory path in UserDefaults[%1]: %2").arg(QString::fromLatin1(key), value.toString()));
    }
    info(QStringLiteral("Current effective directory: ")
         + (folder.getProjectsDirectory ? folder.getProjectsDirectory() : QString()));
    // Prints a closing rule of 42 dashes.
    info(QString(42, QLatin1Char('-')));
}

void ZelvoraApp::validateProjectDirectoryConsistency()
{
    const ProjectsFolderHooks& folder = m_env.projectsFolder;
    const QString current = folder.getProjectsDirectory ? folder.getProjectsDirectory() : QString();
    info(QStringLiteral("DEBUG: 🔍 [PATH-VALIDATE] Validating project directory consistency"));
    info(QStringLiteral("DEBUG: 🔍 [PATH-VALIDATE] Current directory: ") + current);
    // In custom mode there are three outcomes. No stored path resets to the default directory. A
    // path equal to the current one changes nothing. A different path is reapplied, so the
    // settings path wins over the actual one.
    if (folder.isUsingCustomDirectory && folder.isUsingCustomDirectory()) {
        const std::optional<QString> custom = folder.getCustomDirectory ? folder.getCustomDirectory() : std::nullopt;
        if (!custom) {
            info(QStringLiteral("DEBUG: ❌ [PATH-VALIDATE] Custom directory enabled but URL is nil"));
            info(QStringLiteral("DEBUG: 🔄 [PATH-VALIDATE] Resetting to default directory"));
            callHook(folder.resetToDefaultDirectory);
        } else if (*custom == current) {
            info(QStringLiteral("DEBUG: ✅ [PATH-VALIDATE] Custom directory path is consistent"));
        } else {
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Custom directory path mismatch!"));
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Settings path: ") + *custom);
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Actual path: ") + current);
            info(QStringLiteral("DEBUG: 🔄 [PATH-VALIDATE] Reapplying custom directory setting"));
            if (folder.setCustomDirectory)
                folder.setCustomDirectory(QUrl::fromLocalFile(*custom));
        }
    } else {
        const QString defaultPath = folder.getDefaultProjectsDirectory ? folder.getDefaultProjectsDirectory() : QString();
        // In default mode, any difference from the default path forces a reset to the default
        // directory.
        if (defaultPath == current) {
            info(QStringLiteral("DEBUG: ✅ [PATH-VALIDATE] Default directory path is consistent"));
        } else {
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Default directory path mismatch!"));
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Default path: ") + defaultPath);
            info(QStringLiteral("DEBUG: ⚠️ [PATH-VALIDATE] Actual path: ") + current);
            info(QStringLiteral("DEBUG: 🔄 [PATH-VALIDATE] Forcing reset to default directory"));
            callHook(folder.resetToDefaultDirectory);
        }
    }
    // The alert flag is set after every validation, whichever branch ran.
    m_env.settings->setValue(QString::fromLatin1(directoryChangeAlertShownKey), true);
}

void ZelvoraApp::validateDatabaseConnections()
{
    info(QStringLiteral("DEBUG: 🔍 [DB-VALIDATE] Checking database connection consistency..."));
    const QString root = m_env.projectsFolder.getProjectsDirectory ? m_env.projectsFolder.getProjectsDirectory() : QString();
    info(QStringLiteral("DEBUG: 🔍 [DB-VALIDATE] Current projects directory: ") + root);
    callHook(m_env.transcriptStore.validateDatabasePaths);
    info(QStringLiteral("DEBUG: 🔄 [DB-VALIDATE] Resetting all database connections to ensure path consistency"));
    // Connections are closed on every start-up check, mismatch or not, after the store's paths
    // have been validated.
    callHook(m_env.transcriptStore.closeAllConnections);
    info(QStringLiteral("DEBUG: ✅ [DB-VALIDATE] Database connections will now use: ") + root);
}

// ---- database tools ----------------------------------------------------------------------------

void ZelvoraApp::runDatabaseDiagnostics()
{
    info(QStringLiteral("=== Running Database Diagnostics ==="));
    // The clock is injectable, which makes the test project's name predictable. For example,
    // 1700000000 seconds gives "diagnostic_test_1700000000".
    const qint64 now = m_env.currentSecsSinceEpoch ? m_env.currentSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    const QString testProject = QStringLiteral("diagnostic_test_") + QString::number(now);
    ZelvoraAppState* state = m_env.appState ? m_env.appState() : nullptr;
    const AppNavigationState navigation = state ? state->navigationState() : AppNavigationState();
    QString diagnosed = testProject;
    // The user's project is diagnosed only when the video player is showing one. Any other
    // navigation state diagnoses the test project.
    if (navigation.kind() == AppNavigationState::Kind::videoPlayer && navigation.project()) {
        // The store knows a project by its folder name.
        diagnosed = navigation.project()->name;
        info(QStringLiteral("Running diagnostics for current project: ") + diagnosed);
    } else {
        info(QStringLiteral("No current project, creating test project: ") + testProject);
    }
    callHook(m_env.transcriptStore.runDiagnostics, diagnosed, 1);
    info(QStringLiteral("\n=== Running Isolation Test ==="));
    // The isolation test writes and deletes transcripts: it always runs on a project of its own,
    // never on the user's data.
    if (diagnosed != testProject)
        info(QStringLiteral("Isolation test uses its own test project: ") + testProject);
    // The isolation test always uses the generated test project, even when the diagnostics above
    // ran on the user's project.
    callHook(m_env.transcriptStore.runDatabaseTest, testProject, 1);
    info(QStringLiteral("=== Database Diagnostics Complete ==="));
}

void ZelvoraApp::resetAllDatabaseConnections()
{
    callHook(m_env.transcriptStore.closeAllConnections);
    info(QStringLiteral("All database connections have been closed"));
}

} // namespace zelvora
