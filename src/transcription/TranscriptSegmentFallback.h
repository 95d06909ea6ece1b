#pragma once

// Used only until the transcript store provides its own segment record
// ("transcript_store/TranscriptSegment.h"); the fields and their meaning are the same.

#include <QString>

#include <optional>

namespace zelvora {

struct TranscriptSegment {
    QString text;
    double startTime = 0.0; // seconds
    double endTime = 0.0;   // seconds
    std::optional<int> paragraphId;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};

} // namespace zelvora
