#pragma once

#include "projects/ProjectManager.h"

#include <QObject>
#include <QString>

#include <functional>

namespace zelvora {

// The one way a project is deleted, whether from its row, the toolbar or the missing-video
// dialog: its database connections are closed, its database files removed and its transcript
// caches cleared before the project manager removes the folder. Those steps wait for the
// database's queue, so they run on a worker, never on the GUI thread. `finished` tells whether
// the folder really went; nothing says "deleted" before that.
class ProjectDeletion : public QObject {
    Q_OBJECT
public:
    struct TranscriptHooks {
        std::function<void(const QString& projectName)> resetDatabaseConnections;
        std::function<bool(const QString& projectName)> deleteAllDatabaseFiles;
        // Must clear the caches even when they were cleared a moment ago.
        std::function<void(const QString& projectName)> resetCache;
        std::function<void()> closeAllConnections;
        // Where the hooks of a deletion run, in order (the pool for waiting work when empty).
        std::function<void(std::function<void()>)> runInBackground;
    };

    ProjectDeletion(ProjectManager& projects, TranscriptHooks hooks, QObject* parent = nullptr);

    // Returns at once. The hooks run on a worker, then the project manager removes the folder;
    // `finished` follows once it has answered.
    void deleteProject(const ProjectManager::Project& project);
    // Closes every connection, then removes every project folder; `allFinished` follows.
    void deleteAllProjects();

    ProjectManager& projects() const { return m_projects; }

signals:
    void finished(const QString& name, bool succeeded);
    void allFinished(bool succeeded);

private:
    ProjectManager& m_projects;
    TranscriptHooks m_hooks;
};

} // namespace zelvora
