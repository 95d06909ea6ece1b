#pragma once

#include "settings_ui/AppSettingsView.h"
#include "wiring/SettingsWiring.h"

#include <memory>

namespace zelvora {

class ZelvoraAppState;
struct PlatformWiring;
struct ProjectsWiring;

// The settings window, the API-keys sheet and the developer tools over the shared services. The
// application state opens the settings window on these screens; the menus, the projects page and
// the settings screens open the sheet and the tools through `settings`.
struct SettingsWindowWiring {
    std::unique_ptr<const SettingsWiring> settings;
    std::unique_ptr<const AppSettingsView::Screens> screens;
};

SettingsWindowWiring wireSettingsWindow(const PlatformWiring& platform, const ProjectsWiring& projects, ZelvoraAppState& state);

} // namespace zelvora
