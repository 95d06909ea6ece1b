/*
 * Creates and initializes the application, then brings the project list into being.
 */
#include "wiring/StartUpWiring.h"

#include "wiring/ProjectsWiring.h"

namespace zelvora {

std::unique_ptr<ZelvoraApp> wireStartUp(const ZelvoraApp::Environment& environment, const ProjectsWiring& projects)
{
    auto app = std::make_unique<ZelvoraApp>(environment);
    app->initialize();
    // Runs after `initialize()`, so the project list is created only once start-up has finished.
    projects.projectManager();
    return app;
}

} // namespace zelvora
