#pragma once

#include "transcript_store/TranscriptSegment.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// Where the chat reads a project's transcript: the stored segments of a track, else the raw
// stored text. Both may be called off the GUI thread.
struct ChatTranscriptAccess {
    std::function<TranscriptSegments(const QString& projectName, int track)> loadSegments;
    std::function<std::optional<QString>(const QString& projectName, int track)> getRawTranscript;
};

} // namespace zelvora
