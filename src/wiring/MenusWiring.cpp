/*
 * Fills a MenuCommandTargets struct with closures over the shared services, the settings screens
 * and the open workspace. It then builds MenuCommands from that struct and installs them on the
 * main window's menu bar. The new-window command needs the very commands object built from these
 * targets, so it reads that object through a shared cell filled right after construction.
 */
#include "wiring/MenusWiring.h"

#include "app/MainWindow.h"
#include "app/UpdateManager.h"
#include "key_moments/QuoteMatchingMenuTargets.h"
#include "platform/BuildConfig.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "projects/UserSettingsManager.h"
#include "queue/QueueService.h"
#include "wiring/AppStateWiring.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsWiring.h"
#include "wiring/SettingsWindowWiring.h"
#include "wiring/WorkspaceWiring.h"

namespace zelvora {

std::unique_ptr<MenuCommands> wireMenus(const PlatformWiring& platform, const ProjectsWiring& projects,
                                        const AppStateWiring& appState, QueueService& jobQueue, ZelvoraApp& app,
                                        const SettingsWindowWiring& settingsWindow, const WorkspaceWiring& workspace,
                                        MainWindow& window)
{
    UserSettingsManager* userSettings = projects.userSettings;
    QueueService* queue = &jobQueue;
    const SettingsWiring* settings = settingsWindow.settings.get();

    MenuCommandTargets targets;
    // Returns removeNow's result to the menu command.
    targets.deleteAssemblyAIKey = [] { return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).removeNow(); };
    targets.effectiveProjectDirectory = [userSettings] { return userSettings->getEffectiveProjectDirectory(); };
    // Both come from the application-state environment, so the menu acts on the same project list
    // as the rest of the application.
    targets.hasProjects = appState.environment.projects.hasProjects;
    targets.deleteAllProjects = appState.environment.projects.deleteAllProjects;
    targets.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    targets.helpUrl = QUrl(QString::fromLatin1(build::kHelpUrl));
    targets.addTestJob = [queue](bool persistent) { queue->addTestJob(persistent); };
    // Adds the quote-matching targets to the same struct before it is handed to the commands.
    QuoteMatchingMenuTargets::fill(targets);
    // The refresh command acts on the track the open workspace shows for that project.
    targets.currentAudioTrack = workspace.currentAudioTrack;
    targets.openAPIKeys = [settings](QWidget* parent) { settings->openAPIKeys(parent); };
    targets.openDiagnostics = [settings](QWidget* parent) { settings->openDiagnostics(parent); };
    targets.openIntegrationTester = [settings](QWidget* parent) { settings->openIntegrationTester(parent); };
    // Development mode keeps the standard command that opens another main window, with these commands.
    auto commandsOfWindows = std::make_shared<MenuCommands*>(nullptr);
    MainWindow* mainWindow = &window;
    targets.openNewWindow = [mainWindow, commandsOfWindows] {
        if (*commandsOfWindows)
            mainWindow->openAnotherWindow(**commandsOfWindows);
    };
    auto commands = std::make_unique<MenuCommands>(app, *appState.state, *platform.settings, *platform.alerts,
                                                   *platform.notifications, targets, projects.developmentMode);
    *commandsOfWindows = commands.get();
    // Installed after the cell is set, so a new-window command from these menus always finds the
    // commands.
    window.installMenus(*commands);
    return commands;
}

} // namespace zelvora
