/*
 * Builds the production WorkspaceHooks as lambdas that reach the application's shared singletons:
 * the project list, transcripts, the job queue, notifications, the app state and the settings
 * store. make fills the whole set; the only state it captures is a guarded pointer to the widget
 * whose window hosts alerts. makeWorkspace puts the opened project record ahead of the list
 * lookup, builds the workspace view on these hooks and connects it to navigation changes from the
 * app state.
 */
#include "workspace/ProductionWorkspaceHooks.h"

#include "app/WidgetAlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "assistant/ArdenoView.h"
#include "assistant/ChatViewModel.h"
#include "assistant/ModelSelectorView.h"
#include "assistant/SettingsView.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "playback/VideoPlayerViewModel.h"
#include "projects/ProjectManager.h"
#include "queue/QueueService.h"
#include "workflow/TranscriptManager.h"
#include "workflow/TranscriptionViewModel.h"
#include "workspace/KeyMomentsPaneTab.h"
#include "workspace/PlayerChatBinding.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptionMethodPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace zelvora {

WorkspaceHooks ProductionWorkspaceHooks::make(QWidget* window)
{
    WorkspaceHooks hooks;
    // Linear search by folder name; the first match wins, and nullopt is returned when none
    // matches.
    hooks.findProject = [](const QString& name) -> std::optional<ProjectManager::Project> {
        for (const auto& project : ProjectManager::shared().projects())
            if (project.name == name)
                return project;
        return std::nullopt;
    };
    // The player asks the transcript workflow and the job queue through these.
    hooks.makeVideoModel = [] {
        VideoPlayerViewModel::Dependencies dependencies;
        // The player asks whether a valid transcript exists for a project and track.
        dependencies.hooks.hasValidTranscript = [](const QString& projectId, int track) {
            return TranscriptManager::shared().hasValidTranscript(projectId, track);
        };
        dependencies.hooks.broadcastReset = [] { TranscriptionViewModel::broadcastReset(NotificationCenter::shared()); };
        // One entry per active job, so a project with two running jobs appears twice.
        dependencies.hooks.activeJobProjectIds = [] {
            QStringList names;
            for (const auto& job : QueueService::shared().activeJobs())
                names.append(job->projectID);
            return names;
        };
        return std::make_unique<VideoPlayerViewModel>(std::move(dependencies));
    };
    hooks.makeTranscriptionViewModel = [](const QString& video, const QString& name, int track) {
        return std::make_unique<TranscriptionViewModel>(video, name, track);
    };
    hooks.makeAssistantView = [](VideoPlayerViewModel* player, QWidget* parent) -> QWidget* {
        return new ArdenoView(new PlayerChatBinding(player), parent);
    };
    hooks.makeKeyMomentsTab = [](const QString& name, int track, std::function<void(double)> seek,
                                 QWidget* parent) -> std::unique_ptr<KeyMomentsTab> {
        return std::make_unique<KeyMomentsPaneTab>(name, track, std::move(seek), parent);
    };
    hooks.makeMethodList = [](TranscriptionViewModel* viewModel, QWidget* parent) -> QWidget* {
        return new TranscriptionMethodPanel(viewModel, parent);
    };
    hooks.broadcastReset = [] { TranscriptionViewModel::broadcastReset(NotificationCenter::shared()); };
    // Posted by name on the shared notification center; the name must match what its listeners
    // register.
    hooks.postResetAllTranscriptionStates = [] { NotificationCenter::shared().post(QStringLiteral("ResetAllTranscriptionStates")); };
    hooks.switchToProject = [](const QString& name) { ZelvoraAppState::shared().switchToProject(name); };
    // Alerts go over the window that holds `window` when they are raised: a screen built before
    // it was placed in its window still finds it.
    QPointer<QWidget> alertWindow(window);
    // Builds one alert function per style. The window is looked up when the alert is raised; if
    // the widget is gone by then, the presenter gets no parent.
    auto alertOf = [alertWindow](AlertSpec::Style style) {
        return [alertWindow, style](const QString& title, const QString& message) {
            WidgetAlertPresenter alerts(alertWindow ? alertWindow->window() : nullptr);
            AlertSpec spec;
            spec.style = style;
            // The hook's title becomes the alert's main text and its message the informative text.
            spec.messageText = title;
            spec.informativeText = message;
            alerts.runModal(spec);
        };
    };
    hooks.showAlert = alertOf(AlertSpec::Style::warning);
    hooks.showInformation = alertOf(AlertSpec::Style::informational);
    hooks.chooseVideoFile = [](QWidget* parent) {
        VideoSelection selection;
        const QString path = QFileDialog::getOpenFileName(
            parent, QStringLiteral("Select Video File"), QString(),
            QStringLiteral("Movies (*.mp4 *.m4v *.mov *.qt *.mkv *.avi *.webm *.mpg *.mpeg);;All files (*)"));
        // An empty path means the dialog was cancelled: the selection has neither paths nor an
        // error, and the workspace does nothing.
        if (path.isEmpty())
            return selection;
        const QFileInfo file(path);
        // A missing file is reported before an unreadable one, so at most one error is set. The
        // path is only filled when both checks pass.
        if (!file.isFile())
            selection.error = QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(file.fileName());
        else if (!file.isReadable())
            selection.error = QStringLiteral("The file “%1” couldn’t be opened because you don’t have permission to view it.").arg(file.fileName());
        else
            selection.paths = {file.absoluteFilePath()};
        return selection;
    };
    hooks.backToProjects = [] { ZelvoraAppState::shared().navigateToProjectsList(); };
    hooks.saveTrackBookmark = [](const QString& key, int track) { SettingsStore::shared().setValue(key, track); };
    return hooks;
}

QWidget* ProductionWorkspaceHooks::makeWorkspace(const ProjectManager::Project& project, QWidget* parent)
{
    // Alerts go over the parent's window; with no parent they have none.
    WorkspaceHooks hooks = make(parent ? parent->window() : nullptr);
    // The opened record answers its own name even before a reload of the project list includes it.
    // Any other name goes to the original lookup, or gets nullopt when there is none.
    hooks.findProject = [project, others = std::move(hooks.findProject)](const QString& name) -> std::optional<ProjectManager::Project> {
        if (name == project.name)
            return project;
        return others ? others(name) : std::nullopt;
    };
    auto* view = new ProjectWorkspaceView(project.name, std::move(hooks), parent);
    ZelvoraAppState& state = ZelvoraAppState::shared();
    // The view is the connection's context, so the connection ends when the view is destroyed. The
    // state is a singleton, so capturing it by reference outlives the view.
    QObject::connect(&state, &ZelvoraAppState::navigationStateChanged, view,
                     [view, &state] { view->handleNavigationChange(state.navigationState()); });
    return view;
}

} // namespace zelvora
