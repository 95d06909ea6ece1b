#pragma once

#include "playback/TranscriptionTarget.h"
#include "playback/VideoPlayerViewModel.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace zelvora {

class TranscriptPaneView;
class TranscriptionViewModel;

// The transcription test console's transcript pane: the pane over the transcript view model that
// the console's player gives for its video and its selected track. When the player gives another
// one (the project's saved track applied after loading, a track chosen later) the pane follows.
// A click on a line seeks the player to the line's time. The pane is the workspace's own, with
// its method panel, model-download sheets and error alert.
class ConsoleTranscriptPane : public QWidget {
    Q_OBJECT
public:
    ConsoleTranscriptPane(VideoPlayerViewModel* player, QWidget* parent = nullptr);
    ~ConsoleTranscriptPane() override;

    // What the player makes for a video, a project and a track: the view model behind the pane.
    static std::shared_ptr<TranscriptionTarget> makeTarget(std::unique_ptr<TranscriptionViewModel> viewModel);

    // The view model the pane shows; none while the player has no video.
    TranscriptionViewModel* transcriptionViewModel() const;
    TranscriptPaneView* pane() const { return m_pane; }
    VideoPlayerViewModel* player() const { return m_player; }

private:
    void follow();

    QPointer<VideoPlayerViewModel> m_player;
    std::shared_ptr<TranscriptionTarget> m_target;
    TranscriptPaneView* m_pane = nullptr;
};

} // namespace zelvora
