#pragma once

#include "projects/ProjectManager.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zelvora {

class ProjectDurationCache;

// The display record of one project on the projects page. Built once, never changed.
struct ProjectItem {
    QUuid id;          // the project record's id (changes with every load of the list)
    QString name;
    QString duration;  // "1h 02m 03s" style, or "—" when it cannot be given
    QString owner;     // always "Me"
    QString created;   // medium date, short time, in the user's locale
    ProjectManager::Project project;

    static const QString noDuration; // "—"

    // Takes the duration from the cache (which reads metadata.json, or probes the file once);
    // a video that is no longer there shows "—".
    static ProjectItem make(const ProjectManager::Project& project, ProjectDurationCache& durations);

    // Hours, minutes and seconds, zero units padded: 150 s gives "0h 02m 30s". None for a
    // length that is not positive and finite.
    static std::optional<QString> formatDuration(double seconds);
};

} // namespace zelvora
