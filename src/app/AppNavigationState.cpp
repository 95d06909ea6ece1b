/*
 * Compares navigation states by case and project id only, and turns a state into text for log
 * lines.
 */
#include "app/AppNavigationState.h"

namespace zelvora {

bool AppNavigationState::operator==(const AppNavigationState& other) const
{
    if (m_kind != other.m_kind)
        return false;
    // The projects list carries no project, so any payload is ignored.
    if (m_kind == Kind::projectsList)
        return true;
    if (!m_project && !other.m_project)
        return true;
    if (!m_project || !other.m_project)
        return false;
    // Only ids count: two copies of one project with different names are equal.
    return m_project->id == other.m_project->id;
}

QString AppNavigationState::description() const
{
    switch (m_kind) {
    case Kind::videoPlayer:
        return QStringLiteral("videoPlayer(%1)").arg(m_project ? m_project->name : QStringLiteral("nil"));
    case Kind::transcriptionTest:
        return QStringLiteral("transcriptionTest(%1)").arg(m_project ? m_project->name : QStringLiteral("nil"));
    case Kind::projectsList:
        // Breaks out so the projects list shares the fallback return.
        break;
    }
    return QStringLiteral("projectsList");
}

QString navigationStateDescription(const AppNavigationState& state)
{
    return state.description();
}

} // namespace zelvora
