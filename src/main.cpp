#include "app/AlertPresenter.h"
#include "app/AppDelegate.h"
#include "app/CrashReportingService.h"
#include "app/FeedbackService.h"
#include "app/MainWindow.h"
#include "app/MenuCommands.h"
#include "key_moments/QuoteMatchingMenuTargets.h"
#include "main_window/ContentView.h"
#include "main_window/CrashReportingConsentView.h"
#include "main_window/FeedbackFormView.h"
#include "main_window/MainToolbar.h"
#include "main_window/ProjectDeletion.h"
#include "main_window/ProjectDurationCache.h"
#include "app/SheetViews.h"
#include "app/TranscriptionResetTarget.h"
#include "app/UpdateManager.h"
#include "app/WidgetAlertPresenter.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "platform/BuildConfig.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/DevelopmentModeDetector.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectService.h"
#include "projects/TranscriptStoreAccess.h"
#include "projects/UserSettingsManager.h"
#include "key_moments/KeyMomentsServiceExtractor.h"
#include "queue/QueueService.h"
#include "queue/QueueViewModel.h"
#include "key_moments/KeyMomentsService.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/AppSettingsView.h"
#include "transcript_store/DatabaseTestHelper.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcript_store/TranscriptStoreAccessAdapter.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/ProjectVideoLookup.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "workflow/TranscriptManager.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/ModelDownloadView.h"
#include "workspace/ModelDownloadViewModel.h"
#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptPanelView.h"
#include "wiring/ProjectsPageWiring.h"
#include "wiring/QueuePanelWiring.h"
#include "wiring/SettingsWiring.h"
#include "wiring/TranscriptionTestWiring.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QKeySequence>
#include <QTimer>

#include <cstdio>

using namespace zelvora;

namespace {

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

void runDatabaseSelfTest(const QString& projectId, int track)
{
    TranscriptDatabase& db = TranscriptDatabase::shared();
    DatabaseTestHelper::StoreOperations store;
    store.hasTranscript = [&db](const QString& id, int t) { return db.hasTranscript(id, t); };
    store.saveTranscriptSegments = [&db](const QString& id, int t, const TranscriptSegments& s) {
        return db.saveTranscriptSegments(id, t, s);
    };
    store.getTranscriptSegments = [&db](const QString& id, int t) { return db.getTranscriptSegments(id, t); };
    store.deleteTranscript = [&db](const QString& id, int t) { return db.deleteTranscript(id, t); };
    DatabaseTestHelper::runDatabaseTest(projectId, track, ProjectDirectoryManager::shared().getProjectDirectory(projectId),
                                        store);
}

// Development hook: with ZELVORA_SCREENSHOT set, opens the "Settings" menu and saves the screen.
void scheduleScreenshot(QMainWindow& window, const QString& path)
{
    QTimer::singleShot(1200, &window, [&window, path] {
        QMenu* menu = nullptr;
        for (QAction* action : window.menuBar()->actions()) {
            if (action->text() == QLatin1String("Settings"))
                menu = action->menu();
        }
        if (menu)
            menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(menu->menuAction()).bottomLeft()));
        QTimer::singleShot(600, &window, [&window, path] {
            QScreen* screen = window.screen();
            const QPixmap shot = screen ? screen->grabWindow(0) : window.grab();
            const bool saved = (shot.isNull() ? window.grab() : shot).save(path, "PNG");
            log(saved ? LogKind::Success : LogKind::Failure, QStringLiteral("Screenshot: ") + path, {}, false);
        });
    });
}

// The on-device model sheet over the shared model manager; its view model lives with it.
QDialog* makeModelDownloadSheet(QWidget* parent)
{
    auto* viewModel = new ModelDownloadViewModel();
    auto* sheet = new ModelDownloadView(viewModel, {}, {}, parent);
    viewModel->setParent(sheet);
    return sheet;
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "Zelvora needs a graphical display, and none is available (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Run it inside a desktop session, or under a virtual display: xvfb-run -a zelvora\n");
        return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setApplicationVersion(QString::fromLatin1(build::kAppVersion));
    // The process stays alive only while a window is open.
    QApplication::setQuitOnLastWindowClosed(true);
    // Quitting ends the requests still waiting for a peer (a question, a key test): the workers
    // waiting for them would otherwise keep the process alive for up to their time-out.
    HttpClient::shared();

    SettingsStore& settings = SettingsStore::shared();
    NotificationCenter& notifications = NotificationCenter::shared();
    // The keys the window shows and sends are read once, off the GUI thread (the keyring may wait
    // behind an unlock prompt): the views read them from memory.
    APIKeyCache::shared(KeychainManager::APIProvider::openRouter).load();
    APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).load();
    // The project services reach the transcript store through this.
    static TranscriptStoreAccessAdapter transcriptStore([]() -> TranscriptDatabase& { return TranscriptDatabase::shared(); });
    WidgetAlertPresenter alerts;
    const bool developmentMode = DevelopmentModeDetector::shared().isDevelopmentMode();

    // Subsystem 1 wiring: settings store <-> projects-root manager, updates, transcript store.
    UserSettingsManager& userSettings = UserSettingsManager::shared();
    ProjectDirectoryManager& directories = ProjectDirectoryManager::shared();
    userSettings.setProjectDirectoryHooks({
        [&directories] { return QUrl::fromLocalFile(directories.getDefaultProjectsDirectory()); },
        [&directories](const QUrl& folder) { return directories.setCustomDirectory(folder); },
        [&directories] { directories.resetToDefaultDirectory(); },
    });
    directories.setUserSettingsHooks({
        [&userSettings] {
            const DirectorySettings current = userSettings.directorySettings();
            return ProjectDirectoryManager::UserSettingsHooks::Choice{current.useCustomDirectory, current.customDirectoryPath};
        },
        [&userSettings](bool use) { userSettings.setUseCustomDirectory(use); },
    });
    userSettings.setUpdateManagerHooks({
        [](bool enabled) { UpdateManager::shared().setAutomaticallyChecksForUpdates(enabled); },
        [](double seconds) { UpdateManager::shared().setUpdateCheckInterval(seconds); },
    });

    ProjectsFolderHooks folderHooks;
    folderHooks.getProjectsDirectory = [&directories] { return directories.getProjectsDirectory(); };
    folderHooks.getDefaultProjectsDirectory = [&directories] { return directories.getDefaultProjectsDirectory(); };
    folderHooks.isUsingCustomDirectory = [&directories] { return directories.isUsingCustomDirectory(); };
    folderHooks.getCustomDirectory = [&directories] { return directories.getCustomDirectory(); };
    folderHooks.setCustomDirectory = [&directories](const QUrl& folder) { return directories.setCustomDirectory(folder); };
    folderHooks.resetToDefaultDirectory = [&directories] { directories.resetToDefaultDirectory(); };
    folderHooks.checkContainerPath = [&directories] { directories.checkContainerPath(); };
    folderHooks.verifyCustomDirectory = [&directories] { directories.verifyCustomDirectory(); };

    auto projectManager = [] {
        ProjectService::shared().setTranscriptStore(&transcriptStore);
        ProjectManager& manager = ProjectManager::shared();
        manager.setTranscriptStore(&transcriptStore);
        // A rename closes the project's connections first and moves its transcript state after.
        manager.setTranscriptManagerHooks({
            [](const QString& id) { TranscriptManager::shared().resetDatabaseConnections(id); },
            [](const QString& oldId, const QString& newId) { return TranscriptManager::shared().updateProjectID(oldId, newId); },
        });
        return &manager;
    };

    ZelvoraAppState::Dependencies stateDeps;
    stateDeps.settings = &settings;
    stateDeps.notifications = &notifications;
    stateDeps.userSettings = [&userSettings] { return &userSettings; };
    stateDeps.projectsFolder = folderHooks;
    stateDeps.isDevelopmentMode = [developmentMode] { return developmentMode; };
    stateDeps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    stateDeps.alerts = &alerts;
    ZelvoraAppState::configureShared(stateDeps);

    ZelvoraApp::Environment env;
    env.settings = &settings;
    env.currentVersion = QString::fromLatin1(build::kAppVersion);
    env.userSettings = [&userSettings] { return &userSettings; };
    env.clearAllKeys = [] { APIKeyCache::removeAllShared(); };
    env.appState = [] { return &ZelvoraAppState::shared(); };
    env.crashReporting = [] { return &CrashReportingService::shared(); };
    env.updateManager = [] { return &UpdateManager::shared(); };
    env.projectsFolder = folderHooks;
    env.projects.hasProjects = [projectManager] { return !projectManager()->projects().isEmpty(); };
    env.projects.deleteAllProjects = [projectManager] { projectManager()->deleteAllProjects(); };
    env.transcriptStore.ensureCreated = [] { TranscriptDatabase::shared(); };
    // Queued: the first launch's window does not wait for thousands of files to go.
    env.transcriptStore.clearAllDatabaseFiles = [] { TranscriptDatabase::shared().clearAllDatabaseFilesLater(); };
    env.transcriptStore.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    env.transcriptStore.validateDatabasePaths = [] { TranscriptDatabase::shared().validateDatabasePaths(); };
    env.transcriptStore.runDiagnostics = [](const QString& id, int track) { TranscriptDatabase::shared().runDiagnostics(id, track); };
    env.transcriptStore.runDatabaseTest = runDatabaseSelfTest;

    // Transcription engine: the shared service extracts through the extraction service, finds a
    // project's video from its metadata.json, stores cloud replies and answers existence through
    // the transcript manager, and answers the project-switch reset with the view models.
    TranscriptionService& transcriptions = TranscriptionService::shared();
    transcriptions.setWorkflowHooks({
        [](const QString& id, int track) { return TranscriptManager::shared().hasValidTranscript(id, track); },
        [](const QString& id, int track, const QJsonObject& reply) {
            return TranscriptManager::shared().saveAndProcessFullTranscript(id, track, reply);
        },
        [](const QString& id, int track, const QString& text) { return TranscriptManager::shared().saveFullTranscript(id, track, text); },
        [](const QString& id, int track) -> std::optional<QList<QPair<QString, double>>> {
            const std::optional<DisplayLines> lines = TranscriptManager::shared().getFormattedTranscript(id, track);
            if (!lines)
                return std::nullopt;
            return toTextTimePairs(*lines);
        },
    });
    transcriptions.setAudioHooks(TranscriptionService::extractionHooks(AudioExtractionService::shared()));
    transcriptions.setProjectVideoPathLookup(ProjectVideoLookup(
        [](const QString& id) { return ProjectDirectoryManager::shared().getProjectDirectory(id); },
        [projectManager](const QString& bookmark) { return projectManager()->resolveBookmark(bookmark); }));
    struct TranscriptionReset final : TranscriptionResetTarget {
        QStringList runningJobKeys() const override { return TranscriptionService::shared().runningJobKeys(); }
        void resetServiceState(const QStringList& keep) override { TranscriptionService::shared().resetState(keep); }
        void resetAllViewModels(const QStringList& keep) override { TranscriptionViewModel::resetAllInstances(keep); }
        void cleanUpStuckJobs(const QStringList&) override { TranscriptionService::shared().cleanUpStuckJobs(); }
    };
    static TranscriptionReset transcriptionReset;
    ZelvoraAppState::shared().setTranscriptionResetTarget(&transcriptionReset);

    // Job queue: runs transcriptions through the shared engine services and key-moments jobs
    // through a fresh key-moments engine each. Key-moments jobs read the transcript manager's display
    // lines (through the engine's workflow hooks above), or the stored raw transcript without them.
    QueueService::Dependencies queueDeps;
    queueDeps.makeKeyMomentsExtractor = [] { return std::make_unique<KeyMomentsServiceExtractor>(); };
    queueDeps.transcripts.getFormattedTranscript = [](const QString& id, int track) {
        return TranscriptionService::shared().getFormattedTranscript(id, track);
    };
    queueDeps.transcripts.getRawTranscript = [](const QString& id, int track) {
        return TranscriptDatabase::shared().getRawTranscript(id, track);
    };
    queueDeps.projectVideoPath = [projectManager](const QString& id) -> std::optional<QString> {
        for (const ProjectManager::Project& project : projectManager()->projects()) {
            if (project.id.toString(QUuid::WithoutBraces).compare(id, Qt::CaseInsensitive) == 0 || project.name == id)
                return project.videoPath;
        }
        return std::nullopt;
    };
    QueueService::configureShared(queueDeps);
    QueueService& jobQueue = QueueService::shared(); // created here, on the GUI thread
    transcriptions.setQueueHook([&jobQueue](const QString& id, int track, const TranscriptionService::QueueJobOutcome& outcome) {
        jobQueue.updateJobStatusForProject(id, track,
                                           outcome.completed ? JobStatus::completed() : JobStatus::failed(outcome.errorText));
    });

    ZelvoraApp zelvora(env);
    zelvora.initialize();
    projectManager(); // the window's project list

    MainWindow::Sheets sheets;
    // The sheet stores on a worker; through the key cache, every user of the key sees it.
    sheets.storeAssemblyAIKey = [](const QString& key) {
        return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).storeNow(key);
    };
    sheets.setConsent = [](bool granted) { CrashReportingService::shared().setConsent(granted); };
    sheets.hasConsent = [] { return CrashReportingService::shared().hasConsent(); };
    // The crash-reporting consent sheet stores the answer through the service; "no" stops reporting.
    sheets.makeConsentSheet = [](QWidget* parent) -> QDialog* {
        return new CrashReportingConsentView(
            {[] { return CrashReportingService::shared().hasConsent(); }, [](bool granted) { CrashReportingService::shared().setConsent(granted); }},
            parent);
    };

    // The window's content: the projects page and a project's workspace, routed by the
    // application state, under the toolbar. Every deletion (row, toolbar, missing-video dialog)
    // closes the project's connections and clears its caches first, through this one path.
    ProjectDeletion::TranscriptHooks deletionHooks;
    deletionHooks.resetDatabaseConnections = [](const QString& name) { TranscriptManager::shared().resetDatabaseConnections(name); };
    deletionHooks.deleteAllDatabaseFiles = [](const QString& name) { return TranscriptDatabase::shared().deleteAllDatabaseFiles(name); };
    // The manager's reset waits out a cool-down; a deleted project's segments must go now.
    deletionHooks.resetCache = [](const QString& name) {
        TranscriptManager::shared().resetCache(name);
        TranscriptDatabase::shared().resetTranscriptCache(name);
    };
    deletionHooks.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    ProjectDeletion projectDeletion(*projectManager(), deletionHooks);
    ProjectDurationCache durations;

    // The settings window's screens, the API-keys sheet and the developer tools, over the shared
    // services. The menus, the projects page and the settings screens open them through this.
    SettingsWiring::Dependencies settingsDeps;
    settingsDeps.userDefaults = &settings;
    settingsDeps.userSettings = &userSettings;
    settingsDeps.folders = folderHooks;
    settingsDeps.clearProjectsDirectoryCache = [&directories] { directories.clearProjectsDirectoryCache(); };
    settingsDeps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    settingsDeps.alerts = &alerts;
    settingsDeps.keyring = APIKeysViewModel::keyringOf(&APIKeyCache::shared);
    settingsDeps.localModelsAvailable = [] {
        for (auto size : WhisperModelSelector::allModelSizes()) {
            if (WhisperModelManager::shared().isModelDownloaded(size))
                return true;
        }
        return false;
    };
    settingsDeps.assemblyAIKey = &APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI);
    settingsDeps.keyMoments = KeyMomentsService::standardDependencies();
    settingsDeps.rawTranscript = [](const QString& id, int track) { return TranscriptDatabase::shared().getRawTranscript(id, track); };
    settingsDeps.manageModels = [](QWidget* parent) {
        QDialog* sheet = makeModelDownloadSheet(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
    settingsDeps.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    settingsDeps.developmentMode = developmentMode;
    const SettingsWiring settingsWiring(settingsDeps);
    const AppSettingsView::Screens settingsScreens = settingsWiring.screens();
    ZelvoraAppState::shared().setSettingsWindowPresenter(
        [&settingsScreens](SettingsTab tab) { AppSettingsView::openWindow(settingsScreens, tab); });

    ContentView::Dependencies contentDeps;
    contentDeps.appState = &ZelvoraAppState::shared();
    contentDeps.notifications = &notifications;
    contentDeps.settings = &settings;
    contentDeps.alerts = &alerts;
    contentDeps.isDevelopmentMode = [developmentMode] { return developmentMode; };
    contentDeps.makeToolbar = [&alerts, &projectDeletion, developmentMode](QWidget* parent) {
        MainToolbar::Dependencies toolbar;
        toolbar.appState = &ZelvoraAppState::shared();
        toolbar.queue = &QueueViewModel::shared();
        toolbar.deletion = &projectDeletion;
        toolbar.alerts = &alerts;
        toolbar.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name); };
        toolbar.developmentMode = developmentMode;
        return new MainToolbar(toolbar, parent);
    };
    ProjectsPageWiring::Dependencies pageDeps;
    pageDeps.projects = projectManager();
    pageDeps.deletion = &projectDeletion;
    pageDeps.notifications = &notifications;
    pageDeps.alerts = &alerts;
    pageDeps.durations = &durations;
    pageDeps.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name); };
    pageDeps.hasTranscript = [](const QString& name, int track) { return TranscriptDatabase::shared().hasTranscript(name, track); };
    pageDeps.exportTranscript = [](const QString& name, int track) { return TranscriptManager::shared().exportTranscript(name, track); };
    pageDeps.resetDatabaseConnections = [](const QString& name) { TranscriptManager::shared().resetDatabaseConnections(name); };
    pageDeps.openAPIKeys = [&settingsWiring](QWidget* parent) { settingsWiring.openAPIKeys(parent); };
    contentDeps.makeProjectsPage = [pageDeps](ContentView::OpenProject open, QWidget* parent) {
        return ProjectsPageWiring::makePage(pageDeps, std::move(open), parent);
    };
    // A project's workspace: the player over the transcript, key-moments and assistant tabs, on the
    // shared services. The open one answers which track the quote-matching refresh acts on.
    QPointer<ProjectWorkspaceView> openWorkspace;
    contentDeps.makeWorkspace = [&openWorkspace](const ProjectManager::Project& project, QWidget* parent) -> QWidget* {
        QWidget* page = ProductionWorkspaceHooks::makeWorkspace(project, parent);
        openWorkspace = qobject_cast<ProjectWorkspaceView*>(page);
        return page;
    };
    // The feedback service is created the first time the form is shown, which sends queued feedback.
    contentDeps.makeFeedbackForm = [](QWidget* parent) -> QDialog* {
        return new FeedbackFormView({[]() -> FeedbackService& { return FeedbackService::shared(); }, QString::fromLatin1(build::kAppVersion)},
                                    parent);
    };
    contentDeps.makeModelDownloadSheet = makeModelDownloadSheet;
    // Development mode's transcription test console, with the project's own player.
    contentDeps.makeTranscriptionTest = [](const std::optional<ProjectManager::Project>& project, QWidget* parent) {
        return TranscriptionTestWiring::makeConsole(project, parent);
    };
    auto* content = new ContentView(contentDeps);
    MainWindow window(zelvora, sheets, content);
    alerts.setWindow(&window);

    // Transcription view models (made by the transcript pane) use the shared services and ask the
    // user through this window: a masked key entry and the save panel.
    TranscriptionViewModel::Dependencies viewModelDeps = TranscriptionViewModel::productionDependencies();
    viewModelDeps.alerts = &alerts;
    viewModelDeps.askForCloudKey = [&window]() -> std::optional<QString> {
        bool ok = false;
        const QString key = QInputDialog::getText(&window, QStringLiteral("Enter AssemblyAI API Key"),
                                                  QStringLiteral("Please enter your AssemblyAI API key:"), QLineEdit::Password,
                                                  QString(), &ok);
        if (!ok)
            return std::nullopt;
        return key;
    };
    viewModelDeps.chooseExportFile = [&window](const QString& suggested) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(&window, QStringLiteral("Save Transcript"), suggested,
                                                          QStringLiteral("Plain text (*.txt)"));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    viewModelDeps.revealFile = [](const QString& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    TranscriptionViewModel::setDefaultDependencies(std::move(viewModelDeps));
    // Without a reachable keyring a key is kept only until Zelvora quits: the user is told so.
    // The key store may post from any thread; the alert is shown on the window's next turn,
    // unless the API-key sheet is open, which shows that outcome itself.
    NotificationObservation keychainNotice(
        notifications, KeychainManager::keychainUnavailableNotification, [&window, &alerts](const Notification& notice) {
            const QString message = notice.userInfo.value(QStringLiteral("message")).toString();
            QMetaObject::invokeMethod(
                &window,
                [&window, &alerts, message] {
                    if (qobject_cast<APIKeyInputView*>(window.currentSheet())
                        || qobject_cast<APISettingsView*>(QApplication::activeModalWidget()))
                        return;
                    AlertSpec alert;
                    alert.style = AlertSpec::Style::warning;
                    alert.messageText = QStringLiteral("API key kept for this session only");
                    alert.informativeText = message;
                    alerts.runModal(alert);
                },
                Qt::QueuedConnection);
        });

    Updater& updater = UpdateManager::shared().updaterController();
    updater.setUserDriver({
        [&alerts](const UpdateItem& item, const QString& current) {
            AlertSpec alert;
            alert.messageText = QStringLiteral("A new version of Zelvora is available!");
            alert.informativeText = QStringLiteral("Zelvora %1 is available; you have %2.").arg(item.displayVersionString, current);
            alert.buttons = item.infoUrl.isValid() ? QStringList{QStringLiteral("Open Release Page"), QStringLiteral("Later")}
                                                   : QStringList{QStringLiteral("OK")};
            if (alerts.runModal(alert) == 0 && item.infoUrl.isValid())
                alerts.openUrl(item.infoUrl);
        },
        [&alerts](const QString& current) {
            AlertSpec alert;
            alert.messageText = QStringLiteral("You're up to date!");
            alert.informativeText = QStringLiteral("Zelvora %1 is currently the newest version available.").arg(current);
            alerts.runModal(alert);
        },
        [&alerts](const QString& error) {
            AlertSpec alert;
            alert.style = AlertSpec::Style::warning;
            alert.messageText = QStringLiteral("Update Error!");
            alert.informativeText = QStringLiteral("An error occurred while checking for updates: ") + error;
            alerts.runModal(alert);
        },
    });

    MenuCommandTargets targets;
    targets.deleteAssemblyAIKey = [] { return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).removeNow(); };
    targets.effectiveProjectDirectory = [&userSettings] { return userSettings.getEffectiveProjectDirectory(); };
    targets.hasProjects = env.projects.hasProjects;
    targets.deleteAllProjects = env.projects.deleteAllProjects;
    targets.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    targets.helpUrl = QUrl(QString::fromLatin1(build::kHelpUrl));
    targets.addTestJob = [&jobQueue](bool persistent) { jobQueue.addTestJob(persistent); };
    QuoteMatchingMenuTargets::fill(targets);
    // The refresh command acts on the track the open workspace shows for that project.
    targets.currentAudioTrack = [&openWorkspace](const QString& projectId) -> std::optional<int> {
        if (!openWorkspace || openWorkspace->projectFolderName() != projectId || !openWorkspace->panel())
            return std::nullopt;
        return openWorkspace->panel()->currentTrackIndex();
    };
    targets.openAPIKeys = [&settingsWiring](QWidget* parent) { settingsWiring.openAPIKeys(parent); };
    targets.openDiagnostics = [&settingsWiring](QWidget* parent) { settingsWiring.openDiagnostics(parent); };
    targets.openIntegrationTester = [&settingsWiring](QWidget* parent) { settingsWiring.openIntegrationTester(parent); };
    // Development mode keeps the standard command that opens another main window.
    MenuCommands* windowCommands = nullptr;
    targets.openNewWindow = [&window, &windowCommands] {
        if (windowCommands)
            window.openAnotherWindow(*windowCommands);
    };
    MenuCommands commands(zelvora, ZelvoraAppState::shared(), settings, alerts, notifications, targets, developmentMode);
    windowCommands = &commands;
    window.installMenus(commands);

    // The queue panel floats over the window's content while the application state says so.
    QueuePanelWiring::attach(window.centralWidget(), ZelvoraAppState::shared(), QueueViewModel::shared(), alerts);
    window.show();
    AppDelegate appDelegate;
    appDelegate.applicationDidFinishLaunching();

    // Used by the end-to-end test to run one launch and quit cleanly.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("ZELVORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, &application, &QApplication::quit);
    const QString screenshot = qEnvironmentVariable("ZELVORA_SCREENSHOT");
    if (!screenshot.isEmpty())
        scheduleScreenshot(window, screenshot);

    log(LogKind::Success, QStringLiteral("Zelvora started"), {}, false);
    flushLog();
    const int rc = application.exec();
    log(LogKind::Success, QStringLiteral("Zelvora quit"), {}, false);
    return rc;
}
