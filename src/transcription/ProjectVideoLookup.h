#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// Finds the source video of a project from the "metadata.json" in its folder: the file its
// bookmark leads to when that file is there, otherwise the stored "videoPath". Safe on any
// thread; reads the file afresh on every call.
class ProjectVideoLookup {
public:
    // The project's folder from its identifier (the folder's name under the projects root).
    using FolderResolver = std::function<QString(const QString& projectID)>;
    // The path a stored bookmark (base64 text) leads to, or none.
    using BookmarkResolver = std::function<std::optional<QString>(const QString& bookmarkText)>;

    explicit ProjectVideoLookup(FolderResolver folders, BookmarkResolver bookmarks = {});

    // None when the identifier is not a usable folder name, or the metadata cannot be read or
    // names no video.
    std::optional<QString> operator()(const QString& projectID) const;

private:
    FolderResolver m_folders;
    BookmarkResolver m_bookmarks;
};

} // namespace zelvora
