/*
 * Keeps the list of projects found in the projects root, and creates, renames, deletes and
 * migrates project folders. The disk work runs on the pool m_pool, and results return to the GUI
 * thread through onGuiThread, which always queues when an application object exists. m_projects
 * belongs to the GUI thread; publish copies it into m_publishedProjects under m_publishedMutex so
 * other threads can read it. The transcript store, transcript hooks and video-access hooks are
 * swapped under m_hooksMutex, and workers take copies of them. Rename and delete change the list
 * before their worker finishes; on failure a reload or the unchanged list reflects what is on
 * disk.
 */
#include "projects/ProjectManager.h"

#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/MediaProbe.h"
#include "platform/NotificationCenter.h"
#include "platform/ProjectPath.h"
#include "platform/SecurityBookmark.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectNames.h"
#include "projects/ProjectService.h"
#include "projects/ProjectsInternal.h"
#include "projects/TranscriptStoreAccess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaObject>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// Copies a folder with everything in it; links are copied as links.
bool copyFolder(const QString& source, const QString& destination, QString* error)
{
    // QDir::mkpath also succeeds when the folder already exists, so copying into an existing
    // folder is possible. Entries that already exist there then fail in QFile::copy, which does
    // not overwrite.
    if (!QDir().mkpath(destination)) {
        setError(error, QStringLiteral("Could not create the folder \"%1\".").arg(destination));
        return false;
    }
    // Hidden and system entries are included, so dot-files inside a project are copied too.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString target = ProjectPath::entry(destination, entry.fileName());
        // Checked before isDir, because isDir follows links and would copy a linked folder's
        // content. The new link points at the absolute target that symLinkTarget reports.
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target)) {
                setError(error, QStringLiteral("Could not copy the link \"%1\".").arg(entry.absoluteFilePath()));
                return false;
            }
        } else if (entry.isDir()) {
            // The first failure ends the whole copy. Whatever was already copied stays in the
            // destination.
            if (!copyFolder(entry.absoluteFilePath(), target, error))
                return false;
        } else {
            QFile file(entry.absoluteFilePath());
            if (!file.copy(target)) {
                setError(error, QStringLiteral("Could not copy \"%1\": %2").arg(entry.absoluteFilePath(), file.errorString()));
                return false;
            }
        }
    }
    return true;
}

// The entries of a folder (hidden ones and files included), or none when it cannot be listed.
std::optional<QStringList> listEntries(const QString& folder, QString* error)
{
    const QFileInfo info(folder);
    // Returning none separates a folder that cannot be listed from one that is empty.
    if (!info.isDir() || !info.isReadable()) {
        setError(error, QStringLiteral("The folder \"%1\" cannot be read.").arg(folder));
        return std::nullopt;
    }
    // Sorted by name, so migration copies in a fixed order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

ProjectManager& ProjectManager::shared()
{
    // Built on first use. The instance is never deleted.
    static ProjectManager* instance = [] {
        Options options;
        options.oldProjectRoots = defaultOldProjectRoots();
        options.videoAccess = standardVideoAccess();
        return new ProjectManager(ProjectDirectoryManager::shared(), ProjectService::shared(), std::move(options));
    }();
    return *instance;
}

ProjectManager::VideoAccess ProjectManager::standardVideoAccess()
{
    VideoAccess access;
    // Bookmarks for videos are always read-only.
    access.createBookmark = [](const QString& path) {
        return SecurityBookmark::create(path, SecurityBookmark::Scope::ReadOnly);
    };
    // Keeps only the path and the stale flag. On failure the bookmark's error text goes into the
    // caller's error.
    access.resolveBookmark = [](const QByteArray& data, QString* error) -> std::optional<VideoAccess::Resolution> {
        const SecurityBookmark::Resolution resolution = SecurityBookmark::resolve(data);
        if (!resolution.ok()) {
            setError(error, resolution.error);
            return std::nullopt;
        }
        return VideoAccess::Resolution{resolution.path, resolution.stale};
    };
    access.startAccessing = [](const QString& path) { return SecurityBookmark::startAccessing(path); };
    access.stopAccessing = [](const QString& path) { SecurityBookmark::stopAccessing(path); };
    return access;
}

// Zelvora_Projects under the generic data and cache locations. A location that Qt reports as empty
// adds no root.
QStringList ProjectManager::defaultOldProjectRoots()
{
    QStringList roots;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty())
        roots.append(QDir(data).filePath(ProjectDirectoryManager::defaultDirectoryName));
    const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!caches.isEmpty())
        roots.append(QDir(caches).filePath(ProjectDirectoryManager::defaultDirectoryName));
    return roots;
}

ProjectManager::ProjectManager(ProjectDirectoryManager& directoryManager, ProjectService& projectService,
                               Options options, QObject* parent)
    : QObject(parent)
    , m_directoryManager(directoryManager)
    , m_projectService(projectService)
    , m_clock(options.clock ? options.clock : Clock::system())
    , m_oldProjectRoots(options.oldProjectRoots)
    , m_probeVideo(std::move(options.probeVideo))
    , m_transcriptStore(options.transcriptStore)
    , m_transcriptManager(std::move(options.transcriptManager))
    , m_videoAccess(std::move(options.videoAccess))
{
    // Files are probed with MediaProbe unless a probe was supplied in the options.
    if (!m_probeVideo)
        m_probeVideo = [](const QString& path) { return MediaProbe::probe(path); };
    // Without startUp nothing touches the disk here. Migration and the first load are then left to
    // the caller.
    if (!options.startUp)
        return;
    debug(QStringLiteral("ProjectManager initializing..."));
    debug(QStringLiteral("📂 Current projects directory path: ") + m_directoryManager.getProjectsDirectory());
    // Copying old project folders takes as long as they are large: it runs on a worker, and the
    // first load of the list follows it there.
    m_pool.start([this] {
        checkForMigration();
        loadProjects();
    });
}

ProjectManager::~ProjectManager()
{
    // Pool tasks capture this, so they must finish before the members go away.
    m_pool.waitForDone();
}

void ProjectManager::setTranscriptStore(TranscriptStoreAccess* store)
{
    // Workers read this pointer through store(), so the swap happens under the same mutex.
    std::lock_guard lock(m_hooksMutex);
    m_transcriptStore = store;
}

void ProjectManager::setTranscriptManagerHooks(TranscriptManagerHooks hooks)
{
    std::lock_guard lock(m_hooksMutex);
    m_transcriptManager = std::move(hooks);
}

void ProjectManager::setVideoAccess(VideoAccess access)
{
    std::lock_guard lock(m_hooksMutex);
    m_videoAccess = std::move(access);
}

void ProjectManager::setProjectJobs(ProjectJobs jobs)
{
    // Not guarded by a mutex. It is read by renameProject, deleteProject and deleteAllProjects.
    m_projectJobs = std::move(jobs);
}

QString ProjectManager::renameWhileJobsRunMessage(const QString& projectName)
{
    return QStringLiteral("The project \"%1\" cannot be renamed while it is being transcribed or its key moments are "
                          "being extracted. Wait until the job has finished, or cancel it in the queue, and try again.")
        .arg(projectName);
}

TranscriptStoreAccess* ProjectManager::store() const
{
    // Returns a copy of the pointer. The object it points to is used after the lock is released.
    std::lock_guard lock(m_hooksMutex);
    return m_transcriptStore;
}

TranscriptManagerHooks ProjectManager::transcriptManager() const
{
    std::lock_guard lock(m_hooksMutex);
    // Returned by value, so a worker can call the hooks without holding the mutex.
    return m_transcriptManager;
}

ProjectManager::VideoAccess ProjectManager::videoAccess() const
{
    std::lock_guard lock(m_hooksMutex);
    return m_videoAccess;
}

void ProjectManager::waitForBackgroundWork()
{
    m_pool.waitForDone();
}

void ProjectManager::onGuiThread(std::function<void()> work)
{
    // Always a later turn of the GUI thread's loop, even when called from it.
    if (QCoreApplication::instance())
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
    else
        work();
}

void ProjectManager::setDeleting(bool deleting)
{
    // exchange returns the previous value, so the signal fires only on a real change. For example,
    // two calls of setDeleting(true) emit once.
    if (m_isDeletingProjects.exchange(deleting) == deleting)
        return;
    onGuiThread([this, deleting] { emit isDeletingProjectsChanged(deleting); });
}

// ---- list load ---------------------------------------------------------------------------------

void ProjectManager::loadProjects()
{
    // On failure only a log line is written: the list and the load issues keep their earlier
    // values.
    m_pool.start([this] {
        Scan scan = scanProjects();
        if (!scan.ok) {
            debug(QStringLiteral("❌ Error loading projects: ") + scan.error);
            return;
        }
        onGuiThread([this, projects = std::move(scan.projects), issues = std::move(scan.issues)]() mutable {
            // Newest first. Being stable, the sort keeps equal times in the scan's name order.
            std::stable_sort(projects.begin(), projects.end(),
                             [](const Project& a, const Project& b) { return a.createdAt > b.createdAt; });
            m_loadIssues = std::move(issues);
            emit loadIssuesChanged();
            publish(std::move(projects));
        });
    });
}

void ProjectManager::publish(QList<Project> projects)
{
    // Runs on the GUI thread only, like every other change to m_projects.
    m_projects = std::move(projects);
    {
        std::lock_guard lock(m_publishedMutex);
        // A copy for projectsFromAnyThread, so other threads never read m_projects while it
        // changes.
        m_publishedProjects = m_projects;
    }
    emit projectsChanged();
}

QList<ProjectManager::Project> ProjectManager::projectsFromAnyThread() const
{
    std::lock_guard lock(m_publishedMutex);
    return m_publishedProjects;
}

bool ProjectManager::projectExists(const QList<Project>& projects, const QString& projectID)
{
    for (const Project& project : projects) {
        // Matches either the upper-case id without braces or the name. Ids are made afresh on each
        // scan, so an id only matches within the list it came from.
        if (project.id.toString(QUuid::WithoutBraces).toUpper() == projectID || project.name == projectID)
            return true;
    }
    return false;
}

ProjectManager::Scan ProjectManager::scanProjects()
{
    Scan scan;
    QString error;
    // The service makes sure the root exists before it is listed.
    if (!m_projectService.createProjectDirectoryIfNeeded(&error)) {
        scan.error = error;
        return scan;
    }
    const QString root = m_directoryManager.getProjectsDirectory();
    const QFileInfo rootInfo(root);
    if (!rootInfo.isDir() || !rootInfo.isReadable()) {
        scan.error = QStringLiteral("The projects folder \"%1\" cannot be read.").arg(root);
        return scan;
    }
    // Hidden entries (names beginning with ".") are never projects.
    const QFileInfoList entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // ProjectPath::folder gives an empty string for a name that is unsafe as a path component.
        // The metadata is then looked up by the entry's absolute path, so such a folder is
        // reported instead of silently dropped.
        const QString folder = ProjectPath::folder(root, name);
        const QString metadataPath = ProjectMetadata::pathInFolder(folder.isEmpty() ? entry.absoluteFilePath() : folder);
        // A folder without a metadata file is not a project and gives no load issue.
        if (!QFileInfo::exists(metadataPath))
            continue;
        if (folder.isEmpty()) {
            // Made outside Zelvora: no service could find its files under this name.
            const QString message = QStringLiteral("The folder \"%1\" is not listed: %2 Rename the folder to open it.")
                                        .arg(name, ProjectPath::componentProblem(name));
            debug(QStringLiteral("⚠️ Skipping project folder ") + name + QStringLiteral(": ") + message);
            // No set-aside path: the folder is left untouched.
            scan.issues.append({name, message, {}});
            continue;
        }
        QString readError;
        ProjectMetadata::ReadFailure failure = ProjectMetadata::ReadFailure::None;
        // The failure kind decides below whether the file is set aside.
        const std::optional<QJsonObject> metadata = ProjectMetadata::read(metadataPath, &readError, &failure);
        if (!metadata) {
            // One bad folder never hides the others. A file that was read but is not usable is set
            // aside (its content kept); one that cannot be opened may only be unreadable for now
            // and is left as it is.
            LoadIssue issue{name, readError, {}};
            if (failure == ProjectMetadata::ReadFailure::Malformed) {
                QString asideError;
                if (const std::optional<QString> aside = m_projectService.setAsideMalformedMetadata(metadataPath, &asideError)) {
                    issue.setAsidePath = *aside;
                    issue.message = QStringLiteral("%1. The file was set aside as \"%2\", so \"%3\" is no longer listed "
                                                   "as a project.")
                                        .arg(readError, *aside, name);
                } else {
                    issue.message = QStringLiteral("%1. It could not be set aside (%2) and was left as it is.")
                                        .arg(readError, asideError);
                }
            } else {
                issue.message = readError + QStringLiteral(". The file was left as it is.");
            }
            debug(QStringLiteral("⚠️ Skipping project folder ") + name + QStringLiteral(": ") + issue.message);
            scan.issues.append(issue);
            continue;
        }
        const QJsonValue videoPath = metadata->value(ProjectMetadata::videoPathKey);
        const QJsonValue createdAt = metadata->value(ProjectMetadata::createdAtKey);
        // A readable file without a string video path or a finite creation time is skipped with no
        // load issue.
        if (!videoPath.isString() || !createdAt.isDouble() || !std::isfinite(createdAt.toDouble()))
            continue;

        Project project;
        // A fresh id on every scan. Rename and delete find a project by the id in the list they
        // were given.
        project.id = QUuid::createUuid();
        project.name = name;
        project.videoPath = videoPath.toString();
        // createdAt holds seconds since the epoch, with a fraction. Clamping to ±1e14 s keeps the
        // product in range for qint64, at most 1e17 ms. Example: 1700000000.25 becomes
        // 1700000000250 ms.
        project.createdAt = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(
                                                               std::clamp(createdAt.toDouble(), -1.0e14, 1.0e14) * 1000.0)),
                                                           Qt::UTC);
        project.folderPath = folder;

        const QJsonValue bookmark = metadata->value(ProjectMetadata::bookmarkDataKey);
        // The resolved path replaces the stored one only when access to it can be started. Access
        // is stopped again at once, because the scan only needs the path.
        if (bookmark.isString()) {
            if (const std::optional<QString> resolved = resolveBookmark(bookmark.toString())) {
                const VideoAccess access = videoAccess();
                if (access.startAccessing && access.startAccessing(*resolved)) {
                    project.videoPath = *resolved;
                    if (access.stopAccessing)
                        access.stopAccessing(*resolved);
                    debug(QStringLiteral("✅ Successfully resolved bookmark for: ") + name);
                }
            }
        }
        scan.projects.append(project);
    }
    scan.ok = true;
    return scan;
}

std::optional<QString> ProjectManager::resolveBookmark(const QString& bookmarkText)
{
    // Strict decoding: any invalid base64 character rejects the bookmark instead of giving partial
    // data.
    const auto decoded = QByteArray::fromBase64Encoding(bookmarkText.toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        debug(QStringLiteral("❌ Failed to decode bookmark data"));
        return std::nullopt;
    }
    const VideoAccess access = videoAccess();
    if (!access.resolveBookmark) {
        debug(QStringLiteral("❌ Error resolving bookmark: bookmarks are not available"));
        return std::nullopt;
    }
    QString error;
    const auto resolution = access.resolveBookmark(decoded.decoded, &error);
    if (!resolution) {
        debug(QStringLiteral("❌ Error resolving bookmark: ") + error);
        return std::nullopt;
    }
    // A stale bookmark still yields its path; this only logs it.
    if (resolution->stale)
        debug(QStringLiteral("⚠️ Bookmark is stale, may need to refresh"));
    return resolution->path;
}

// ---- creation ----------------------------------------------------------------------------------

QSet<QString> ProjectManager::listedNames() const
{
    // Reads m_projects, so it is called on the GUI thread.
    QSet<QString> listed;
    listed.reserve(m_projects.size());
    for (const Project& project : std::as_const(m_projects))
        listed.insert(project.name);
    return listed;
}

void ProjectManager::appendCreated(const Project& project)
{
    // Appended at the end rather than sorted in; the next load puts it in date order.
    QList<Project> projects = m_projects;
    projects.append(project);
    publish(std::move(projects));
}

std::optional<ProjectManager::Project> ProjectManager::createProject(const QString& videoPath, QString* error)
{
    // The folder and metadata are made on the calling thread. Only the list update is queued.
    const std::optional<Project> project = makeProject(listedNames(), videoPath, error);
    if (project)
        onGuiThread([this, created = *project] { appendCreated(created); });
    return project;
}

void ProjectManager::createProjectInBackground(const QString& videoPath, CreationDone done)
{
    // The names are taken here, on the GUI thread that owns the list; the folder is claimed with a
    // plain mkdir, so two creations running side by side never share a name.
    m_pool.start([this, listed = listedNames(), videoPath, done = std::move(done)] {
        QString error;
        const std::optional<Project> project = makeProject(listed, videoPath, &error);
        // done runs on the GUI thread after the project is in the list, and receives the error
        // text when creation failed.
        onGuiThread([this, project, error, done] {
            if (project)
                appendCreated(*project);
            if (done)
                done(project, error);
        });
    });
}

std::optional<ProjectManager::Project> ProjectManager::makeProject(const QSet<QString>& listed, const QString& videoPath,
                                                                   QString* error)
{
    const QFileInfo video(videoPath);
    const QString absoluteVideoPath = video.absoluteFilePath();
    const QString baseName = ProjectNames::baseNameForVideo(video.fileName());

    auto fail = [&](const QString& message) -> std::optional<Project> {
        debug(QStringLiteral("❌ Error creating project: ") + message);
        setError(error, message);
        return std::nullopt;
    };

    const QString root = m_directoryManager.getProjectsDirectory();
    // Creates the root with any missing parents.
    if (!QFileInfo::exists(root) && !QDir().mkpath(root))
        return fail(QStringLiteral("Could not create the projects folder \"%1\".").arg(root));

    // A name is free when no listed project has it and nothing on disk has it; the folder is
    // claimed with a plain mkdir, so an existing folder is never reused.
    QString name;
    QString folder;
    // Bounds the search, so a root that is full of numbered names ends in an error instead of
    // looping forever.
    constexpr int maxAttempts = 100000;
    for (int counter = 0; counter < maxAttempts && name.isEmpty(); ++counter) {
        const QString candidate = ProjectNames::numberedName(baseName, counter);
        // A listed name counts as taken even when its folder is gone from disk.
        if (listed.contains(candidate))
            continue;
        const QString candidateFolder = ProjectPath::folder(root, candidate);
        // An unsafe candidate ends the creation with the problem text instead of trying further
        // numbers.
        if (candidateFolder.isEmpty())
            return fail(ProjectPath::componentProblem(candidate));
        // QFileInfo::exists is false for a dangling link, so isSymLink is checked as well. Without
        // it, such a link's name would be treated as free.
        if (QFileInfo::exists(candidateFolder) || QFileInfo(candidateFolder).isSymLink())
            continue;
        if (QDir().mkdir(candidateFolder)) {
            name = candidate;
            folder = candidateFolder;
        } else if (!QFileInfo::exists(candidateFolder)) {
            return fail(QStringLiteral("Could not create the project folder \"%1\".").arg(candidateFolder));
        }
    }
    if (name.isEmpty())
        return fail(QStringLiteral("No free project name was found for \"%1\".").arg(baseName));

    const VideoAccess access = videoAccess();
    std::optional<QByteArray> bookmark;
    // A bookmark is made only while access to the video is started. When access cannot start, the
    // project is stored without one.
    if (access.startAccessing && access.startAccessing(absoluteVideoPath)) {
        if (access.createBookmark)
            bookmark = access.createBookmark(absoluteVideoPath);
        if (access.stopAccessing)
            access.stopAccessing(absoluteVideoPath);
    }

    const QDateTime createdAt = m_clock->now();
    QJsonObject metadata;
    metadata.insert(ProjectMetadata::projectNameKey, name);
    metadata.insert(ProjectMetadata::videoPathKey, absoluteVideoPath);
    // Seconds as a double, the unit that scanProjects reads back.
    metadata.insert(ProjectMetadata::createdAtKey, static_cast<double>(createdAt.toMSecsSinceEpoch()) / 1000.0);
    if (bookmark)
        metadata.insert(ProjectMetadata::bookmarkDataKey, QString::fromLatin1(bookmark->toBase64()));

    const MediaProbe::Result probe = m_probeVideo(absoluteVideoPath);
    // A negative size means the probe could not get it, so the key is left out.
    if (probe.fileSize >= 0)
        metadata.insert(ProjectMetadata::fileSizeKey, static_cast<qint64>(probe.fileSize));
    else
        debug(QStringLiteral("⚠️ Could not get file size for validation: ") + probe.error);
    if (probe.duration)
        metadata.insert(ProjectMetadata::durationKey, *probe.duration);

    QString writeError;
    if (!ProjectMetadata::write(ProjectMetadata::pathInFolder(folder), metadata, &writeError)) {
        QDir().rmdir(folder); // ours and still empty: do not leave a folder that blocks the name
        return fail(writeError);
    }

    Project project;
    // The id exists only in memory and is not written to the metadata.
    project.id = QUuid::createUuid();
    project.name = name;
    project.videoPath = absoluteVideoPath;
    project.createdAt = createdAt;
    project.folderPath = folder;

    debug(QStringLiteral("✅ Project created successfully with file reference: ") + name);
    return project;
}

// ---- rename and deletion -----------------------------------------------------------------------

QString ProjectManager::renameProject(const Project& project, const QString& newName)
{
    // Checks run here on the calling thread, and the first problem is returned as a message. An
    // empty string means the request was accepted; the move then runs on a worker and reports
    // through renameFinished.
    debug(QStringLiteral("🔄 [RENAME-MANAGER] Starting rename process: ") + project.name + QStringLiteral(" → ") + newName);
    if (newName.isEmpty()) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Cannot rename project to empty name"));
        return ProjectNames::validationError(newName);
    }
    const QString problem = ProjectNames::validationError(newName);
    if (!problem.isEmpty()) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Cannot rename project to unsafe name ") + newName + QStringLiteral(": ")
              + problem);
        return problem;
    }
    // The project's own name does not count. Renaming "Talk" to "Talk" passes this check, then
    // stops at the destination check below because that folder exists.
    for (const Project& other : std::as_const(m_projects)) {
        if (other.name == newName && other.id != project.id) {
            debug(QStringLiteral("❌ [RENAME-MANAGER] Cannot rename project - name ") + newName
                  + QStringLiteral(" already exists"));
            return QStringLiteral("A project named \"%1\" already exists.").arg(newName);
        }
    }
    // The current name must also be safe, or its folder could not be found.
    if (!ProjectNames::isSafe(project.name))
        return QStringLiteral("The project \"%1\" cannot be renamed.").arg(project.name);
    // A running job would still be using the old folder, so the rename is refused.
    if (m_projectJobs.hasActive && m_projectJobs.hasActive(project.name)) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Cannot rename project - a job of it is running: ") + project.name);
        return renameWhileJobsRunMessage(project.name);
    }

    const QString root = m_directoryManager.getProjectsDirectory();
    const QString source = ProjectPath::folder(root, project.name);
    const QString destination = ProjectPath::folder(root, newName);
    if (source.isEmpty() || destination.isEmpty())
        return QStringLiteral("The projects folder is not known.");
    if (!QFileInfo::exists(source)) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Source folder not found: ") + source);
        return QStringLiteral("The folder of the project \"%1\" was not found.").arg(project.name);
    }
    // A dangling link also blocks the new name, for the same reason as in makeProject.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink()) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Destination folder already exists: ") + destination);
        return QStringLiteral("Something named \"%1\" already exists in the projects folder.").arg(newName);
    }

    // The list shows the new name before the folder moves. If the move fails, the reload in
    // runRename restores what is on disk.
    Project replacement = project;
    replacement.id = QUuid::createUuid();
    replacement.name = newName;
    replacement.folderPath = destination;
    const QUuid oldId = project.id;
    // Queued ahead of the worker's result, so the list change is applied before any reload it
    // triggers.
    onGuiThread([this, oldId, replacement] {
        // Found again by id: the list may have changed since the request.
        QList<Project> projects = m_projects;
        const auto it = std::find_if(projects.begin(), projects.end(),
                                     [&](const Project& p) { return p.id == oldId; });
        if (it == projects.end())
            return;
        *it = replacement;
        publish(std::move(projects));
    });

    // The checks above ran on the calling thread; the disk work runs on a worker.
    m_pool.start([this, oldName = project.name, newName, source, destination] {
        runRename(oldName, newName, source, destination);
    });
    return {};
}

void ProjectManager::runRename(QString oldName, QString newName, QString source, QString destination)
{
    // Copied once, so a hook that is swapped during the rename does not mix two versions. The
    // hooks take precedence over the store.
    const TranscriptManagerHooks hooks = transcriptManager();
    TranscriptStoreAccess* transcriptStore = store();

    debug(QStringLiteral("🔐 [RENAME-MANAGER] Closing database connections"));
    // Connections under the old name are closed before its folder moves.
    if (hooks.resetDatabaseConnections)
        hooks.resetDatabaseConnections(oldName);
    else if (transcriptStore)
        transcriptStore->resetConnections(oldName);
    else
        debug(QStringLiteral("ℹ️ [RENAME-MANAGER] No transcript store attached; no connections to close"));

    // Reloads from disk and reports failure. The optimistic rename in the list is then undone by
    // the reload.
    auto failed = [&](const QString& error) {
        debug(QStringLiteral("❌ [RENAME-MANAGER] Error renaming project: ") + error);
        onGuiThread([this, oldName, newName] {
            loadProjects();
            emit renameFinished(oldName, newName, false);
        });
    };

    debug(QStringLiteral("📁 [RENAME-MANAGER] Moving project folder"));
    QString error;
    if (!m_projectService.moveProjectFolder(source, destination, &error))
        return failed(error);

    const QString metadataPath = ProjectMetadata::pathInFolder(destination);
    debug(QStringLiteral("📝 [RENAME-MANAGER] Updating metadata at ") + metadataPath);
    // A failure here comes after the folder has moved, so the reload lists the project as it now
    // stands on disk.
    if (!m_projectService.updateProjectMetadata(metadataPath, newName, &error))
        return failed(error);

    debug(QStringLiteral("🔄 [RENAME-MANAGER] Updating database references"));
    bool updated = true;
    if (hooks.updateProjectID)
        updated = hooks.updateProjectID(oldName, newName);
    else if (transcriptStore)
        updated = transcriptStore->updateProjectID(oldName, newName);
    else
        debug(QStringLiteral("ℹ️ [RENAME-MANAGER] No transcript store attached; no database references to update"));
    // A failed database update is only logged: the rename is still reported as a success.
    if (!updated)
        debug(QStringLiteral("⚠️ [RENAME-MANAGER] Database update completed with potential issues"));

    debug(QStringLiteral("✅ [RENAME-MANAGER] Project renamed successfully"));
    // Pauses the worker half a second through the injected clock before the reload and the report.
    m_clock->sleepFor(0.5);
    onGuiThread([this, oldName, newName] {
        loadProjects();
        emit renameFinished(oldName, newName, true);
    });
}

void ProjectManager::deleteProject(const Project& project)
{
    debug(QStringLiteral("🗑️ [DELETE-MANAGER] Deleting project: ") + project.name);
    // Jobs are cancelled on the calling thread before the worker deletes the folder.
    if (m_projectJobs.cancelAll)
        m_projectJobs.cancelAll(project.name);
    m_pool.start([this, project] { runDelete(project); });
}

void ProjectManager::runDelete(Project project)
{
    debug(QStringLiteral("🔒 [DELETE-MANAGER] Closing all database connections for project: ") + project.name);
    if (TranscriptStoreAccess* transcriptStore = store()) {
        // Every connection is checkpointed and closed before this project's connections are reset.
        transcriptStore->checkpointAndCloseAllConnections();
        transcriptStore->resetConnections(project.name);
    } else {
        debug(QStringLiteral("ℹ️ [DELETE-MANAGER] No transcript store attached; no connections to close"));
    }
    m_clock->sleepFor(0.5);

    // A folder that is already gone counts as deleted. The project is still removed from the list
    // and success is reported.
    if (!QFileInfo::exists(project.folderPath) && !QFileInfo(project.folderPath).isSymLink()) {
        debug(QStringLiteral("[DELETE-MANAGER] Project folder not found at: ") + project.folderPath);
    } else {
        QString error;
        if (!m_projectService.deleteProjectFolder(project.folderPath, &error)) {
            debug(QStringLiteral("❌ [DELETE-MANAGER] Error deleting project: ") + error);
            // On failure the list keeps the project.
            onGuiThread([this, name = project.name] { emit deleteFinished(name, false); });
            return;
        }
    }
    onGuiThread([this, id = project.id, name = project.name] {
        QList<Project> projects = m_projects;
        // Removed by id, so a list that was reloaded meanwhile, with new ids, is left as it is.
        projects.removeIf([&](const Project& p) { return p.id == id; });
        publish(std::move(projects));
        emit deleteFinished(name, true);
    });
    debug(QStringLiteral("✅ [DELETE-MANAGER] Project deleted successfully: ") + project.name);
}

void ProjectManager::deleteAllProjects()
{
    debug(QStringLiteral("🗑️ [DELETE-ALL] Deleting all projects"));
    if (m_projectJobs.cancelAll) {
        // Cancels jobs for every project listed when the call was made.
        for (const Project& project : std::as_const(m_projects))
            m_projectJobs.cancelAll(project.name);
    }
    setDeleting(true);
    // The list is emptied at once, before any folder is deleted.
    onGuiThread([this] { publish({}); });
    m_pool.start([this] { runDeleteAll(); });
}

void ProjectManager::runDeleteAll()
{
    debug(QStringLiteral("🔒 [DELETE-ALL] Closing all database connections"));
    if (TranscriptStoreAccess* transcriptStore = store()) {
        transcriptStore->checkpointAndCloseAllConnections();
        transcriptStore->closeAllConnections();
    } else {
        debug(QStringLiteral("ℹ️ [DELETE-ALL] No transcript store attached; no connections to close"));
    }
    m_clock->sleepFor(0.5);

    auto failed = [&](const QString& error) {
        debug(QStringLiteral("❌ [DELETE-ALL] Error deleting all projects: ") + error);
        // Queues the flag's signal before deleteAllFinished(false), so listeners see the flag
        // cleared first.
        setDeleting(false);
        onGuiThread([this] { emit deleteAllFinished(false); });
    };

    // Only project folders go: the root may be a folder the user chose and keeps other things.
    QString error;
    if (!m_projectService.deleteAllProjectFolders(m_directoryManager.getProjectsDirectory(), nullptr, &error))
        return failed(error);
    // Puts back the root, which the deletion may have removed.
    if (!m_projectService.createProjectDirectoryIfNeeded(&error))
        return failed(error);

    debug(QStringLiteral("✅ [DELETE-ALL] All projects deleted successfully"));
    onGuiThread([this] {
        // Listeners reload the list through this notification.
        NotificationCenter::shared().post(ProjectDirectoryManager::refreshProjectsListNotification);
        emit deleteAllFinished(true);
    });
    // Queued after the success callback, so deleteAllFinished(true) arrives before
    // isDeletingProjectsChanged(false).
    setDeleting(false);
}

// ---- migration ---------------------------------------------------------------------------------

void ProjectManager::checkForMigration()
{
    // Runs on a worker from the constructor, before the first load.
    debug(QStringLiteral("🔄 Checking if project migration is needed..."));
    const QString current = m_directoryManager.getProjectsDirectory();
    for (const QString& oldRoot : std::as_const(m_oldProjectRoots)) {
        if (!QFileInfo::exists(oldRoot))
            continue;
        debug(QStringLiteral("🔍 Found potential old projects directory at: ") + oldRoot);
        QString error;
        const std::optional<QStringList> oldEntries = listEntries(oldRoot, &error);
        if (!oldEntries) {
            debug(QStringLiteral("❌ Error during migration: ") + error);
            continue;
        }
        // A current root that cannot be listed counts as holding no entries.
        const qsizetype currentCount = listEntries(current, nullptr).value_or(QStringList()).size();
        // Copies only when the old root holds more entries than the current one. Files and hidden
        // entries count too. Example: an old root with 5 entries and a current root with 3
        // migrates; a current root with 5 does not.
        if (oldEntries->isEmpty() || currentCount >= oldEntries->size()) {
            debug(QStringLiteral("ℹ️ No migration needed. Old projects: %1, New location: %2")
                      .arg(oldEntries->size())
                      .arg(currentCount));
            continue;
        }
        debug(QStringLiteral("🚚 Starting migration from: ") + oldRoot);
        bool completed = true;
        for (const QString& entry : *oldEntries) {
            const QString source = ProjectPath::entry(oldRoot, entry);
            // Only folders are moved. Loose files in the old root stay where they are.
            if (!QFileInfo(source).isDir())
                continue;
            const QString destination = ProjectPath::folder(current, entry);
            if (destination.isEmpty()) {
                debug(QStringLiteral("⚠️ Not migrating the folder \"%1\": %2").arg(entry, ProjectPath::componentProblem(entry)));
                continue;
            }
            // An existing project of the same name is never overwritten. The old folder is just
            // skipped.
            if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
                continue;
            debug(QStringLiteral("📦 Migrating project: ") + entry);
            // The first copy error stops this root. The partial copy remains, and any later roots
            // are still checked.
            if (!copyFolder(source, destination, &error)) {
                debug(QStringLiteral("❌ Error during migration: ") + error);
                completed = false;
                break;
            }
        }
        // This stays true even when every folder was skipped, so the list is reloaded in that case
        // too.
        if (completed) {
            debug(QStringLiteral("✅ Migration completed successfully"));
            loadProjects();
        }
    }
}

} // namespace zelvora
