#pragma once

#include "app/MainWindow.h"
#include "main_window/ProjectDeletion.h"
#include "main_window/ProjectDurationCache.h"

#include <memory>

namespace zelvora {

class ZelvoraApp;
class ZelvoraAppState;
struct PlatformWiring;
struct ProjectsWiring;
struct SettingsWindowWiring;
struct WorkspaceWiring;

// The main window: its sheets (the AssemblyAI key, crash-reporting consent) and its content, the
// projects page and a project's workspace routed by the application state under the toolbar, with
// the feedback form, the model sheet and development mode's transcription test console. Every
// deletion (row, toolbar, missing-video dialog) goes through `deletion`, which closes the project's
// connections and clears its caches first. The alert presenter shows its alerts over this window.
struct MainWindowWiring {
    std::unique_ptr<ProjectDeletion> deletion;
    std::unique_ptr<ProjectDurationCache> durations;
    std::unique_ptr<MainWindow> window; // goes first: its pages use the two above
};

MainWindowWiring wireMainWindow(const PlatformWiring& platform, const ProjectsWiring& projects, ZelvoraAppState& state,
                                ZelvoraApp& app, const SettingsWindowWiring& settingsWindow, const WorkspaceWiring& workspace);

} // namespace zelvora
