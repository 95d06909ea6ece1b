/*
 * Builds the application state and the application's environment from the platform and projects
 * wiring. The state's dependencies are set and handed to ZelvoraAppState::configureShared before
 * the shared state is first taken, and the environment then points at that same instance. Most
 * entries are lambdas that look up shared services at call time, so they are not created here.
 * Only plain values are copied into them: the user-settings pointer, the development flag and the
 * project-manager getter. runDatabaseSelfTest adapts the transcript database to the store
 * operations the database test helper expects.
 */
#include "wiring/AppStateWiring.h"

#include "app/CrashReportingService.h"
#include "app/UpdateManager.h"
#include "app/ZelvoraAppState.h"
#include "platform/BuildConfig.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "transcript_store/DatabaseTestHelper.h"
#include "transcript_store/TranscriptDatabase.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsWiring.h"

namespace zelvora {

namespace {

// Each lambda forwards to the shared database by reference; the helper receives the project's
// directory along with them.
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

} // namespace

AppStateWiring wireAppState(const PlatformWiring& platform, const ProjectsWiring& projects)
{
    // Copied out so the lambdas below keep no reference to the projects wiring.
    UserSettingsManager* userSettings = projects.userSettings;
    const bool developmentMode = projects.developmentMode;

    ZelvoraAppState::Dependencies stateDeps;
    stateDeps.settings = platform.settings;
    stateDeps.notifications = platform.notifications;
    stateDeps.userSettings = [userSettings] { return userSettings; };
    stateDeps.projectsFolder = projects.folders;
    stateDeps.isDevelopmentMode = [developmentMode] { return developmentMode; };
    stateDeps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    stateDeps.alerts = platform.alerts.get();
    // Must come before ZelvoraAppState::shared() below, so the shared state is built with these
    // dependencies.
    ZelvoraAppState::configureShared(stateDeps);

    AppStateWiring wired;
    wired.state = &ZelvoraAppState::shared();
    ZelvoraApp::Environment& env = wired.environment;
    env.settings = platform.settings;
    env.currentVersion = QString::fromLatin1(build::kAppVersion);
    env.userSettings = [userSettings] { return userSettings; };
    env.appState = [] { return &ZelvoraAppState::shared(); };
    env.crashReporting = [] { return &CrashReportingService::shared(); };
    env.updateManager = [] { return &UpdateManager::shared(); };
    env.projectsFolder = projects.folders;
    // The getter is called on each use, so hasProjects reflects the current project list.
    const std::function<ProjectManager*()> projectManager = projects.projectManager;
    env.projects.hasProjects = [projectManager] { return !projectManager()->projects().isEmpty(); };
    env.projects.deleteAllProjects = [projectManager] { projectManager()->deleteAllProjects(); };
    // Calling shared() only for its side effect makes sure the database instance exists.
    env.transcriptStore.ensureCreated = [] { TranscriptDatabase::shared(); };
    env.transcriptStore.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    env.transcriptStore.validateDatabasePaths = [] { TranscriptDatabase::shared().validateDatabasePaths(); };
    env.transcriptStore.runDiagnostics = [](const QString& id, int track) { TranscriptDatabase::shared().runDiagnostics(id, track); };
    env.transcriptStore.runDatabaseTest = runDatabaseSelfTest;
    return wired;
}

} // namespace zelvora
