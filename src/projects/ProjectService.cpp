/*
 * Performs the project folder operations: creating the projects root, renaming folders, patching
 * metadata.json, setting malformed metadata aside and deleting folders. Each folder operation
 * except ensureProjectsDirectory runs its body inside m_fileQueue.sync. The private helpers
 * closeConnections, removeDatabaseFiles and removeFolder are called only from inside those bodies.
 * Deletion keeps a fixed order: close the project's store connections, remove its database files,
 * pause through the clock, then remove the folder. Metadata parsing and writing are delegated to
 * ProjectMetadata.
 */
#include "projects/ProjectService.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectsInternal.h"
#include "projects/TranscriptStoreAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace zelvora {

namespace {

// Paths in log lines are shown as file URLs.
QString urlText(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Creates the folder with the given mode (the umask still applies), parents with the default.
bool makeFolder(const QString& path, mode_t mode, QString* error)
{
    // mkpath makes the parents with its default mode; only the last component gets mode, so 0755
    // applies to that folder alone.
    const QString clean = QDir::cleanPath(path);
    const QString parent = QFileInfo(clean).path();
    if (!QDir().mkpath(parent)) {
        setError(error, QStringLiteral("Could not create the folder \"%1\".").arg(parent));
        return false;
    }
    if (::mkdir(QFile::encodeName(clean).constData(), mode) == 0)
        return true;
    const int code = errno;
    // EEXIST is accepted only when a directory is there; a plain file at that path is a failure.
    if (code == EEXIST && QFileInfo(clean).isDir())
        return true;
    setError(error, QStringLiteral("Could not create the folder \"%1\": %2").arg(clean, systemError(code)));
    return false;
}

} // namespace

ProjectService& ProjectService::shared()
{
    // Built on first use with the shared directory manager, no store and the system clock. Its
    // constructor creates the projects root.
    static ProjectService instance(ProjectDirectoryManager::shared());
    return instance;
}

ProjectService::ProjectService(ProjectDirectoryManager& directoryManager, TranscriptStoreAccess* store,
                               std::shared_ptr<Clock> clock)
    : m_directoryManager(directoryManager)
    , m_store(store)
    , m_clock(clock ? std::move(clock) : Clock::system())
{
    // Runs on the constructing thread, not on m_fileQueue.
    ensureProjectsDirectory();
}

ProjectService::~ProjectService() = default;

void ProjectService::ensureProjectsDirectory()
{
    const QString root = m_directoryManager.getProjectsDirectory();
    // Any existing entry, even a plain file, counts as present; it is only logged.
    if (QFileInfo::exists(root)) {
        debug(QStringLiteral("✅ [PROJECT-SERVICE] Projects directory exists at: ") + root);
        return;
    }
    QString error;
    if (QDir().mkpath(root))
        debug(QStringLiteral("✅ [PROJECT-SERVICE] Created projects directory at: ") + root);
    else
        debug(QStringLiteral("❌ [PROJECT-SERVICE] Failed to create projects directory: ")
              + QStringLiteral("Could not create the folder \"%1\".").arg(root));
}

bool ProjectService::createProjectDirectoryIfNeeded(QString* error)
{
    return m_fileQueue.sync([&] {
        // As in ensureProjectsDirectory, an existing entry of any kind counts as done.
        if (QFileInfo::exists(m_directoryManager.getProjectsDirectory()))
            return true;
        const QString root = m_directoryManager.getProjectsDirectory();
        QString failure;
        if (makeFolder(root, 0755, &failure))
            return true;
        debug(QStringLiteral("❌ [FILE-SERVICE] Error creating project directory: ") + failure);
        setError(error, failure);
        return false;
    });
}

bool ProjectService::moveProjectFolder(const QString& from, const QString& to, QString* error)
{
    return m_fileQueue.sync([&] {
        const QByteArray source = QFile::encodeName(from);
        const QByteArray destination = QFile::encodeName(to);
        QString failure;
        // A dangling symlink still counts as a source, since a rename moves the link itself.
        if (!QFileInfo(from).exists() && !QFileInfo(from).isSymLink()) {
            failure = QStringLiteral("The folder \"%1\" does not exist.").arg(from);
        } else if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0) {
            return true;
        } else if (errno == EINVAL || errno == ENOSYS) {
            // The file system cannot refuse replacement itself: check first.
            if (QFileInfo::exists(to) || QFileInfo(to).isSymLink())
                failure = QStringLiteral("\"%1\" already exists.").arg(to);
            else if (std::rename(source.constData(), destination.constData()) == 0)
                return true;
            else
                failure = systemError(errno);
        } else if (errno == EEXIST) {
            failure = QStringLiteral("\"%1\" already exists.").arg(to);
        } else {
            failure = systemError(errno);
        }
        debug(QStringLiteral("❌ [FILE-SERVICE] Error moving folder from ") + urlText(from) + QStringLiteral(" to ")
              + urlText(to) + QStringLiteral(": ") + failure);
        setError(error, failure);
        return false;
    });
}

bool ProjectService::updateProjectMetadata(const QString& metadataPath, const QString& newName, QString* error)
{
    return m_fileQueue.sync([&] {
        QString failure;
        QJsonObject changes;
        // Only projectName changes. update runs with its default Refuse policy, so a malformed
        // file makes this fail instead of being replaced.
        changes.insert(ProjectMetadata::projectNameKey, newName);
        if (ProjectMetadata::update(metadataPath, changes, &failure))
            return true;
        debug(QStringLiteral("❌ [FILE-SERVICE] Error updating metadata at ") + urlText(metadataPath)
              + QStringLiteral(": ") + failure);
        setError(error, failure);
        return false;
    });
}

std::optional<QString> ProjectService::setAsideMalformedMetadata(const QString& metadataPath, QString* error)
{
    // The return type is spelled out because the lambda returns both nullopt and setAside's
    // optional.
    return m_fileQueue.sync([&]() -> std::optional<QString> {
        // Read again on the queue: another load may have set it aside already, or the file changed.
        QString readError;
        ProjectMetadata::ReadFailure failure = ProjectMetadata::ReadFailure::None;
        // A file that parses now is not moved, and the call returns none with a message.
        if (ProjectMetadata::read(metadataPath, &readError, &failure)) {
            setError(error, QStringLiteral("%1 can be read now.").arg(metadataPath));
            return std::nullopt;
        }
        if (failure != ProjectMetadata::ReadFailure::Malformed) {
            setError(error, readError);
            return std::nullopt;
        }
        QString asideError;
        const std::optional<QString> aside = ProjectMetadata::setAside(metadataPath, &asideError);
        if (aside)
            debug(QStringLiteral("⚠️ [FILE-SERVICE] Set unreadable metadata aside: ") + urlText(metadataPath)
                  + QStringLiteral(" → ") + urlText(*aside));
        else
            setError(error, asideError);
        return aside;
    });
}

void ProjectService::closeConnections(const QString& projectName)
{
    // The pointer is loaded once, so this call uses one store even if setTranscriptStore changes
    // it meanwhile. A null store only logs.
    if (TranscriptStoreAccess* store = m_store.load())
        store->resetConnections(projectName);
    else
        debug(QStringLiteral("ℹ️ [FILE-SERVICE] No transcript store attached; no connections to close for ") + projectName);
}

void ProjectService::removeDatabaseFiles(const QString& folder)
{
    // The -wal and -shm companions go before the database file itself. Each one is tried on its
    // own, and a failure is only logged, so it never stops the folder's deletion.
    const QString database = QDir(folder).filePath(QStringLiteral("transcripts.db"));
    struct Companion {
        QString path;
        const char* removed;
        const char* failed;
    };
    const Companion files[] = {
        {database + QStringLiteral("-wal"), "✅ [FILE-SERVICE] Removed WAL file: ", "⚠️ [FILE-SERVICE] Failed to remove WAL file: "},
        {database + QStringLiteral("-shm"), "✅ [FILE-SERVICE] Removed SHM file: ", "⚠️ [FILE-SERVICE] Failed to remove SHM file: "},
        {database, "✅ [FILE-SERVICE] Removed DB file: ", "⚠️ [FILE-SERVICE] Failed to remove DB file: "},
    };
    for (const Companion& file : files) {
        // exists is false for a dangling symlink, so isSymLink keeps such links in the removal.
        if (!QFileInfo::exists(file.path) && !QFileInfo(file.path).isSymLink())
            continue;
        QFile handle(file.path);
        if (handle.remove())
            debug(QString::fromUtf8(file.removed) + file.path);
        else
            debug(QString::fromUtf8(file.failed) + handle.errorString());
    }
}

bool ProjectService::removeFolder(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    bool removed;
    if (info.isSymLink())
        removed = QFile::remove(folder); // the link only, never what it points at
    else
        removed = QDir(folder).removeRecursively();
    if (removed) {
        debug(QStringLiteral("✅ [FILE-SERVICE] Project folder deleted at: ") + folder);
        return true;
    }
    const QString failure = QStringLiteral("Could not remove everything in \"%1\".").arg(folder);
    debug(QStringLiteral("❌ [FILE-SERVICE] Error deleting project folder: ") + failure);
    // A failed removal that left the folder in place is an error.
    if (QFileInfo::exists(folder)) {
        setError(error, failure);
        return false;
    }
    // If removal reported failure yet the path is gone, an empty folder is created there and the
    // call counts as a success.
    if (QDir().mkpath(folder)) {
        debug(QStringLiteral("✅ [FILE-SERVICE] Created empty directory after deletion error: ") + folder);
        return true;
    }
    const QString creation = QStringLiteral("Could not create the folder \"%1\".").arg(folder);
    debug(QStringLiteral("❌ [FILE-SERVICE] Error creating directory after deletion error: ") + creation);
    setError(error, creation);
    return false;
}

bool ProjectService::deleteProjectFolder(const QString& folder, QString* error)
{
    return m_fileQueue.sync([&] {
        // When neither the folder nor a dangling link is there, the folder counts as already
        // deleted.
        if (!QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink()) {
            debug(QStringLiteral("[FILE-SERVICE] Project folder not found at: ") + folder);
            return true;
        }
        // cleanPath drops a trailing slash so the name is not empty: "/root/Clip/" gives "Clip",
        // the name passed to resetConnections.
        const QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
        debug(QStringLiteral("🔒 [FILE-SERVICE] Closing database connections before deleting project folder: ") + name);
        closeConnections(name);
        // For a link, the database files are left alone, because they sit in the link's target.
        if (!QFileInfo(folder).isSymLink())
            removeDatabaseFiles(folder);
        // The pause through m_clock comes after connections are closed and database files removed,
        // and before the folder is removed.
        m_clock->sleepFor(0.2);
        return removeFolder(folder, error);
    });
}

bool ProjectService::deleteAllProjectFolders(const QString& root, QStringList* deleted, QString* error)
{
    return m_fileQueue.sync([&] {
        const QDir rootDir(root);
        // A missing root has nothing to delete; this succeeds and leaves deleted unchanged.
        if (!rootDir.exists())
            return true;
        // Every entry the projects list shows goes, as a single delete takes it: a link to a
        // project folder loses only the link, never what it points at.
        const QFileInfoList entries = rootDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
        QStringList projectFolders;
        for (const QFileInfo& entry : entries) {
            // Only entries holding a metadata.json file are project folders; other folders in the
            // root stay.
            if (QFileInfo(ProjectMetadata::pathInFolder(entry.absoluteFilePath())).isFile())
                projectFolders.append(entry.absoluteFilePath());
        }
        // The first pass closes connections and removes database files for every project, so the
        // single pause below covers them all.
        for (const QString& folder : projectFolders) {
            const QString name = QFileInfo(folder).fileName();
            debug(QStringLiteral("🔒 [FILE-SERVICE] Closing database connections before deleting project folder: ") + name);
            closeConnections(name);
            if (!QFileInfo(folder).isSymLink())
                removeDatabaseFiles(folder);
        }
        if (!projectFolders.isEmpty())
            m_clock->sleepFor(0.2);
        bool ok = true;
        // Every folder is tried even after a failure. error keeps the first failure's message, and
        // deleted receives only the folders whose removal succeeded.
        for (const QString& folder : projectFolders) {
            QString failure;
            if (removeFolder(folder, &failure)) {
                if (deleted)
                    deleted->append(QFileInfo(folder).fileName());
            } else if (ok) {
                ok = false;
                setError(error, failure);
            }
        }
        return ok;
    });
}

} // namespace zelvora
