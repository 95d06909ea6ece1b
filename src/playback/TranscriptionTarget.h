#pragma once

#include <QString>

namespace zelvora {

// What the player needs of a transcript pane's view model: the track it serves and the time it
// follows. The transcript workflow's view model implements it; the composition root hands the
// player a factory for it.
class TranscriptionTarget {
public:
    virtual ~TranscriptionTarget() = default;
    virtual int audioTrack() const = 0;
    // Moves the view model to another track (nothing happens for the same track).
    virtual void updateTrack(int track) = 0;
    virtual void setCurrentTime(double seconds) = 0;
};

} // namespace zelvora
