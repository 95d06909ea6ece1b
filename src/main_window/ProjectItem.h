#pragma once

#include "projects/ProjectManager.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zelvora {

class ProjectDurationCache;

// The display record of one project on the projects page. Built once; only its duration is
// filled in later, when the video's length has been looked up.
struct ProjectItem {
    QUuid id;          // the project record's id (changes with every load of the list)
    QString name;
    QString duration;  // "1h 02m 03s" style, "—" when it cannot be given, "…" while it is looked up
    QString owner;     // always "Me"
    QString created;   // medium date, short time, in the user's locale
    ProjectManager::Project project;

    static const QString noDuration;      // "—"
    static const QString pendingDuration; // "…"

    // Takes the duration from the cache (which looks it up in the background when it does not
    // know it yet); a video that is no longer there shows "—".
    static ProjectItem make(const ProjectManager::Project& project, ProjectDurationCache& durations);
    // The duration column's text for a project, as the cache knows it now.
    static QString durationText(const ProjectManager::Project& project, ProjectDurationCache& durations);

    // Hours, minutes and seconds, zero units padded: 150 s gives "0h 02m 30s". None for a
    // length that is not positive and finite.
    static std::optional<QString> formatDuration(double seconds);
};

} // namespace zelvora
