#pragma once

#include "workspace/WorkspaceHooks.h"

namespace zelvora {

// The workspace's hooks on the application's shared services: projects by folder name, the
// transcription view models with their production dependencies, the assistant chat, the app
// state's current project and navigation, alerts on `window`, and the track bookmarks in the
// settings store. The key-moments tab and the method list are left for their own panes to set.
class ProductionWorkspaceHooks {
public:
    static WorkspaceHooks make(QWidget* window);
};

} // namespace zelvora
