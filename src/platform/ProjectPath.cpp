/*
 * Checks that a project id is one plain path component, and joins ids and listing names to folders
 * as text. When a check fails it returns an empty string instead of a path.
 */
#include "platform/ProjectPath.h"

namespace zelvora {

namespace {

// `parent` + "/" + `name` as text: QDir::filePath would hand back a name that begins with ":"
// unchanged, as an absolute (resource) path.
QString joined(const QString& parent, const QString& name)
{
    if (parent.endsWith(QLatin1Char('/')))
        return parent + name;
    return parent + QLatin1Char('/') + name;
}

} // namespace

// The checks run in order and the first match gives the message: ".." is caught as a reserved
// name, while ".git" is caught by the leading-dot check.
QString ProjectPath::componentProblem(const QString& component)
{
    if (component.isEmpty())
        return QStringLiteral("A project name cannot be empty.");
    if (component == QLatin1String(".") || component == QLatin1String(".."))
        return QStringLiteral("\"%1\" cannot be used as a project name.").arg(component);
    if (component.contains(QLatin1Char('/')))
        return QStringLiteral("A project name cannot contain \"/\".");
    if (component.contains(QChar(u'\0')))
        return QStringLiteral("A project name cannot contain a NUL character.");
    if (component.startsWith(QLatin1Char('.')))
        return QStringLiteral("A project name cannot begin with \".\".");
    if (component.startsWith(QLatin1Char(':')))
        return QStringLiteral("A project name cannot begin with \":\".");
    return {};
}

QString ProjectPath::folder(const QString& root, const QString& projectId)
{
    // A bad id and an empty root both give an empty string, which callers must check for.
    if (root.isEmpty() || !isSafeComponent(projectId))
        return {};
    return joined(root, projectId);
}

QString ProjectPath::entry(const QString& folder, const QString& entryName)
{
    // Looser than componentProblem: hidden names and a leading ":" are allowed, because joined
    // keeps them as plain text.
    if (folder.isEmpty() || entryName.isEmpty() || entryName == QLatin1String(".") || entryName == QLatin1String("..")
        || entryName.contains(QLatin1Char('/')) || entryName.contains(QChar(u'\0')))
        return {};
    return joined(folder, entryName);
}

} // namespace zelvora
