#pragma once

#include "transcription/TranscriptionTypes.h"

#include <QString>

namespace zelvora {

class TranscriptLine;

// The decisions of the transcript pane, apart from any widget: what its content area shows, what
// the transcribe button offers, the status line of a running job, when a status change reloads,
// and the one time rule of a row (its pill text and its seek time, seconds as stored).
class TranscriptPaneRules {
public:
    using Status = TranscriptionTypes::TranscriptionStatus;

    enum class Content { transcriptArea, loadingCard, emptyCard };
    enum class TranscriptArea { preparing, progress, lines, emptyView };
    enum class TranscribeControls { download, cancelAndCheck, transcribeWithChevron };

    struct StatusLine {
        QString text;
        bool isError = false;
        bool operator==(const StatusLine&) const = default;
    };

    static Content content(bool hasTranscript, bool transcriptionInProgress, bool isLoadingTranscript);
    static TranscriptArea transcriptArea(bool isFormatting, bool transcriptionInProgress, bool hasTranscript,
                                         bool hasLines);
    static TranscribeControls transcribeControls(bool hasTranscript, bool transcriptionInProgress);
    // The method list shows while asked for and neither a transcript nor a job is there.
    static bool showsMethodList(bool showOptions, bool hasTranscript, bool transcriptionInProgress);
    static StatusLine statusLine(const Status& status);
    // A status in its plain form for the "Processing: " line: the case's name, then its values
    // with their labels in parentheses; texts in double quotes (a quote, a backslash or a control
    // character inside them escaped), numbers in decimal: extractingAudio(progress: 0.5).
    static QString statusDescription(const Status& status);
    // Whether a change to `status` reloads the transcript (a completion not already shown).
    static bool statusChangeNeedsRefresh(const Status& status, bool hasLines, const QString& projectID,
                                         int audioTrack);

    // Row 0 reads "00:00" and seeks to 0; every other row shows and seeks its stored time.
    static QString pillText(int index, const TranscriptLine& line);
    static double seekTime(int index, const TranscriptLine& line);
};

} // namespace zelvora
