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
#include "main_window/ProjectsPageViewModel.h"
#include "main_window/ProjectsView.h"
#include "playback/VideoPlayerViewModel.h"
#include "playback/VideoRelinkModel.h"
#include "playback/VideoRelinkView.h"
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
#include "queue/ToolbarQueuePanelView.h"
#include "key_moments/KeyMomentsService.h"
#include "diagnostics/KeyMomentsTestView.h"
#include "diagnostics/KeyMomentsTestWorkspace.h"
#include "diagnostics/TranscriptionTestView.h"
#include "diagnostics/WhisperDiagnosticsView.h"
#include "diagnostics/WhisperTestHelper.h"
#include "diagnostics/WhisperTesterView.h"
#include "settings_ui/APISettingsView.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "settings_ui/AppSettingsView.h"
#include "settings_ui/TranscriptionSettingsView.h"
#include "settings_ui/UpdateSettingsView.h"
#include "settings_ui/UserSettingsView.h"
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
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"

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

// The test console's transcript pane: the project's transcript for one track, with its own
// transcription view model, seeking the console's player.
class ConsoleTranscriptPane : public QWidget {
public:
    ConsoleTranscriptPane(const ProjectManager::Project& project, int track, TranscriptPaneView::SeekAction seek, QWidget* parent)
        : QWidget(parent)
        , m_viewModel(std::make_unique<TranscriptionViewModel>(project.videoPath, project.name, track))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_pane = new TranscriptPaneView(m_viewModel.get(), std::move(seek), {}, this);
        layout->addWidget(m_pane);
    }
    ~ConsoleTranscriptPane() override { delete m_pane; } // before its view model

private:
    std::unique_ptr<TranscriptionViewModel> m_viewModel;
    TranscriptPaneView* m_pane = nullptr;
};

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

// The developer tools that the settings screens open; set when they are wired.
struct DeveloperToolOpeners {
    std::function<void(QWidget* parent)> openDiagnostics;
    std::function<void(QWidget* parent)> openIntegrationTester;
    std::function<QWidget*(QWidget* parent)> keyMomentsTestView;
};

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
    contentDeps.makeProjectsPage = [&alerts, &projectDeletion, &durations, &notifications, &zelvora, projectManager](
                                       ContentView::OpenProject open, QWidget* parent) -> QWidget* {
        ProjectsPageViewModel::Dependencies page;
        page.projects = projectManager();
        page.deletion = &projectDeletion;
        page.notifications = &notifications;
        page.alerts = &alerts;
        page.durations = &durations;
        page.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name); };
        page.hasTranscript = [](const QString& name, int track) { return TranscriptDatabase::shared().hasTranscript(name, track); };
        page.exportTranscript = [](const QString& name, int track) { return TranscriptManager::shared().exportTranscript(name, track); };
        page.resetDatabaseConnections = [](const QString& name) { TranscriptManager::shared().resetDatabaseConnections(name); };
        page.onProjectSelected = std::move(open);
        QPointer<QWidget> owner(parent);
        page.askForText = [owner](const QString& title, const QString& message, const QString& text) -> std::optional<QString> {
            bool ok = false;
            const QString answer = QInputDialog::getText(owner, title, message, QLineEdit::Normal, text, &ok);
            if (!ok)
                return std::nullopt;
            return answer;
        };
        auto* viewModel = new ProjectsPageViewModel(page);
        ProjectsView::Hooks hooks;
        hooks.pickVideo = [](QWidget* dialogParent) {
            return QFileDialog::getOpenFileName(dialogParent, QStringLiteral("New Project"), QString(),
                                                QStringLiteral("Movies (*.mp4 *.m4v *.mov *.mkv *.avi *.webm *.mpg *.mpeg);;All files (*)"));
        };
        hooks.showAPISettings = [&zelvora] { zelvora.setShowAPIKeyInput(true); };
        hooks.relink = [](const ProjectManager::Project& project, QWidget* sheetParent, std::function<void(bool)> done) {
            auto* model = new VideoRelinkModel(project);
            auto* sheet = new VideoRelinkView(model, sheetParent);
            model->setParent(sheet);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            QObject::connect(model, &VideoRelinkModel::succeeded, sheet, [sheet, done] {
                sheet->close();
                done(true);
            });
            QObject::connect(model, &VideoRelinkModel::cancelled, sheet, [sheet, done] {
                sheet->close();
                done(false);
            });
            sheet->open();
        };
        auto* view = new ProjectsView(*viewModel, hooks, parent);
        viewModel->setParent(view);
        return view;
    };
    // A project's workspace: the player over the transcript, key-moments and assistant tabs, on the
    // shared services. The open one answers which track the quote-matching refresh acts on.
    QPointer<ProjectWorkspaceView> openWorkspace;
    contentDeps.makeWorkspace = [&openWorkspace](const QString& projectFolderName, QWidget* parent) -> QWidget* {
        QWidget* page = ProductionWorkspaceHooks::makeWorkspace(projectFolderName, parent);
        openWorkspace = qobject_cast<ProjectWorkspaceView*>(page);
        return page;
    };
    // The feedback service is created the first time the form is shown, which sends queued feedback.
    contentDeps.makeFeedbackForm = [](QWidget* parent) -> QDialog* {
        return new FeedbackFormView({[]() -> FeedbackService& { return FeedbackService::shared(); }, QString::fromLatin1(build::kAppVersion)},
                                    parent);
    };
    contentDeps.makeModelDownloadSheet = makeModelDownloadSheet;
    // Development mode's transcription test console. It owns the project's player: the project's
    // video is loaded when the console is built, and the player hears that its screen is gone
    // when the console goes.
    contentDeps.makeTranscriptionTest = [](const std::optional<ProjectManager::Project>& project, QWidget* parent) -> QWidget* {
        if (!project) {
            auto* none = new QLabel(QStringLiteral("No project provided for transcription test"), parent);
            none->setAlignment(Qt::AlignCenter);
            return none;
        }
        auto* player = new VideoPlayerViewModel();
        QPointer<VideoPlayerViewModel> held(player);
        TranscriptionTestConsole::Dependencies console;
        console.player.assetPath = [held]() -> std::optional<QString> {
            if (!held || !held->player() || !held->player()->hasItem())
                return std::nullopt;
            return held->currentVideoPath();
        };
        console.player.projectName = [held] { return held ? held->currentProjectName() : QString(); };
        console.player.selectedAudioTrack = [held] { return held ? held->selectedAudioTrack() : 0; };
        const ProjectManager::Project shown = *project;
        auto makePane = [shown, held](QWidget* paneParent) -> QWidget* {
            const int track = held ? held->selectedAudioTrack() : 0;
            return new ConsoleTranscriptPane(shown, track, [held](double seconds) { if (held) held->seek(seconds); }, paneParent);
        };
        auto* view = new TranscriptionTestView(console, makePane, parent);
        QObject::connect(view, &QObject::destroyed, player, [player] {
            player->handleNavigationStateChange(false);
            // Past the player's own clean-up delay.
            QTimer::singleShot(int(VideoPlayerViewModel::cleanupDelay * 1000) + 100, player, [player] { player->deleteLater(); });
        });
        player->loadProject(*project);
        return view;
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
    // Development mode keeps the standard command that opens another main window.
    MenuCommands* windowCommands = nullptr;
    targets.openNewWindow = [&zelvora, &sheets, &windowCommands] {
        auto* another = new MainWindow(zelvora, sheets);
        another->setAttribute(Qt::WA_DeleteOnClose);
        if (windowCommands)
            another->installMenus(*windowCommands);
        another->show();
    };
    MenuCommands commands(zelvora, ZelvoraAppState::shared(), settings, alerts, notifications, targets, developmentMode);
    windowCommands = &commands;
    window.installMenus(commands);

    // The queue panel floats over the window's content while the application state says so.
    ZelvoraAppState& appState = ZelvoraAppState::shared();

    // Settings window: its screens over the shared services. The developer tools attach below.
    DeveloperToolOpeners developerTools;
    developerTools.openDiagnostics = [&settings](QWidget* parent) {
        WhisperDiagnosticsViewModel::Dependencies deps;
        deps.modelsDirectory = WhisperModelManager::shared().modelsDirectory();
        deps.enginePath = [&settings] {
            return WhisperBridgeAdapter::findEngine(settings.stringValue(WhisperBridgeAdapter::enginePathSettingKey()));
        };
        deps.testAudio = [] { return WhisperTestHelper::shared().getTestAudioURL(); };
        auto* view = new WhisperDiagnosticsView(deps, parent);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->open();
    };
    developerTools.openIntegrationTester = [](QWidget* parent) {
        WhisperTesterViewModel::Dependencies deps;
        deps.initialize = [](const QString& model) { return WhisperBridgeAdapter::shared().initialize(model); };
        deps.isReadyForTranscription = [] { return WhisperBridgeAdapter::shared().isReadyForTranscription(); };
        deps.transcribe = [](const QString& audio, const QString& id, int track) {
            return WhisperBridgeAdapter::shared().transcribe(audio, id, track);
        };
        deps.testAudio = [] { return WhisperTestHelper::shared().getTestAudioURL(); };
        auto* view = new WhisperTesterView(deps, parent);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->open();
    };
    developerTools.keyMomentsTestView = [&settings, &appState](QWidget* parent) -> QWidget* {
        KeyMomentsTestViewModel::Dependencies deps;
        deps.utility = KeyMomentsTestWorkspace::makeUtility(
            settings, KeyMomentsService::standardDependencies(),
            [](const QString& id, int track) { return TranscriptDatabase::shared().getRawTranscript(id, track); });
        // A project is known by its folder name; the shell keeps no selected track.
        deps.currentProjectId = [&appState] {
            const auto project = appState.currentProject();
            return project ? project->name : QString();
        };
        deps.selectedAudioTrack = [] { return 1; };
        return new KeyMomentsTestView(deps, parent);
    };
    auto openAPIKeys = [&alerts, &developerTools](QWidget* parent) {
        auto* sheet = new APISettingsView(APIKeysViewModel::keyringOf(&APIKeyCache::shared), &alerts,
                                          developerTools.openDiagnostics, parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    };
    AppSettingsView::Screens settingsScreens;
    settingsScreens.developmentMode = developmentMode;
    settingsScreens.user = [&userSettings, &settings, &alerts, folderHooks, &directories](QWidget* parent) -> QWidget* {
        UserSettingsViewModel::Dependencies deps;
        deps.settings = &userSettings;
        deps.userDefaults = &settings;
        deps.folders = folderHooks;
        deps.clearProjectsDirectoryCache = [&directories] { directories.clearProjectsDirectoryCache(); };
        deps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
        return new UserSettingsView(deps, &alerts, DirectoryPickerView::standardChooser(), parent);
    };
    settingsScreens.transcription = [&settings, openAPIKeys, &developerTools](QWidget* parent) -> QWidget* {
        TranscriptionSettingsViewModel::Dependencies deps;
        deps.userDefaults = &settings;
        deps.localModelsAvailable = [] {
            for (auto size : WhisperModelSelector::allModelSizes()) {
                if (WhisperModelManager::shared().isModelDownloaded(size))
                    return true;
            }
            return false;
        };
        deps.assemblyAIKey = &APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI);
        deps.makeKeyMomentsService = [] { return std::make_unique<KeyMomentsService>(); };
        TranscriptionSettingsView::Actions actions;
        actions.openAPIKeys = openAPIKeys;
        actions.manageModels = [](QWidget* parent) {
            QDialog* sheet = makeModelDownloadSheet(parent);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setWindowModality(Qt::WindowModal);
            sheet->open();
        };
        actions.openDiagnostics = developerTools.openDiagnostics;
        actions.openIntegrationTester = developerTools.openIntegrationTester;
        return new TranscriptionSettingsView(deps, actions, parent);
    };
    settingsScreens.updates = [&userSettings](QWidget* parent) -> QWidget* {
        return new UpdateSettingsView(&userSettings, [] { UpdateManager::shared().checkForUpdates(); }, parent);
    };
    settingsScreens.developer = [&developerTools](QWidget* parent) -> QWidget* {
        return developerTools.keyMomentsTestView ? developerTools.keyMomentsTestView(parent) : nullptr;
    };
    appState.setSettingsWindowPresenter([&settingsScreens](SettingsTab tab) { AppSettingsView::openWindow(settingsScreens, tab); });
    // The "Settings" menu opens the window; in development mode also on the developer category.
    for (QAction* menuAction : window.menuBar()->actions()) {
        if (menuAction->text() != QLatin1String("Settings") || !menuAction->menu())
            continue;
        QMenu* menu = menuAction->menu();
        QAction* first = menu->actions().value(0);
        auto* open = new QAction(QStringLiteral("Settings…"), menu);
        open->setShortcut(QKeySequence::Preferences);
        open->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(open, &QAction::triggered, &appState, [&appState] { appState.showSettings(SettingsTab::user); });
        menu->insertAction(first, open);
        auto* keys = new QAction(QStringLiteral("API Keys…"), menu);
        QObject::connect(keys, &QAction::triggered, &window, [openAPIKeys, &window] { openAPIKeys(&window); });
        menu->insertAction(first, keys);
        if (developmentMode) {
            auto* developer = new QAction(QStringLiteral("Developer Tools"), menu);
            QObject::connect(developer, &QAction::triggered, &appState, [&appState] { appState.showSettings(SettingsTab::debug); });
            menu->insertAction(first, developer);
        }
        menu->insertSeparator(first);
    }
    // Development menus: the diagnostics and the key-moments test screen.
    for (QAction* menuAction : window.menuBar()->actions()) {
        if (menuAction->text() != QLatin1String("Debug") || !menuAction->menu())
            continue;
        QMenu* menu = menuAction->menu();
        menu->addSeparator();
        QObject::connect(menu->addAction(QStringLiteral("Whisper Diagnostics…")), &QAction::triggered, &window,
                         [&developerTools, &window] { developerTools.openDiagnostics(&window); });
        QObject::connect(menu->addAction(QStringLiteral("Whisper Integration Tester…")), &QAction::triggered, &window,
                         [&developerTools, &window] { developerTools.openIntegrationTester(&window); });
        QObject::connect(menu->addAction(QStringLiteral("Key Moments Testing")), &QAction::triggered, &appState,
                         [&appState] { appState.showSettings(SettingsTab::debug); });
    }
    auto* queuePanel = new ToolbarQueuePanelView(
        QueueViewModel::shared(), alerts, [&appState](bool showing) { appState.setQueuePanelVisible(showing); }, 0.3);
    queuePanel->attachTo(window.centralWidget());
    queuePanel->setVisible(appState.isQueuePanelVisible());
    QObject::connect(&appState, &ZelvoraAppState::isQueuePanelVisibleChanged, queuePanel,
                     [queuePanel, &appState] { queuePanel->setVisible(appState.isQueuePanelVisible()); });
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
