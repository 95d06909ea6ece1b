/*
 * Adapts the video player view model to the assistant's ChatPlayerBinding, forwarding each query
 * and each seek straight to it.
 */
#include "workspace/PlayerChatBinding.h"

#include "playback/VideoPlayerViewModel.h"

namespace zelvora {

PlayerChatBinding::PlayerChatBinding(VideoPlayerViewModel* player)
    : ChatPlayerBinding(player)
    , m_player(player)
{
    // The player's signal is relayed as the binding's own, so the assistant hears of project
    // switches.
    connect(player, &VideoPlayerViewModel::currentProjectNameChanged, this, &ChatPlayerBinding::currentProjectNameChanged);
}

QString PlayerChatBinding::currentProjectName() const
{
    return m_player->currentProjectName();
}

int PlayerChatBinding::selectedAudioTrack() const
{
    return m_player->selectedAudioTrack();
}

bool PlayerChatBinding::hasPlayer() const
{
    // True only while the player model holds a media backend.
    return m_player->player() != nullptr;
}

void PlayerChatBinding::seekExactly(double seconds)
{
    m_player->seek(seconds);
}

} // namespace zelvora
