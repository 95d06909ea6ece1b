#pragma once

#include "projects/ProjectManager.h"

#include <functional>
#include <optional>

class QWidget;

namespace zelvora {

// A project's workspace as the main window opens it: the player over the transcript, key-moments
// and assistant tabs, on the shared services. The workspace open now answers which audio track it
// shows, which is the track the quote-matching refresh acts on.
struct WorkspaceWiring {
    std::function<QWidget*(const ProjectManager::Project& project, QWidget* parent)> makeWorkspace;
    // The track the open workspace shows for the project (by folder name); none when another
    // project or no workspace is open.
    std::function<std::optional<int>(const QString& projectId)> currentAudioTrack;
};

WorkspaceWiring wireWorkspace();

} // namespace zelvora
