/*
 * Assembles the main window from closures over the shared services. The parts are the window's key
 * and consent sheets, the deletion object with its transcript hooks, the duration cache, and a
 * ContentView. The ContentView's factories build the toolbar, projects page, workspace, feedback
 * form, model sheet and test console on demand. These factories capture raw pointers into the
 * returned struct, the platform wiring and the settings wiring, so all three must outlive the
 * pages they build.
 */
#include "wiring/MainWindowWiring.h"

#include "app/CrashReportingService.h"
#include "app/FeedbackService.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "platform/BuildConfig.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "queue/QueueViewModel.h"
#include "main_window/ContentView.h"
#include "main_window/CrashReportingConsentView.h"
#include "main_window/FeedbackFormView.h"
#include "main_window/MainToolbar.h"
#include "transcript_store/TranscriptDatabase.h"
#include "wiring/ModelDownloadSheet.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsPageWiring.h"
#include "wiring/ProjectsWiring.h"
#include "wiring/SettingsWindowWiring.h"
#include "wiring/TranscriptionTestWiring.h"
#include "wiring/WorkspaceWiring.h"
#include "workflow/TranscriptManager.h"

namespace zelvora {

namespace {

// Every closure reaches its service through shared(), so the sheets hold no pointers of their own.
MainWindow::Sheets windowSheets()
{
    MainWindow::Sheets sheets;
    // The sheet stores on a worker; through the key cache, every user of the key sees it.
    sheets.storeAssemblyAIKey = [](const QString& key) {
        // Passes storeNow's result back to the sheet.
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
    return sheets;
}

// A deletion runs these on a worker (each waits for the database's queue), in this order.
ProjectDeletion::TranscriptHooks deletionHooks()
{
    ProjectDeletion::TranscriptHooks hooks;
    hooks.resetDatabaseConnections = [](const QString& name) { TranscriptManager::shared().resetDatabaseConnections(name); };
    hooks.deleteAllDatabaseFiles = [](const QString& name) { return TranscriptDatabase::shared().deleteAllDatabaseFiles(name); };
    // The manager's reset waits out a cool-down; a deleted project's segments must go now.
    hooks.resetCache = [](const QString& name) {
        TranscriptManager::shared().resetCache(name);
        TranscriptDatabase::shared().resetTranscriptCache(name);
    };
    // Takes no name, so every connection the database holds is closed, not only those of the
    // deleted project.
    hooks.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    return hooks;
}

} // namespace

MainWindowWiring wireMainWindow(const PlatformWiring& platform, const ProjectsWiring& projects, ZelvoraAppState& state,
                                ZelvoraApp& app, const SettingsWindowWiring& settingsWindow, const WorkspaceWiring& workspace)
{
    MainWindowWiring wired;
    MainWindow::Sheets sheets = windowSheets();
    // Built before the content, so the toolbar and projects-page factories can capture its
    // address.
    wired.deletion = std::make_unique<ProjectDeletion>(*projects.projectManager(), deletionHooks());
    wired.durations = std::make_unique<ProjectDurationCache>();

    AlertPresenter* alerts = platform.alerts.get();
    ProjectDeletion* deletion = wired.deletion.get();
    const bool developmentMode = projects.developmentMode;
    ZelvoraAppState* appState = &state;

    ContentView::Dependencies contentDeps;
    contentDeps.appState = appState;
    contentDeps.notifications = platform.notifications;
    contentDeps.settings = platform.settings;
    contentDeps.alerts = alerts;
    contentDeps.isDevelopmentMode = [developmentMode] { return developmentMode; };
    // Runs once for each toolbar the content builds. Each toolbar gets the shared queue view model
    // and the same deletion object and alerts.
    contentDeps.makeToolbar = [alerts, deletion, appState, developmentMode](QWidget* parent) {
        MainToolbar::Dependencies toolbar;
        toolbar.appState = appState;
        toolbar.queue = &QueueViewModel::shared();
        toolbar.deletion = deletion;
        toolbar.alerts = alerts;
        toolbar.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name); };
        toolbar.developmentMode = developmentMode;
        return new MainToolbar(toolbar, parent);
    };
    const SettingsWiring* settings = settingsWindow.settings.get();
    // Filled once here and copied by value into the page factory, so every projects page gets the
    // same dependencies. pickVideo is left empty, so the page falls back to its file dialog.
    ProjectsPageWiring::Dependencies pageDeps;
    pageDeps.projects = projects.projectManager();
    pageDeps.deletion = deletion;
    pageDeps.notifications = platform.notifications;
    pageDeps.alerts = alerts;
    pageDeps.durations = wired.durations.get();
    pageDeps.projectFolder = [](const QString& name) { return ProjectDirectoryManager::shared().getProjectDirectory(name); };
    pageDeps.hasTranscript = [](const QString& name, int track) { return TranscriptDatabase::shared().hasTranscript(name, track); };
    pageDeps.exportTranscript = [](const QString& name, int track) { return TranscriptManager::shared().exportTranscript(name, track); };
    pageDeps.resetDatabaseConnections = [](const QString& name) { TranscriptManager::shared().resetDatabaseConnections(name); };
    // settings is a raw pointer into settingsWindow, which must outlive every page built here.
    pageDeps.openAPIKeys = [settings](QWidget* parent) { settings->openAPIKeys(parent); };
    contentDeps.makeProjectsPage = [pageDeps](ContentView::OpenProject open, QWidget* parent) {
        return ProjectsPageWiring::makePage(pageDeps, std::move(open), parent);
    };
    contentDeps.makeWorkspace = workspace.makeWorkspace;
    // The feedback service is created the first time the form is shown, which sends queued feedback.
    contentDeps.makeFeedbackForm = [](QWidget* parent) -> QDialog* {
        return new FeedbackFormView({[]() -> FeedbackService& { return FeedbackService::shared(); }, QString::fromLatin1(build::kAppVersion)},
                                    parent);
    };
    contentDeps.makeModelDownloadSheet = ModelDownloadSheet::make;
    // Development mode's transcription test console, with the project's own player.
    contentDeps.makeTranscriptionTest = [](const std::optional<ProjectManager::Project>& project, QWidget* parent) {
        return TranscriptionTestWiring::makeConsole(project, parent);
    };

    // The content is passed to the window's constructor together with the sheets, which are moved
    // in.
    auto* content = new ContentView(contentDeps);
    wired.window = std::make_unique<MainWindow>(app, std::move(sheets), content);
    // Points the presenter at the window only once the window exists.
    platform.alerts->setWindow(wired.window.get());
    return wired;
}

} // namespace zelvora
