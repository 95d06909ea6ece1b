/*
 * Builds the workspace page factory and remembers the last workspace it made. This lets callers
 * ask for the audio track selected there for a given project.
 */
#include "wiring/WorkspaceWiring.h"

#include "workspace/ProductionWorkspaceHooks.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptPanelView.h"

#include <QPointer>

#include <memory>

namespace zelvora {

WorkspaceWiring wireWorkspace()
{
    // Shared by both lambdas; the guarded pointer clears itself when the workspace is destroyed.
    auto openWorkspace = std::make_shared<QPointer<ProjectWorkspaceView>>();
    WorkspaceWiring wired;
    wired.makeWorkspace = [openWorkspace](const ProjectManager::Project& project, QWidget* parent) -> QWidget* {
        QWidget* page = ProductionWorkspaceHooks::makeWorkspace(project, parent);
        *openWorkspace = qobject_cast<ProjectWorkspaceView*>(page);
        return page;
    };
    wired.currentAudioTrack = [openWorkspace](const QString& projectId) -> std::optional<int> {
        const QPointer<ProjectWorkspaceView>& open = *openWorkspace;
        // `nullopt` when no workspace is open, when it shows another project's folder, or when it
        // has no panel.
        if (!open || open->projectFolderName() != projectId || !open->panel())
            return std::nullopt;
        return open->panel()->currentTrackIndex();
    };
    return wired;
}

} // namespace zelvora
