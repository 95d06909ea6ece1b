#pragma once

#include "app/ZelvoraApp.h"

namespace zelvora {

class ZelvoraAppState;
struct PlatformWiring;
struct ProjectsWiring;

// The application state over the projects root and the transcript store, and the services the
// application works with from its start-up on.
struct AppStateWiring {
    ZelvoraAppState* state = nullptr;
    ZelvoraApp::Environment environment;
};

AppStateWiring wireAppState(const PlatformWiring& platform, const ProjectsWiring& projects);

} // namespace zelvora
