#pragma once

#include "app/MenuCommands.h"

#include <memory>

namespace zelvora {

class MainWindow;
class QueueService;
class ZelvoraApp;
struct AppStateWiring;
struct PlatformWiring;
struct ProjectsWiring;
struct SettingsWindowWiring;
struct WorkspaceWiring;

// The application's commands on the main window's menu bar: the settings, the API keys, updates,
// help and, in development mode, the debugging and database tools, the test jobs, quote matching
// on the track the open workspace shows, and another main window with the same commands.
std::unique_ptr<MenuCommands> wireMenus(const PlatformWiring& platform, const ProjectsWiring& projects,
                                        const AppStateWiring& appState, QueueService& jobQueue, ZelvoraApp& app,
                                        const SettingsWindowWiring& settingsWindow, const WorkspaceWiring& workspace,
                                        MainWindow& window);

} // namespace zelvora
