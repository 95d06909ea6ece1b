/*
 * Names this process's temporary folders after its id and, at a start, removes those whose process
 * has ended: removeLeftovers takes the entries of the temporary root that match folderTemplate's
 * form, keeps only real folders of the current user, and deletes each whose recorded id belongs to
 * no running process.
 */
#include "platform/TemporaryFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <limits>

#include <sys/types.h>
#include <unistd.h>

namespace zelvora {

namespace {

const QString kPrefix = QStringLiteral("Zelvora-");

bool processIsGone(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 only checks that the process exists; only ESRCH counts as gone, so a process of
    // another user (EPERM), or an id that pid_t cannot hold, keeps its folder.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

QString TemporaryFolders::folderTemplate()
{
    return QDir(QDir::tempPath()).filePath(kPrefix + QString::number(QCoreApplication::applicationPid()) + QStringLiteral("-XXXXXX"));
}

QStringList TemporaryFolders::removeLeftovers(const QString& temporaryRoot)
{
    static const QRegularExpression pattern(QStringLiteral("^Zelvora-([0-9]{1,10})-[A-Za-z0-9]{6}$"));
    const QDir root(temporaryRoot.isEmpty() ? QDir::tempPath() : temporaryRoot);
    const qint64 self = QCoreApplication::applicationPid();
    const uint user = uint(::getuid());
    QStringList removed;
    const QFileInfoList entries = root.entryInfoList({kPrefix + QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        const QRegularExpressionMatch match = pattern.match(entry.fileName());
        if (!match.hasMatch() || entry.isSymLink() || entry.ownerId() != user)
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        // This process's own folders always stay; a folder whose removal fails is not reported.
        if (pid == self || !processIsGone(pid))
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            removed << entry.absoluteFilePath();
    }
    return removed;
}

} // namespace zelvora
