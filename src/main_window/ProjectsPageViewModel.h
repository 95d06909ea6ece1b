#pragma once

#include "main_window/ProjectDurationCache.h"
#include "main_window/ProjectListModel.h"
#include "platform/NotificationCenter.h"
#include "projects/ProjectManager.h"

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zelvora {

class AlertPresenter;
class ProjectDeletion;

// The projects page without its widgets: the rows, creating a project from a video file, the
// video check that runs before a project opens (with the missing-video dialog and relinking),
// rename, the project folder, transcript export and deletion. Projects are named by their folder
// name everywhere; the row's id only picks the row. GUI thread only. Observers and timers belong
// to this object and end with it.
class ProjectsPageViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showDeletedNotification READ showDeletedNotification NOTIFY showDeletedNotificationChanged)
    Q_PROPERTY(bool hasProjects READ hasProjects NOTIFY itemsChanged)
    Q_PROPERTY(bool isCreatingProject READ isCreatingProject NOTIFY creatingProjectsChanged)
public:
    using Project = ProjectManager::Project;

    struct Dependencies {
        ProjectManager* projects = nullptr;
        ProjectDeletion* deletion = nullptr;
        NotificationCenter* notifications = nullptr;
        // The window's alerts. They outlive the page: a project creation that fails after the page
        // is gone is still reported through them.
        AlertPresenter* alerts = nullptr;
        // The folder of a project name (default: the project record's folder).
        std::function<QString(const QString& name)> projectFolder;
        // The video path a stored bookmark leads to (default: the project manager's).
        std::function<std::optional<QString>(const QString& bookmarkText)> resolveBookmark;
        // Sets keys of a metadata.json (default: ProjectMetadata::update).
        std::function<bool(const QString& path, const QJsonObject& changes, QString* error)> updateMetadata;
        std::function<bool(const QString& name, int track)> hasTranscript;
        std::function<std::optional<QString>(const QString& name, int track)> exportTranscript;
        std::function<void(const QString& name)> resetDatabaseConnections;
        // Runs store and file work away from the GUI thread (default: the waiting-work pool).
        std::function<void(std::function<void()>)> runInBackground;
        // Asks for a line of text; none when cancelled.
        std::function<std::optional<QString>(const QString& title, const QString& message, const QString& text)> askForText;
        // Shows a file in the file manager (default: opens its folder through the alerts).
        std::function<void(const QString& path)> revealFile;
        // Opens a project (the main window's action).
        std::function<void(const Project& project)> onProjectSelected;
        ProjectDurationCache* durations = nullptr; // default: one of its own
        int noticeMilliseconds = 3000;
        int deleteAllRefreshMilliseconds = 500;
    };

    static constexpr const char* setProjectNotification = "zelvoraSetProject";
    static constexpr const char* clearProjectNotification = "zelvoraClearProject";
    static constexpr const char* refreshProjectsListNotification = "RefreshProjectsList";
    // Tracks tried for an export after track 1, lowest first.
    static constexpr int maxExportTrack = 32;

    explicit ProjectsPageViewModel(Dependencies dependencies, QObject* parent = nullptr);
    ~ProjectsPageViewModel() override;

    ProjectListModel* model() { return &m_model; }
    bool hasProjects() const { return m_model.rowCount() > 0; }
    bool showDeletedNotification() const { return m_showDeletedNotification; }
    void dismissDeletedNotification();

    // The page is shown: clears the current project, rebuilds the rows and starts following
    // "RefreshProjectsList" (one observer for the page, however often it is shown).
    void appear();
    void refreshProjectItems();

    // Makes a project from a picked video file in the background (reading the video may take a
    // while); the page stays as it is and lists the project when it is made. A creation that fails
    // is reported through the alerts, even when the user has left the page by then.
    void importVideo(const QString& path);
    bool isCreatingProject() const { return !m_creating.isEmpty(); }
    // The names of the video files projects are being made from, in the order they were picked.
    QStringList creatingProjectFiles() const { return m_creating; }

    // Every operation on a project takes its own copy of the record: a list refresh that arrives
    // while one of its dialogs runs replaces the rows it was picked from.

    // Finds the project's video. Gives the record to open (with the path where the video really
    // is), or none after the missing-video dialog has had its answer.
    std::optional<Project> checkVideoFileExists(Project project);
    void openProject(Project project);
    // The relink sheet finished: the project is found again by name (ids change on every load).
    void handleRelinkSuccess(const QString& projectName);

    void renameProject(Project project);
    void openProjectFolder(Project project);
    // Finds the track to export and writes its transcript on a worker (the store is asked about
    // each track, and the whole transcript is written), then shows the file or the failure.
    void exportProjectTranscript(Project project);
    // The track exported for a project: 1 when it has a transcript, else the lowest that has one.
    static std::optional<int> exportTrack(const std::function<bool(const QString&, int)>& hasTranscript,
                                          const QString& projectName);
    void confirmDelete(Project project);
    void deleteProject(Project project);
    void confirmDeleteAll();
    void performDeleteAll();

signals:
    void itemsChanged();
    void creatingProjectsChanged();
    void showDeletedNotificationChanged();
    // The missing-video dialog asked for the relink sheet.
    void relinkRequested(const ProjectManager::Project& project);
    void renameFinished(const QString& oldName, const QString& newName, bool succeeded);

private:
    void setShowDeletedNotification(bool show);
    void showDeletedNotice();
    void showMissingFileDialog(Project project);
    void showAlert(const QString& title, const QString& message);
    static void showWarning(AlertPresenter* alerts, const QString& title, const QString& message);
    void selectProject(const Project& project);
    QString folderOf(const Project& project) const;
    void showDurationFound(const QString& videoPath);

    Dependencies m_deps;
    ProjectListModel m_model;
    std::unique_ptr<ProjectDurationCache> m_ownDurations;
    NotificationObservation m_refreshObservation;
    QStringList m_pendingDeletes;
    QStringList m_pendingRenames;
    QStringList m_creating; // file names, one per creation under way
    bool m_showDeletedNotification = false;
    bool m_deleteAllPending = false;
};

} // namespace zelvora
