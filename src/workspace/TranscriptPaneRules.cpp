/*
 * Turns flags and a transcription status into the pane's choices without touching any widget:
 * every function is static, reads only its arguments and returns an enum, a flag or a text. The
 * pane view calls content first and calls transcriptArea only when content picks the transcript
 * area. statusLine fills the progress card, statusDescription fills the processing line and the
 * log, and statusChangeNeedsRefresh gates reloads on completion. In each function the order of the
 * tests sets the precedence, so reordering them changes what the pane shows.
 */
#include "workspace/TranscriptPaneRules.h"

#include "transcript_store/TranscriptLine.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace zelvora {

// An existing transcript wins even while a job runs: (true, true, false) gives transcriptArea.
// Either a running job or a load in flight gives the loading card.
TranscriptPaneRules::Content TranscriptPaneRules::content(bool hasTranscript, bool inProgress, bool isLoading)
{
    if (hasTranscript)
        return Content::transcriptArea;
    if (inProgress || isLoading)
        return Content::loadingCard;
    return Content::emptyCard;
}

// The pane reaches this only after content chose the transcript area, so hasTranscript is true
// there. (false, false, true, false) falls through to emptyView because no lines are loaded yet.
TranscriptPaneRules::TranscriptArea TranscriptPaneRules::transcriptArea(bool isFormatting, bool inProgress,
                                                                        bool hasTranscript, bool hasLines)
{
    if (isFormatting)
        return TranscriptArea::preparing;
    if (inProgress)
        return TranscriptArea::progress;
    if (hasTranscript && hasLines)
        return TranscriptArea::lines;
    return TranscriptArea::emptyView;
}

// Download outranks Cancel and Check, so a job still flagged as running behind an existing
// transcript shows Download.
TranscriptPaneRules::TranscribeControls TranscriptPaneRules::transcribeControls(bool hasTranscript, bool inProgress)
{
    if (hasTranscript)
        return TranscribeControls::download;
    if (inProgress)
        return TranscribeControls::cancelAndCheck;
    return TranscribeControls::transcribeWithChevron;
}

bool TranscriptPaneRules::showsMethodList(bool showOptions, bool hasTranscript, bool inProgress)
{
    return showOptions && !hasTranscript && !inProgress;
}

TranscriptPaneRules::StatusLine TranscriptPaneRules::statusLine(const Status& status)
{
    using Kind = Status::Kind;
    switch (status.kind()) {
    case Kind::ExtractingAudio: {
        // A fraction of 0.425 becomes 42.5, truncates to 42 and reads "Extracting audio: 42%";
        // -0.5 reads "-50%".
        const double percent = status.progress() * 100.0;
        // Producers send fractions of 1; anything else is kept within an integer.
        long long whole = 0;
        // The 1e15 bound keeps the cast inside the range of long long; NaN, infinity or larger
        // values print 0.
        if (std::isfinite(percent) && std::abs(percent) < 1e15)
            whole = static_cast<long long>(std::trunc(percent));
        return {QStringLiteral("Extracting audio: %1%").arg(whole), false};
    }
    case Kind::Transcribing:
        return {status.description(), false};
    case Kind::Completed:
        return {QStringLiteral("Transcript completed!"), false};
    case Kind::Failed:
        // Failed reads errorText while Error reads description; both set isError, which the card
        // shows in red.
        return {QStringLiteral("Error: ") + status.errorText(), true};
    case Kind::Error:
        return {QStringLiteral("Error: ") + status.description(), true};
    case Kind::UploadingAudio:
        return {QStringLiteral("Uploading audio to transcription service..."), false};
    case Kind::Idle:
        break;
    }
    // Idle, and any kind value outside the listed cases, reads "Processing...".
    return {QStringLiteral("Processing..."), false};
}

namespace {

QString quoted(const QString& text)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': result += QStringLiteral("\\\""); break;
        case '\\': result += QStringLiteral("\\\\"); break;
        case '\n': result += QStringLiteral("\\n"); break;
        case '\r': result += QStringLiteral("\\r"); break;
        case '\t': result += QStringLiteral("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                result += QStringLiteral("\\u{%1}").arg(c.unicode(), 0, 16);
            else
                result += c;
        }
    }
    return result + QLatin1Char('"');
}

} // namespace

QString TranscriptPaneRules::statusDescription(const Status& status)
{
    using Kind = Status::Kind;
    switch (status.kind()) {
    case Kind::ExtractingAudio:
        // The shortest round-trip form prints 0.5 as "0.5" and 0.1 as "0.1", not as a long run of
        // digits.
        return QStringLiteral("extractingAudio(progress: %1)").arg(QString::number(status.progress(), 'g', QLocale::FloatingPointShortest));
    case Kind::Transcribing:
        return QStringLiteral("transcribing(description: %1)").arg(quoted(status.description()));
    case Kind::Completed:
        return QStringLiteral("completed(projectID: %1, audioTrack: %2)").arg(quoted(status.projectID()), QString::number(status.audioTrack()));
    case Kind::Failed:
        return QStringLiteral("failed(error: %1)").arg(quoted(status.errorText()));
    case Kind::Error:
        return QStringLiteral("error(description: %1, projectID: %2, audioTrack: %3)")
            .arg(quoted(status.description()), quoted(status.projectID()), QString::number(status.audioTrack()));
    case Kind::Idle:
        return QStringLiteral("idle");
    case Kind::UploadingAudio:
        return QStringLiteral("uploadingAudio");
    }
    // A kind value outside the enumerators yields an empty string.
    return {};
}

bool TranscriptPaneRules::statusChangeNeedsRefresh(const Status& status, bool hasLines, const QString& projectID,
                                                   int audioTrack)
{
    if (status.kind() != Status::Kind::Completed)
        return false;
    // A completion for project "A", track 2, while lines of A/2 are shown, gives false. The same
    // completion with no lines, or with a different track, gives true.
    return !(hasLines && status.projectID() == projectID && status.audioTrack() == audioTrack);
}

QString TranscriptPaneRules::pillText(int index, const TranscriptLine& line)
{
    // Row 0 always shows "00:00", whatever its stored timestamp is.
    if (index == 0)
        return QStringLiteral("00:00");
    return line.getFormattedTimestamp();
}

double TranscriptPaneRules::seekTime(int index, const TranscriptLine& line)
{
    if (index == 0)
        return 0.0;
    return line.timestamp;
}

} // namespace zelvora
