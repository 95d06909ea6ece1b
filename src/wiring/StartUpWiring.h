#pragma once

#include "app/ZelvoraApp.h"

#include <memory>

namespace zelvora {

struct ProjectsWiring;

// The application on its services, through its whole start-up sequence (first launch or version
// change, crash reporting, updates) before any window exists, and then the project list the
// window shows.
std::unique_ptr<ZelvoraApp> wireStartUp(const ZelvoraApp::Environment& environment, const ProjectsWiring& projects);

} // namespace zelvora
