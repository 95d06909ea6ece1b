#pragma once

#include "transcription/TranscriptionTypes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// Reading the service's transcript object ("id", "status", "text", "words", "utterances",
// "error"). Word and utterance times arrive in milliseconds; every segment built here is in
// seconds, converted once.
class AssemblyAITranscript {
public:
    // The transcript text: "text", else the "text" of the words (then of the utterances) joined
    // with single blanks; none when there is nothing.
    static std::optional<QString> transcriptText(const QJsonObject& transcript);

    // Sentence segments from "words": word texts joined with blanks, a sentence ends after a word
    // ending in ".", "?" or "!"; each segment runs from its first word's start to its last word's
    // end. Without words, one segment per utterance. Times in seconds.
    static QList<TranscriptSegment> sentenceSegments(const QJsonObject& transcript);

    // A service time in milliseconds as seconds; none for a missing, non-finite or negative value.
    static std::optional<double> millisecondsToSeconds(const QJsonValue& value);
};

} // namespace zelvora
