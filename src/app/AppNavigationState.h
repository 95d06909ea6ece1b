#pragma once

#include "projects/ProjectManager.h"

#include <QString>

#include <optional>

namespace zelvora {

// Where the main window stands: the projects page, a project's video workspace, or the
// transcription test console (development mode). Holds its own copy of the project record.
class AppNavigationState {
public:
    enum class Kind { videoPlayer, transcriptionTest, projectsList };
    using Project = ProjectManager::Project;

    AppNavigationState() = default; // projectsList

    static AppNavigationState projectsList() { return AppNavigationState(); }
    static AppNavigationState videoPlayer(std::optional<Project> project)
    {
        return AppNavigationState(Kind::videoPlayer, std::move(project));
    }
    static AppNavigationState transcriptionTest(std::optional<Project> project)
    {
        return AppNavigationState(Kind::transcriptionTest, std::move(project));
    }

    Kind kind() const { return m_kind; }
    const std::optional<Project>& project() const { return m_project; }

    // Same case and, with a payload, the same project id (or both without a project).
    bool operator==(const AppNavigationState& other) const;
    bool operator!=(const AppNavigationState& other) const { return !(*this == other); }

    // "videoPlayer(<name>)", "transcriptionTest(<name or nil>)" or "projectsList".
    QString description() const;

private:
    AppNavigationState(Kind kind, std::optional<Project> project)
        : m_kind(kind)
        , m_project(std::move(project))
    {
    }

    Kind m_kind = Kind::projectsList;
    std::optional<Project> m_project;
};

// The text of a navigation state for log lines.
QString navigationStateDescription(const AppNavigationState& state);

} // namespace zelvora
