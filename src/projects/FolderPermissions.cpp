/*
 * Adds owner read, write and search bits to a folder's mode with chmod, keeping every other bit,
 * and reports errors as text.
 */
#include "projects/FolderPermissions.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zelvora {

bool FolderPermissions::addOwnerAccess(const QString& folder, QString* error)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    // lstat does not follow links, so a symlink is rejected as "not a folder" even when it points
    // to one.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        if (error)
            *error = QStringLiteral("\"%1\" is not a folder.").arg(folder);
        return false;
    }
    // The special bits (setuid, setgid, sticky) are kept along with the permissions, so for
    // example 0555 becomes 0755 and 01700 is left alone.
    const mode_t current = info.st_mode & 07777;
    const mode_t wanted = current | S_IRWXU;
    if (wanted == current)
        return true;
    if (::chmod(path.constData(), wanted) != 0) {
        if (error)
            *error = QStringLiteral("Could not change the permissions of \"%1\": %2")
                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

} // namespace zelvora
