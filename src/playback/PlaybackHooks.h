#pragma once

#include "playback/TranscriptionTarget.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace zelvora {

// What the player asks of later layers (the transcript workflow and the job queue). The
// composition root fills these in; an empty hook answers "nothing" (no transcript, no jobs).
struct PlaybackHooks {
    // Whether a usable transcript is stored for a project (its name) and a zero-based track.
    std::function<bool(const QString& projectId, int track)> hasValidTranscript;
    // Tells every transcript view model to reset ("Zelvora.ResetAllTranscriptions").
    std::function<void()> broadcastReset;
    // Makes a transcript view model for a video, a project (its name) and a track.
    std::function<std::shared_ptr<TranscriptionTarget>(const QString& videoPath, const QString& projectId, int track)>
        makeTranscriptionViewModel;
    // The project names of the jobs that are queued or processing now.
    std::function<QStringList()> activeJobProjectIds;
};

} // namespace zelvora
