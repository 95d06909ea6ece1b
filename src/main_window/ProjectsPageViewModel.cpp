/*
 * Drives the projects page. It turns ProjectManager's projects into ProjectListModel rows, updates
 * durations as the cache finds them, and runs the open, rename, reveal, export and delete flows
 * with their alerts. Every collaborator comes through Dependencies. The constructor fills in
 * defaults for missing ones, so later code calls most of them without checks. Renames and deletes
 * this page starts are recorded in pending lists first. The manager's and ProjectDeletion's result
 * signals answer only entries in those lists and ignore operations started elsewhere. Background
 * work captures copies of what it needs, plus a QPointer, because the page may be gone when it
 * ends.
 */
#include "main_window/ProjectsPageViewModel.h"

#include "app/AlertPresenter.h"
#include "main_window/ProjectDeletion.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectNames.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace zelvora {

namespace {

void debugLine(const QString& text)
{
    logLine(QStringLiteral("DEBUG: ") + text);
}

} // namespace

// Only projects is required. Each default is built once here and captures the pointers it needs as
// they are now, such as projects for resolveBookmark and alerts for revealFile.
ProjectsPageViewModel::ProjectsPageViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Q_ASSERT checks only in debug builds; a release build with a null projects would fail at the
    // connects below.
    Q_ASSERT(m_deps.projects);
    if (!m_deps.durations) {
        // The fallback cache lives in m_ownDurations for this object's lifetime, and
        // m_deps.durations points into it.
        m_ownDurations = std::make_unique<ProjectDurationCache>();
        m_deps.durations = m_ownDurations.get();
    }
    if (!m_deps.notifications)
        m_deps.notifications = &NotificationCenter::shared();
    if (!m_deps.resolveBookmark) {
        ProjectManager* projects = m_deps.projects;
        m_deps.resolveBookmark = [projects](const QString& text) { return projects->resolveBookmark(text); };
    }
    if (!m_deps.updateMetadata) {
        m_deps.updateMetadata = [](const QString& path, const QJsonObject& changes, QString* error) {
            return ProjectMetadata::update(path, changes, error);
        };
    }
    if (!m_deps.runInBackground)
        m_deps.runInBackground = [](std::function<void()> work) { runWaitingWork(std::move(work)); };
    if (!m_deps.revealFile) {
        AlertPresenter* alerts = m_deps.alerts;
        // The default reveal opens the folder that holds the file, not the file itself, and does
        // nothing when no alerts are given.
        m_deps.revealFile = [alerts](const QString& path) {
            if (alerts)
                alerts->openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
        };
    }

    connect(m_deps.projects, &ProjectManager::projectsChanged, this, &ProjectsPageViewModel::refreshProjectItems);
    connect(m_deps.durations, &ProjectDurationCache::durationFound, this, &ProjectsPageViewModel::showDurationFound);
    connect(m_deps.projects, &ProjectManager::renameFinished, this,
            [this](const QString& oldName, const QString& newName, bool succeeded) {
                // The key is built the same way as in renameProject: old name, a QChar(0), new
                // name. removeOne removes one entry only, so each rename request the page made is
                // answered by exactly one signal. A rename the page did not start is ignored.
                const QString key = oldName + QChar(0) + newName;
                if (!m_pendingRenames.removeOne(key))
                    return;
                if (succeeded) {
                    m_deps.notifications->post(QString::fromLatin1(setProjectNotification),
                                               {{QStringLiteral("projectName"), newName}});
                    debugLine(QStringLiteral("✅ Rename operation completed"));
                } else {
                    showAlert(QStringLiteral("Rename Failed"),
                              QStringLiteral("The project \"%1\" could not be renamed to \"%2\". It keeps its old name.")
                                  .arg(oldName, newName));
                }
                // Emitted for both outcomes of a page-started rename, after the notification or
                // alert.
                emit renameFinished(oldName, newName, succeeded);
            });
    // Without a deletion dependency the delete signals are never connected, and deleteProject
    // returns early.
    if (m_deps.deletion) {
        connect(m_deps.deletion, &ProjectDeletion::finished, this, [this](const QString& name, bool succeeded) {
            // Only deletes requested through deleteProject are answered; a finished signal for any
            // other name is ignored.
            if (!m_pendingDeletes.removeOne(name))
                return;
            if (succeeded)
                showDeletedNotice();
            else
                showAlert(QStringLiteral("Delete Failed"),
                          QStringLiteral("The project \"%1\" could not be deleted. Its files are still in place.").arg(name));
        });
        connect(m_deps.deletion, &ProjectDeletion::allFinished, this, [this](bool succeeded) {
            // Answered only after performDeleteAll has set the flag. It is cleared first, so a
            // second allFinished is ignored.
            if (!m_deleteAllPending)
                return;
            m_deleteAllPending = false;
            if (succeeded)
                showDeletedNotice();
            else
                showAlert(QStringLiteral("Delete Failed"), QStringLiteral("Some projects could not be deleted."));
        });
    }
}

ProjectsPageViewModel::~ProjectsPageViewModel() = default;

void ProjectsPageViewModel::appear()
{
    // Each appearance posts the clear notification and rebuilds the rows before it observes
    // refreshes.
    m_deps.notifications->post(QString::fromLatin1(clearProjectNotification));
    refreshProjectItems();
    // One observer for the life of this page, however often it is shown; it goes with the page.
    m_refreshObservation = NotificationObservation(
        *m_deps.notifications, QString::fromLatin1(refreshProjectsListNotification), [this](const Notification&) {
            // The handler queues the reload on this object's thread instead of reloading inside
            // the post call. With this as context, a queued call is dropped if the page is
            // destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    debugLine(QStringLiteral("📢 [REFRESH] Received notification to refresh projects list"));
                    m_deps.projects->loadProjects();
                    refreshProjectItems();
                },
                Qt::QueuedConnection);
        });
}

// Rebuilds every row from the manager's current list, in its order, and replaces the model's rows
// in one setItems call.
void ProjectsPageViewModel::refreshProjectItems()
{
    QList<ProjectItem> items;
    const QList<Project> projects = m_deps.projects->projects();
    items.reserve(projects.size());
    for (const Project& project : projects)
        items.append(ProjectItem::make(project, *m_deps.durations));
    m_model.setItems(std::move(items));
    emit itemsChanged();
}

// Several projects can share one video, so the scan goes through every row and updates each match.
void ProjectsPageViewModel::showDurationFound(const QString& videoPath)
{
    // Only the rows of that video change; the others are left alone.
    const QList<ProjectItem>& items = m_model.items();
    for (int row = 0; row < items.size(); ++row) {
        const ProjectItem& item = items.at(row);
        if (item.project.videoPath == videoPath)
            m_model.setDuration(row, ProjectItem::durationText(item.project, *m_deps.durations));
    }
}

// An empty path is ignored without an alert. A path that is missing, is not a file, or cannot be
// read gets the warning instead.
void ProjectsPageViewModel::importVideo(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        showAlert(QStringLiteral("Could Not Create Project"), QStringLiteral("The video file cannot be read:\n") + path);
        return;
    }
    const QString fileName = file.fileName();
    // The file name stays in m_creating while the background creation runs. removeOne later drops
    // a single entry, so two imports of same-named files each keep their own.
    m_creating.append(fileName);
    emit creatingProjectsChanged();
    QPointer<ProjectsPageViewModel> self(this);
    // The user may have left the page by the time the creation ends: a failure is still shown,
    // through the window's alerts, which outlive the page.
    AlertPresenter* alerts = m_deps.alerts;
    m_deps.projects->createProjectInBackground(path, [self, alerts, path, fileName](const std::optional<Project>& created,
                                                                                    const QString& error) {
        // The creating list is only touched when the page still exists. The failure warning below
        // does not depend on the page.
        if (self) {
            self->m_creating.removeOne(fileName);
            emit self->creatingProjectsChanged();
        }
        if (!created) {
            showWarning(alerts, QStringLiteral("Could Not Create Project"),
                        error.isEmpty() ? QStringLiteral("The project could not be made from ") + path : error);
        }
        if (!self)
            return;
        self->m_deps.projects->loadProjects();
        self->refreshProjectItems();
    });
}

// A projectFolder dependency takes precedence over the folder recorded in the project.
QString ProjectsPageViewModel::folderOf(const Project& project) const
{
    if (m_deps.projectFolder)
        return m_deps.projectFolder(project.name);
    return project.folderPath;
}

// Steps, in order: a recorded path that is a file returns the project unchanged. Otherwise the
// bookmark in metadata.json is tried, but only when the name passes isSafe and the file exists.
// The bookmark must be a string, decode strictly as base64, resolve, and resolve to an existing
// file. Then a copy with the new path is returned. Every other outcome shows the missing-file
// dialog and returns nullopt, and that dialog may itself start a relink or a delete.
std::optional<ProjectManager::Project> ProjectsPageViewModel::checkVideoFileExists(Project project)
{
    debugLine(QStringLiteral("🔍 [VIDEO CHECK] Checking if video file exists for project: ") + project.name);
    debugLine(QStringLiteral("🔍 [VIDEO CHECK] Video path: ") + project.videoPath);
    if (!project.videoPath.isEmpty() && QFileInfo(project.videoPath).isFile())
        return project;
    debugLine(QStringLiteral("⚠️ [VIDEO CHECK] Video file not found at: ") + project.videoPath);

    const QString metadataPath = ProjectMetadata::pathInFolder(folderOf(project));
    if (ProjectNames::isSafe(project.name) && QFileInfo::exists(metadataPath)) {
        QString error;
        const std::optional<QJsonObject> metadata = ProjectMetadata::read(metadataPath, &error);
        if (!metadata) {
            debugLine(QStringLiteral("❌ Error reading or updating metadata: ") + error);
        } else if (const QJsonValue bookmark = metadata->value(ProjectMetadata::bookmarkDataKey); bookmark.isString()) {
            debugLine(QStringLiteral("🔑 Found bookmark data, attempting to resolve"));
            // AbortOnBase64DecodingErrors fails on any character outside base64 instead of
            // skipping it. The decoded bytes are only checked here; resolveBookmark receives the
            // encoded text.
            const bool decodable =
                QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors).decodingStatus
                == QByteArray::Base64DecodingStatus::Ok;
            if (!decodable)
                debugLine(QStringLiteral("❌ Invalid bookmark data encoding"));
            const std::optional<QString> resolved = decodable ? m_deps.resolveBookmark(bookmark.toString()) : std::nullopt;
            if (resolved)
                debugLine(QStringLiteral("✅ Successfully resolved security-scoped resource"));
            if (resolved && QFileInfo(*resolved).isFile()) {
                debugLine(QStringLiteral("✅ Video file found at resolved path: ") + *resolved);
                // The video opens from where it is; recording the path is only a convenience for
                // the next load, so a metadata.json that cannot be written does not stop it.
                QString writeError;
                if (m_deps.updateMetadata(metadataPath, {{ProjectMetadata::videoPathKey, *resolved}}, &writeError))
                    debugLine(QStringLiteral("✅ Updated project metadata with new path"));
                else
                    debugLine(QStringLiteral("❌ Error reading or updating metadata: ") + writeError);
                Project found = project;
                found.videoPath = *resolved;
                return found;
            }
            if (resolved)
                debugLine(QStringLiteral("❌ Video file not found at resolved path either"));
        }
    }
    showMissingFileDialog(project);
    return std::nullopt;
}

// Without alerts nothing is shown and the caller still gets nullopt. Button 0 relinks and button 1
// deletes. Any other answer, such as a dialog closed some other way, is only logged.
void ProjectsPageViewModel::showMissingFileDialog(Project project)
{
    if (!m_deps.alerts)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Oops...we can't find the video file.");
    alert.informativeText = QStringLiteral("The video file for this project couldn't be located at:\n") + project.videoPath;
    alert.buttons = {QStringLiteral("Re-Link Video"), QStringLiteral("Delete Project")};
    alert.destructiveButton = 1;
    const int answer = m_deps.alerts->runModal(alert);
    if (answer == 0) {
        debugLine(QStringLiteral("🔗 Opening VideoRelinkView for project: ") + project.name);
        emit relinkRequested(project);
    } else if (answer == 1) {
        debugLine(QStringLiteral("🗑️ User chose to delete project with missing video file"));
        // The dialog's own button is the confirmation, so this goes straight to deleteProject
        // without the confirmDelete prompt.
        deleteProject(project);
    } else {
        debugLine(QStringLiteral("Unexpected response from missing file dialog"));
    }
}

void ProjectsPageViewModel::selectProject(const Project& project)
{
    // The notification is posted before the onProjectSelected callback, whether or not that
    // callback is set.
    m_deps.notifications->post(QString::fromLatin1(setProjectNotification), {{QStringLiteral("projectName"), project.name}});
    if (m_deps.onProjectSelected)
        m_deps.onProjectSelected(project);
}

void ProjectsPageViewModel::openProject(Project project)
{
    if (const std::optional<Project> found = checkVideoFileExists(project))
        selectProject(*found);
}

// Reloads the list first, then acts on the first project with that name. If none matches, nothing
// happens.
void ProjectsPageViewModel::handleRelinkSuccess(const QString& projectName)
{
    m_deps.projects->loadProjects();
    for (const Project& project : m_deps.projects->projects()) {
        if (project.name != projectName)
            continue;
        Project found = project;
        // The relink has just recorded the new video; the list may not have been reloaded yet.
        if (const std::optional<QJsonObject> metadata = ProjectMetadata::read(ProjectMetadata::pathInFolder(folderOf(project)))) {
            const QString path = metadata->value(ProjectMetadata::videoPathKey).toString();
            if (!path.isEmpty() && QFileInfo(path).isFile())
                found.videoPath = path;
        }
        debugLine(QStringLiteral("🎯 Navigating to project with updated file path"));
        selectProject(found);
        return;
    }
}

void ProjectsPageViewModel::showAlert(const QString& title, const QString& message)
{
    showWarning(m_deps.alerts, title, message);
}

// Static, so the import callback can warn after the page is gone. With null alerts nothing is
// shown.
void ProjectsPageViewModel::showWarning(AlertPresenter* alerts, const QString& title, const QString& message)
{
    if (!alerts)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = title;
    alert.informativeText = message;
    alerts->runModal(alert);
}

// Checks in order: the folder exists, a text prompt is set, the prompt is not cancelled, the
// trimmed name is non-empty and differs, ProjectNames accepts it, and no project already has it.
// Any failure stops the rename. Example: "  Demo " for project "Demo" trims to the same name and
// nothing happens.
void ProjectsPageViewModel::renameProject(Project project)
{
    debugLine(QStringLiteral("🔍 Rename request initiated for project: ") + project.name);
    const QString folder = folderOf(project);
    if (!QFileInfo::exists(folder)) {
        showAlert(QStringLiteral("Error"), QStringLiteral("Project folder not found at ") + folder);
        return;
    }
    if (!m_deps.askForText)
        return;
    const std::optional<QString> answer =
        m_deps.askForText(QStringLiteral("Rename Project"), QStringLiteral("Enter a new name for this project:"), project.name);
    if (!answer)
        return;
    const QString newName = answer->trimmed();
    if (newName.isEmpty() || newName == project.name)
        return;
    if (const QString problem = ProjectNames::validationError(newName); !problem.isEmpty()) {
        showAlert(QStringLiteral("Cannot Rename Project"), problem);
        return;
    }
    // Names are compared exactly, so "demo" does not clash with "Demo" here.
    for (const Project& other : m_deps.projects->projects()) {
        if (other.name == newName) {
            showAlert(QStringLiteral("Cannot Rename Project"), QStringLiteral("A project named \"%1\" already exists.").arg(newName));
            return;
        }
    }
    debugLine(QStringLiteral("🔄 Rename confirmed: ") + project.name + QStringLiteral(" → ") + newName);
    debugLine(QStringLiteral("🔐 Closing database connections"));
    // Closing waits for the database's queue; the rename closes them again on its own worker
    // before it moves anything, so this need not be waited for.
    if (m_deps.resetDatabaseConnections)
        m_deps.runInBackground([reset = m_deps.resetDatabaseConnections, name = project.name] { reset(name); });
    debugLine(QStringLiteral("📁 Calling projectManager.renameProject"));
    const QString key = project.name + QChar(0) + newName;
    // The key is recorded before the call, so a renameFinished emitted during renameProject still
    // finds it.
    m_pendingRenames.append(key);
    const QString refusal = m_deps.projects->renameProject(project, newName);
    // A refusal never reaches the manager's signal. The key is removed here and
    // renameFinished(false) is emitted directly.
    if (!refusal.isEmpty()) {
        m_pendingRenames.removeOne(key);
        showAlert(QStringLiteral("Cannot Rename Project"), refusal);
        emit renameFinished(project.name, newName, false);
    }
}

void ProjectsPageViewModel::openProjectFolder(Project project)
{
    const QString folder = folderOf(project);
    // For an existing folder, no alerts means nothing opens and nothing is shown.
    if (QFileInfo(folder).isDir()) {
        if (m_deps.alerts)
            m_deps.alerts->openUrl(QUrl::fromLocalFile(folder));
        return;
    }
    showAlert(QStringLiteral("Folder Not Found"), QStringLiteral("The project folder could not be found at:\n") + folder);
}

// Track 1 is tried first, then 0 to maxExportTrack in rising order, skipping 1. With transcripts
// on tracks 0 and 3 but not 1, the result is 0. An empty hasTranscript gives nullopt.
std::optional<int> ProjectsPageViewModel::exportTrack(const std::function<bool(const QString&, int)>& hasTranscript,
                                                     const QString& projectName)
{
    if (!hasTranscript)
        return std::nullopt;
    if (hasTranscript(projectName, 1))
        return 1;
    for (int track = 0; track <= maxExportTrack; ++track) {
        if (track != 1 && hasTranscript(projectName, track))
            return track;
    }
    return std::nullopt;
}

void ProjectsPageViewModel::exportProjectTranscript(Project project)
{
    QPointer<ProjectsPageViewModel> self(this);
    // The background work gets copies of the name and both functions and touches nothing else of
    // the page. The result goes back through runOnGuiThread, where the QPointer is checked.
    m_deps.runInBackground([self, name = project.name, hasTranscript = m_deps.hasTranscript,
                            exportTranscript = m_deps.exportTranscript] {
        std::optional<QString> written;
        if (const std::optional<int> track = exportTrack(hasTranscript, name); track && exportTranscript)
            written = exportTranscript(name, *track);
        runOnGuiThread([self, written] {
            if (!self)
                return;
            // A missing track, a missing exportTranscript, or an export that returns nullopt all
            // end in the same "no transcript" alert. revealFile is always set after the
            // constructor.
            if (written) {
                self->m_deps.revealFile(*written);
                return;
            }
            self->showAlert(QStringLiteral("Export Failed"),
                            QStringLiteral("No transcript available for this project. Please transcribe the audio first."));
        });
    });
}

void ProjectsPageViewModel::confirmDelete(Project project)
{
    debugLine(QStringLiteral("Delete confirmation dialog for ") + project.name);
    if (!m_deps.alerts)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Delete Project");
    alert.informativeText = QStringLiteral("Are you sure you want to delete \"") + project.name + QStringLiteral("\"? This cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // Button 0 is Delete. Every other answer counts as cancel, and with no alerts nothing is
    // deleted.
    if (m_deps.alerts->runModal(alert) != 0) {
        debugLine(QStringLiteral("User cancelled delete for ") + project.name);
        return;
    }
    debugLine(QStringLiteral("User confirmed delete for ") + project.name);
    deleteProject(project);
}

void ProjectsPageViewModel::deleteProject(Project project)
{
    if (!m_deps.deletion)
        return;
    // The name is recorded before the call, so a finished signal emitted during deleteProject
    // still matches it.
    m_pendingDeletes.append(project.name);
    m_deps.deletion->deleteProject(project);
}

void ProjectsPageViewModel::confirmDeleteAll()
{
    // With no projects there is no dialog, only a log line.
    if (!hasProjects()) {
        debugLine(QStringLiteral("⚠️ Delete All Projects button clicked but no projects to delete"));
        return;
    }
    debugLine(QStringLiteral("🗑️ Delete All Projects button clicked"));
    if (!m_deps.alerts)
        return;
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Delete All Projects?");
    alert.informativeText =
        QStringLiteral("This will permanently remove all projects and their associated data. This action cannot be undone.");
    alert.buttons = {QStringLiteral("Delete All"), QStringLiteral("Cancel")};
    if (m_deps.alerts->runModal(alert) == 0)
        performDeleteAll();
}

void ProjectsPageViewModel::performDeleteAll()
{
    debugLine(QStringLiteral("🗑️ Delete All Projects confirmed"));
    if (m_deps.deletion) {
        // The flag is set before the call, so an allFinished emitted during deleteAllProjects is
        // still answered.
        m_deleteAllPending = true;
        m_deps.deletion->deleteAllProjects();
    }
    debugLine(QStringLiteral("✅ Delete All Projects completed"));
    // The reload waits deleteAllRefreshMilliseconds whether or not a deletion dependency exists.
    // The timer has this as context, so it is dropped if the page is destroyed first.
    QTimer::singleShot(m_deps.deleteAllRefreshMilliseconds, this, [this] {
        debugLine(QStringLiteral("🔄 Refreshing project list after deletion"));
        m_deps.projects->loadProjects();
        refreshProjectItems();
    });
}

void ProjectsPageViewModel::showDeletedNotice()
{
    setShowDeletedNotification(true);
    // The notice hides itself after noticeMilliseconds; the timer is dropped with the page.
    QTimer::singleShot(m_deps.noticeMilliseconds, this, [this] { setShowDeletedNotification(false); });
}

void ProjectsPageViewModel::dismissDeletedNotification()
{
    setShowDeletedNotification(false);
}

void ProjectsPageViewModel::setShowDeletedNotification(bool show)
{
    // A call with no change emits nothing, so hiding an already hidden notice is silent.
    if (m_showDeletedNotification == show)
        return;
    m_showDeletedNotification = show;
    emit showDeletedNotificationChanged();
}

} // namespace zelvora
