#pragma once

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
    // The main window's workspace page for a project (by folder name) on these hooks.
    static QWidget* makeWorkspace(const QString& projectFolderName, QWidget* parent);
};

} // namespace zelvora
