#pragma once

#include "playback/VideoPlayerViewModel.h"
#include "projects/ProjectManager.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zelvora {

class TranscriptionViewModel;

// Development mode's transcription test console for a project. The console owns the project's
// player: the project's video is loaded when the console is built, and the player hears that its
// screen is gone when the console goes. Its transcript pane shows the transcript view model that
// the player gives for the track it has selected, which is the track the console extracts.
class TranscriptionTestWiring {
public:
    struct Dependencies {
        // The player's services (default: the production ones).
        std::function<VideoPlayerViewModel::Dependencies()> player;
        // The transcript view model of a video, a project and a track (default: the production one).
        std::function<std::unique_ptr<TranscriptionViewModel>(const QString& videoPath, const QString& projectName, int track)>
            makeTranscriptionViewModel;
    };

    // Without a project: the plain notice.
    static QWidget* makeConsole(const std::optional<ProjectManager::Project>& project, QWidget* parent,
                                Dependencies dependencies = {});
};

} // namespace zelvora
