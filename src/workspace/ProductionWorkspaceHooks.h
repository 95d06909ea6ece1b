#pragma once

#include "projects/ProjectManager.h"
#include "workspace/WorkspaceHooks.h"

namespace zelvora {

// The workspace's hooks on the application's shared services: projects by folder name, the
// transcription view models with their production dependencies, the assistant chat, the app
// state's current project and navigation, alerts on `window`, and the track bookmarks in the
// settings store; the key-moments pane and the transcription-method panel with its model-download
// sheets.
class ProductionWorkspaceHooks {
public:
    static WorkspaceHooks make(QWidget* window);
    // The main window's workspace page for the project record that was opened, on these hooks.
    // The record is used as it is: a reload of the project list may still be on its way.
    static QWidget* makeWorkspace(const ProjectManager::Project& project, QWidget* parent);
};

} // namespace zelvora
