#include "main_window/ProjectDeletion.h"

#include "platform/Log.h"
#include "platform/WaitingWork.h"

namespace zelvora {

ProjectDeletion::ProjectDeletion(ProjectManager& projects, TranscriptHooks hooks, QObject* parent)
    : QObject(parent)
    , m_projects(projects)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.runInBackground)
        m_hooks.runInBackground = [](std::function<void()> work) { runWaitingWork(std::move(work)); };
    connect(&m_projects, &ProjectManager::deleteFinished, this, &ProjectDeletion::finished);
    connect(&m_projects, &ProjectManager::deleteAllFinished, this, &ProjectDeletion::allFinished);
}

void ProjectDeletion::deleteProject(const ProjectManager::Project& project)
{
    log(LogKind::Delete, QStringLiteral("Safe delete project: ") + project.name);
    // Each hook waits for the database's queue, which may be busy with a long save: they run on a
    // worker, and the folder goes (from the GUI thread, as every other request to the project
    // manager) once they are done.
    ProjectManager* projects = &m_projects;
    m_hooks.runInBackground([hooks = m_hooks, projects, project] {
        if (hooks.resetDatabaseConnections)
            hooks.resetDatabaseConnections(project.name);
        if (hooks.deleteAllDatabaseFiles)
            hooks.deleteAllDatabaseFiles(project.name);
        if (hooks.resetCache)
            hooks.resetCache(project.name);
        QMetaObject::invokeMethod(projects, [projects, project] { projects->deleteProject(project); }, Qt::QueuedConnection);
    });
}

void ProjectDeletion::deleteAllProjects()
{
    if (m_hooks.closeAllConnections)
        m_hooks.closeAllConnections();
    m_projects.deleteAllProjects();
}

} // namespace zelvora
