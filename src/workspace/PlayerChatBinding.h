#pragma once

#include "assistant/ChatPlayerBinding.h"

namespace zelvora {

class VideoPlayerViewModel;

// The assistant's view of the workspace's player: the open project, its track and exact seeks.
class PlayerChatBinding : public ChatPlayerBinding {
    Q_OBJECT
public:
    // The binding lives as a child of the player model it reads.
    explicit PlayerChatBinding(VideoPlayerViewModel* player);

    QString currentProjectName() const override;
    int selectedAudioTrack() const override;
    bool hasPlayer() const override;
    void seekExactly(double seconds) override;

private:
    VideoPlayerViewModel* m_player;
};

} // namespace zelvora
