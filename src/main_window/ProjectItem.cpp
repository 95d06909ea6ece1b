/*
 * Turns a project record into the text of its row on the projects page. The duration column is
 * taken from the duration cache at the time of the call: an ellipsis while the cache is still
 * looking it up, the formatted length once known, and a dash when there is none.
 */
#include "main_window/ProjectItem.h"

#include "main_window/ProjectDurationCache.h"
#include "platform/DateText.h"

#include <QLocale>

#include <cmath>

namespace zelvora {

const QString ProjectItem::noDuration = QString(QChar(0x2014));
const QString ProjectItem::pendingDuration = QString(QChar(0x2026));

std::optional<QString> ProjectItem::formatDuration(double seconds)
{
    // The upper bound keeps llround and the qint64 arithmetic in range. A value such as 0.4 passes
    // this check but rounds to 0 and prints as "0h 00m 00s".
    if (!std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
        return std::nullopt;
    // Example: 3723.4 rounds to 3723, which gives 1 hour, (3723 % 3600) / 60 = 2 minutes and 3
    // seconds, so "1h 02m 03s"; the hours are never padded.
    const qint64 total = static_cast<qint64>(std::llround(seconds));
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    return QStringLiteral("%1h %2m %3s").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(secs, 2, 10, QLatin1Char('0'));
}

QString ProjectItem::durationText(const ProjectManager::Project& project, ProjectDurationCache& durations)
{
    const ProjectDurationCache::Answer answer = durations.durationFor(project);
    // The call above has queued a lookup, so the row shows the pending mark until durationFound
    // arrives.
    if (!answer.known)
        return pendingDuration;
    const std::optional<QString> text = answer.seconds ? formatDuration(*answer.seconds) : std::nullopt;
    return text.value_or(noDuration);
}

ProjectItem ProjectItem::make(const ProjectManager::Project& project, ProjectDurationCache& durations)
{
    ProjectItem item;
    item.id = project.id;
    item.name = project.name;
    item.owner = QStringLiteral("Me");
    item.duration = durationText(project, durations);
    item.created = DateText::mediumDateShortTime(project.createdAt);
    item.project = project;
    return item;
}

} // namespace zelvora
