#include "main_window/ProjectDeletion.h"

#include "platform/Log.h"

namespace zelvora {

ProjectDeletion::ProjectDeletion(ProjectManager& projects, TranscriptHooks hooks, QObject* parent)
    : QObject(parent)
    , m_projects(projects)
    , m_hooks(std::move(hooks))
{
    connect(&m_projects, &ProjectManager::deleteFinished, this, &ProjectDeletion::finished);
    connect(&m_projects, &ProjectManager::deleteAllFinished, this, &ProjectDeletion::allFinished);
}

void ProjectDeletion::deleteProject(const ProjectManager::Project& project)
{
    log(LogKind::Delete, QStringLiteral("Safe delete project: ") + project.name);
    if (m_hooks.resetDatabaseConnections)
        m_hooks.resetDatabaseConnections(project.name);
    if (m_hooks.deleteAllDatabaseFiles)
        m_hooks.deleteAllDatabaseFiles(project.name);
    if (m_hooks.resetCache)
        m_hooks.resetCache(project.name);
    m_projects.deleteProject(project);
}

void ProjectDeletion::deleteAllProjects()
{
    if (m_hooks.closeAllConnections)
        m_hooks.closeAllConnections();
    m_projects.deleteAllProjects();
}

} // namespace zelvora
