/*
 * Derives and checks project names. Validation defers to ProjectPath's component rules, and
 * baseNameForVideo falls back to the default name whenever its result fails that check.
 */
#include "projects/ProjectNames.h"

#include "platform/ProjectPath.h"

namespace zelvora {

QString ProjectNames::defaultProjectName()
{
    return QStringLiteral("Untitled Project");
}

QString ProjectNames::validationError(const QString& name)
{
    return ProjectPath::componentProblem(name);
}

QString ProjectNames::baseNameForVideo(const QString& fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();
    QString base = fileName;
    if (!extension.isEmpty())
        base.replace(extension, QString(), Qt::CaseSensitive);
    qsizetype start = 0;
    qsizetype end = base.size();
    while (start < end && base.at(start) == QLatin1Char('.'))
        ++start;
    while (end > start && base.at(end - 1) == QLatin1Char('.'))
        --end;
    base = base.mid(start, end - start);
    return isSafe(base) ? base : defaultProjectName();
}

QString ProjectNames::numberedName(const QString& baseName, int counter)
{
    if (counter <= 0)
        return baseName;
    return QStringLiteral("%1 (%2)").arg(baseName).arg(counter);
}

} // namespace zelvora
