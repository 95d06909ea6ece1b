/*
 * Resolves a project identifier to its source video path. It rejects unsafe identifiers, asks the
 * folder resolver for the project's folder, and reads its metadata. A bookmark that leads to an
 * existing file takes precedence over the stored videoPath.
 */
#include "transcription/ProjectVideoLookup.h"

#include "platform/Log.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectNames.h"

#include <QFileInfo>
#include <QJsonObject>

namespace zelvora {

ProjectVideoLookup::ProjectVideoLookup(FolderResolver folders, BookmarkResolver bookmarks)
    : m_folders(std::move(folders))
    , m_bookmarks(std::move(bookmarks))
{
}

std::optional<QString> ProjectVideoLookup::operator()(const QString& projectID) const
{
    // The identifier is checked before it reaches the folder resolver, and a lookup built without
    // a resolver always yields none.
    if (!ProjectNames::isSafe(projectID) || !m_folders)
        return std::nullopt;
    const QString folder = m_folders(projectID);
    if (folder.isEmpty())
        return std::nullopt;
    QString error;
    const std::optional<QJsonObject> metadata = ProjectMetadata::read(ProjectMetadata::pathInFolder(folder), &error);
    if (!metadata) {
        logLine(QStringLiteral("🔄 [QUEUE] ⚠️ Cannot read the metadata of project %1: %2").arg(projectID, error));
        return std::nullopt;
    }
    const QJsonValue bookmark = metadata->value(ProjectMetadata::bookmarkDataKey);
    // A bookmark that is not a string, cannot be resolved, or leads to something that is not a
    // file falls through to the stored path.
    if (bookmark.isString() && m_bookmarks) {
        if (const std::optional<QString> resolved = m_bookmarks(bookmark.toString()); resolved && QFileInfo(*resolved).isFile())
            return resolved;
    }
    const QJsonValue videoPath = metadata->value(ProjectMetadata::videoPathKey);
    if (!videoPath.isString() || videoPath.toString().isEmpty())
        return std::nullopt;
    // The stored path is returned without checking that the file still exists.
    return videoPath.toString();
}

} // namespace zelvora
