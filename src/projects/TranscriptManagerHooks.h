#pragma once

#include <QString>

#include <functional>

namespace zelvora {

// The transcript manager's part in a project rename. It lives in a later layer, so the
// composition root fills these in; an empty hook is skipped (and logged).
struct TranscriptManagerHooks {
    // Forgets the cached transcript state of a project and closes its database connections.
    // Called before the project's folder moves.
    std::function<void(const QString& projectId)> resetDatabaseConnections;

    // Moves a project's transcript state from its old id to its new one after the folder moved.
    // False means "done with potential issues"; the rename counts as done.
    std::function<bool(const QString& oldProjectId, const QString& newProjectId)> updateProjectID;
};

} // namespace zelvora
