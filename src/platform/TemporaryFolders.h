#pragma once

#include <QString>
#include <QStringList>

namespace zelvora {

// The application's temporary folders: each is named after the process that made it
// (`Zelvora-<pid>-XXXXXX` in the system's temporary folder), so that a start can tell the
// folders left by a process that is gone (killed, crashed) from those of one still running.
class TemporaryFolders {
public:
    // The template for QTemporaryDir: the system's temporary folder, "Zelvora-", this process's id,
    // "-XXXXXX".
    static QString folderTemplate();
    // Removes the folders of this form in `temporaryRoot` (the system's temporary folder when
    // empty) that belong to this user and whose process is gone; answers their paths. Folders of
    // a running process, of another user, links and anything else stay.
    static QStringList removeLeftovers(const QString& temporaryRoot = {});
};

} // namespace zelvora
