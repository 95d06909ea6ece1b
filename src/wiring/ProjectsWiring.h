#pragma once

#include "app/ShellHooks.h"

#include <functional>

namespace zelvora {

class ProjectDirectoryManager;
class ProjectManager;
class UserSettingsManager;

// The projects, settings and keys: the stored API keys loaded into memory, the settings store's
// folder choice linked both ways with the projects-root manager, the update settings passed on to
// the update manager, and the project list over the transcript store.
struct ProjectsWiring {
    UserSettingsManager* userSettings = nullptr;
    ProjectDirectoryManager* directories = nullptr;
    // The projects root as the shell, the application state and the settings screens use it.
    ProjectsFolderHooks folders;
    // The shared project list, reaching the transcript store and the transcript manager. It is
    // created on the first call, so its callers decide when it comes into being.
    std::function<ProjectManager*()> projectManager;
    bool developmentMode = false;
};

ProjectsWiring wireProjects();

// The settings store and the projects-root manager, each answering the other's questions about
// the custom projects folder.
void linkProjectsRoot(UserSettingsManager& userSettings, ProjectDirectoryManager& directories);
// What the shell and the settings screens call on the projects-root manager.
ProjectsFolderHooks projectsFolderHooks(ProjectDirectoryManager& directories);

} // namespace zelvora
