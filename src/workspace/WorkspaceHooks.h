#pragma once

#include "playback/VideoPlayerViewModel.h"
#include "projects/ProjectManager.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class AlertPresenter;
class KeyMomentsTab;
class TranscriptionViewModel;

// What the user chose in the workspace's file importer: the chosen files (none when the panel
// was cancelled), or why the choice failed.
struct VideoSelection {
    QStringList paths;
    std::optional<QString> error;
};

// What the project workspace needs of the rest of the application. The composition root fills
// these in; tests give fakes. An empty hook is skipped (or gives the default said here).
struct WorkspaceHooks {
    // The project record of a folder name; none when there is no such project.
    std::function<std::optional<ProjectManager::Project>(const QString& folderName)> findProject;
    // The player's dependencies (default: the production ones).
    std::function<std::unique_ptr<VideoPlayerViewModel>()> makeVideoModel;
    // A transcription view model for a video, a project (its folder name) and a track.
    std::function<std::unique_ptr<TranscriptionViewModel>(const QString& videoPath, const QString& projectName, int track)>
        makeTranscriptionViewModel;
    // The key-moments tab for a project and track, with the seek action of its rows.
    std::function<std::unique_ptr<KeyMomentsTab>(const QString& projectName, int track, std::function<void(double)> seek,
                                                 QWidget* parent)>
        makeKeyMomentsTab;
    // The assistant chat for the workspace's player.
    std::function<QWidget*(VideoPlayerViewModel* player, QWidget* parent)> makeAssistantView;
    // The transcription-method list of the transcript pane.
    std::function<QWidget*(TranscriptionViewModel*, QWidget* parent)> makeMethodList;
    // Opening a project: the transcription reset, the "ResetAllTranscriptionStates" post and the
    // app state's current project (its folder name).
    std::function<void()> broadcastReset;
    std::function<void()> postResetAllTranscriptionStates;
    std::function<void(const QString& projectName)> switchToProject;
    // Tells the user something went wrong (a video that cannot be chosen, no audio tracks).
    std::function<void(const QString& title, const QString& message)> showAlert;
    // Tells the user how things stand (an informational alert: a video without audio tracks).
    std::function<void(const QString& title, const QString& message)> showInformation;
    // The file importer: asks the user for a movie file (the panel is modal over `parent`).
    std::function<VideoSelection(QWidget* parent)> chooseVideoFile;
    // Returns to the projects page.
    std::function<void()> backToProjects;
    // Writes the selected track per project ("track_bookmark_" + name).
    std::function<void(const QString& key, int track)> saveTrackBookmark;
};

} // namespace zelvora
