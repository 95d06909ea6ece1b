#pragma once

#include "platform/MediaProbe.h"
#include "projects/TranscriptManagerHooks.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class Clock;
class ProjectDirectoryManager;
class ProjectService;
class TranscriptStoreAccess;

// The in-memory list of projects and the operations on them: load from disk, create from a video,
// rename, delete, delete all, and the migration of old projects roots. The list is published on
// the GUI thread; file work runs in background tasks. A project's folder name is its identity for
// every other service; the record's `id` only tells rows apart in the user interface.
class ProjectManager : public QObject {
    Q_OBJECT
public:
    struct Project {
        QUuid id;             // new on every build of a record; never stored
        QString name;         // the project folder's name, and the project id
        QString videoPath;    // absolute path of the source video
        QDateTime createdAt;
        QString folderPath;

        bool operator==(const Project& other) const { return id == other.id; }
    };

    // A project folder the last load could not read, left out of the list. A metadata.json that
    // was read but is not a JSON object is set aside (the folder is then no longer a project) and
    // `setAsidePath` says where it went; one that cannot be opened is left as it is.
    struct LoadIssue {
        QString folderName;
        QString message;       // for the user: what was wrong, and what was done about it
        QString setAsidePath;  // where the unreadable metadata.json now is; empty when it was not moved
    };

    // Bookmarks of source videos (absolute paths in, bookmark data out). Wired at composition
    // time; without them projects are made without a bookmark and stored paths are used as they are.
    struct VideoAccess {
        struct Resolution {
            QString path;
            bool stale = false;
        };
        std::function<std::optional<QByteArray>(const QString& path)> createBookmark;
        std::function<std::optional<Resolution>(const QByteArray& data, QString* error)> resolveBookmark;
        std::function<bool(const QString& path)> startAccessing;
        std::function<void(const QString& path)> stopAccessing;
    };

    struct Options {
        TranscriptStoreAccess* transcriptStore = nullptr;
        TranscriptManagerHooks transcriptManager;
        VideoAccess videoAccess;
        std::shared_ptr<Clock> clock;
        // Older projects roots whose project folders are copied into the current root.
        QStringList oldProjectRoots;
        // Migrate and start the first load at construction.
        bool startUp = true;
        // Reads the facts of a new project's video (any thread; default: FFmpeg's demuxer).
        std::function<MediaProbe::Result(const QString& path)> probeVideo;
    };

    // The jobs that work on projects (transcriptions, key moments): the job queue, a later
    // subsystem, reached through these. Both are called on the GUI thread with a project's name.
    struct ProjectJobs {
        // Whether a job of the project is queued or running.
        std::function<bool(const QString& projectName)> hasActive;
        // Cancels every job of the project that has not ended, queued or running.
        std::function<void(const QString& projectName)> cancelAll;
    };

    static ProjectManager& shared();
    // The old roots of a default installation: "Zelvora_Projects" in the XDG data and cache folders.
    static QStringList defaultOldProjectRoots();
    // Bookmarks as the platform layer makes them (read-only scope for videos).
    static VideoAccess standardVideoAccess();

    ProjectManager(ProjectDirectoryManager& directoryManager, ProjectService& projectService, Options options,
                   QObject* parent = nullptr);
    ~ProjectManager() override;

    // Composition-time wiring of the later layers.
    void setTranscriptStore(TranscriptStoreAccess* store);
    void setTranscriptManagerHooks(TranscriptManagerHooks hooks);
    void setVideoAccess(VideoAccess access);
    void setProjectJobs(ProjectJobs jobs);

    // GUI thread: the list, newest first after every load.
    QList<Project> projects() const { return m_projects; }
    // The same list, for work on another thread (a copy taken as the list was last published).
    QList<Project> projectsFromAnyThread() const;
    // Whether `projectID` names a project of `projects`: the first project whose id, as an
    // upper-case uuid string with hyphens, equals it, or else whose name does. Exact: the id in
    // lower case names none.
    static bool projectExists(const QList<Project>& projects, const QString& projectID);
    QList<LoadIssue> loadIssues() const { return m_loadIssues; }
    bool isDeletingProjects() const { return m_isDeletingProjects; }

    // Copies project folders from the old roots into the current root (never overwrites, never
    // removes the old ones), on the calling thread. At start-up it runs on a worker.
    void checkForMigration();

    // Rebuilds the list from disk in the background and publishes it on the GUI thread.
    void loadProjects();

    // The disk part of a load (any thread): the projects found, and the folders skipped because
    // their metadata.json could not be read or their name cannot be a project name. A malformed
    // metadata.json is set aside here. `ok` false (with `error`) when the root cannot be listed.
    struct Scan {
        bool ok = false;
        QString error;
        QList<Project> projects;
        QList<LoadIssue> issues;
    };
    Scan scanProjects();

    // The video path a stored bookmark (base64 text) leads to, or none.
    std::optional<QString> resolveBookmark(const QString& bookmarkText);

    // Makes a project from a video file (synchronously on the calling thread) and appends it to
    // the list on the GUI thread's next turn. Gives the new record, or none with a message. It
    // reads the video: the window uses createProjectInBackground.
    std::optional<Project> createProject(const QString& videoPath, QString* error = nullptr);

    // The same in a background task, started from the GUI thread. The new record is appended to
    // the list and then `done` runs on the GUI thread, with the record or none and a message.
    using CreationDone = std::function<void(const std::optional<Project>& project, const QString& error)>;
    void createProjectInBackground(const QString& videoPath, CreationDone done);

    // The message a rename gets while a job of the project is queued or running.
    static QString renameWhileJobsRunMessage(const QString& projectName);

    // Gives the project a new name. Empty when the rename was started; otherwise the message that
    // says why it was refused (nothing changed). The file work runs in the background.
    // A project whose job is queued or running is not renamed: the job would write to the old name.
    QString renameProject(const Project& project, const QString& newName);
    // Deleting cancels the project's jobs first (delete-all: those of every listed project), so
    // that no job writes into the folder, or makes it anew, once it has gone.
    void deleteProject(const Project& project);
    void deleteAllProjects();

    // Blocks until every background task started so far has finished (tests, shutdown).
    void waitForBackgroundWork();

signals:
    // The list was replaced or changed.
    void projectsChanged();
    void loadIssuesChanged();
    void isDeletingProjectsChanged(bool deleting);
    void renameFinished(const QString& oldName, const QString& newName, bool succeeded);
    void deleteFinished(const QString& name, bool succeeded);
    void deleteAllFinished(bool succeeded);

private:
    void publish(QList<Project> projects);
    QSet<QString> listedNames() const;
    // The disk part of a creation (any thread): `listed` are the names the list held when it began.
    std::optional<Project> makeProject(const QSet<QString>& listed, const QString& videoPath, QString* error);
    void appendCreated(const Project& project);
    void onGuiThread(std::function<void()> work);
    void setDeleting(bool deleting);
    TranscriptStoreAccess* store() const;
    TranscriptManagerHooks transcriptManager() const;
    VideoAccess videoAccess() const;
    void runRename(QString oldName, QString newName, QString source, QString destination);
    void runDelete(Project project);
    void runDeleteAll();

    ProjectDirectoryManager& m_directoryManager;
    ProjectService& m_projectService;
    std::shared_ptr<Clock> m_clock;
    QStringList m_oldProjectRoots;
    std::function<MediaProbe::Result(const QString& path)> m_probeVideo;

    mutable std::mutex m_hooksMutex; // guards the three below
    TranscriptStoreAccess* m_transcriptStore = nullptr;
    TranscriptManagerHooks m_transcriptManager;
    VideoAccess m_videoAccess;
    ProjectJobs m_projectJobs; // GUI thread only

    QList<Project> m_projects;     // GUI thread only
    mutable std::mutex m_publishedMutex;
    QList<Project> m_publishedProjects; // guarded by m_publishedMutex
    QList<LoadIssue> m_loadIssues; // GUI thread only
    std::atomic<bool> m_isDeletingProjects{false};
    QThreadPool m_pool;
};

} // namespace zelvora
