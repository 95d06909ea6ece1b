/*
 * Runs a key-moments job. On the GUI thread it copies what the worker needs, then starts the work
 * on the queue's worker pool. The worker builds the transcript text and calls the extractor unless
 * the job is already cancelled. Progress and the run's end go back to the GUI thread as queued
 * calls on the queue object, in the steps 0.1, 0.3 and 0.9, then completed or failed.
 */
#include "queue/KeyMomentsJobProcessor.h"

#include "platform/Log.h"
#include "queue/KeyMomentsExtractor.h"
#include "queue/QueueService.h"
#include "queue/TranscriptConsolidation.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace zelvora {

namespace {

void debugLine(const QString& line)
{
    logLine(QStringLiteral("DEBUG: ") + line);
}

// The text the model reads, or why there is none.
struct TranscriptText {
    std::optional<QString> text;
    QString error;
};

// Formatted lines are used only when there are at least two. They are stable-sorted by timestamp,
// so equal times keep their order, and consolidated into one text. Otherwise, including when the
// source has no formatted-line function, the raw transcript is used. If that is also missing, the
// result is an error naming the project and track.
TranscriptText transcriptTextFor(const TranscriptLineSource& source, const QString& projectID, int trackID)
{
    const std::optional<TranscriptLineSource::DisplayLines> lines =
        source.getFormattedTranscript ? source.getFormattedTranscript(projectID, trackID) : std::nullopt;
    if (lines && lines->size() >= 2) {
        debugLine(QStringLiteral("✅ Using %1 formatted transcript lines with timestamps").arg(lines->size()));
        QList<TranscriptConsolidation::TimedLine> timed;
        timed.reserve(lines->size());
        for (const auto& [text, timestamp] : *lines)
            timed.append({timestamp, text});
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
        return {TranscriptConsolidation::transcriptText(TranscriptConsolidation::consolidateTranscriptLines(timed)), {}};
    }
    debugLine(QStringLiteral("⚠️ No properly formatted transcript found, falling back to raw transcript"));
    const std::optional<QString> raw = source.getRawTranscript ? source.getRawTranscript(projectID, trackID) : std::nullopt;
    if (!raw)
        return {std::nullopt, QStringLiteral("No transcript found for project ") + projectID + QStringLiteral(", track ") +
                                  QString::number(trackID)};
    return {raw, {}};
}

} // namespace

KeyMomentsJobProcessor::KeyMomentsJobProcessor(QueueService& queue)
    : m_queue(queue)
{
}

void KeyMomentsJobProcessor::process(const QueuedJobPtr& job, int run)
{
    debugLine(QStringLiteral("🔑 Processing key moments job for project: ") + job->projectID + QStringLiteral(", track: ") +
              QString::number(job->trackID));
    QPointer<QueueService> queue(&m_queue);
    // Reported before the worker starts, ahead of the worker's 0.3.
    m_queue.post([queue, job, run] { queue->reportProgress(job, run, 0.1); });

    std::shared_ptr<KeyMomentsExtractor> extractor;
    // With no factory, the extractor stays null, and a job with a transcript fails as "not
    // available".
    if (m_queue.dependencies().makeKeyMomentsExtractor)
        extractor = m_queue.dependencies().makeKeyMomentsExtractor();
    // The fields the worker reads are copied here on the GUI thread. The worker hands the job
    // itself only to closures that run back on the GUI thread.
    const TranscriptLineSource source = m_queue.dependencies().transcripts;
    const QString projectID = job->projectID;
    const int trackID = job->trackID;
    const std::optional<QString> userContext = job->userContext;
    const auto cancelled = job->cancellationFlag();

    // Every hop back to the GUI thread goes through the queue object, so nothing arrives once it
    // is gone (its destructor waits for this task).
    auto onGui = [queue](std::function<void()> work) {
        // Once the queue object is gone, the work is dropped without running.
        if (queue)
            QMetaObject::invokeMethod(queue.data(), std::move(work), Qt::QueuedConnection);
    };
    m_queue.workers().start([queue, job, run, extractor, source, projectID, trackID, userContext, cancelled, onGui] {
        onGui([queue, job, run] { queue->reportProgress(job, run, 0.3); });
        const TranscriptText transcript = transcriptTextFor(source, projectID, trackID);
        KeyMomentsExtractor::Result result;
        // The checks run in this order: a missing transcript is reported before cancellation, and
        // cancellation before a missing extractor.
        if (!transcript.text) {
            result.errorDescription = transcript.error;
        } else if (cancelled->load()) {
            result.errorDescription = QueueService::canceledByUserText();
        } else if (!extractor) {
            result.errorDescription = QStringLiteral("Key moments extraction is not available");
        } else {
            // The extractor receives the shared flag, so a cancel made while it runs can still
            // stop it from storing.
            result = extractor->extractKeyMoments(*transcript.text, projectID, trackID, userContext, cancelled);
        }
        if (!result.success) {
            debugLine(QStringLiteral("❌ Key moments extraction failed with error: ") + result.errorDescription);
            // The extractor's own error text becomes the failed status the user sees.
            onGui([queue, job, run, error = result.errorDescription] { queue->finishRun(job, run, JobStatus::failed(error)); });
            return;
        }
        // Completion is posted from inside this GUI closure, so finishRun runs as a later step,
        // after the 0.9 report.
        onGui([queue, job, run] {
            queue->reportProgress(job, run, 0.9);
            queue->post([queue, job, run] { queue->finishRun(job, run, JobStatus::completed()); });
        });
    });
}

} // namespace zelvora
