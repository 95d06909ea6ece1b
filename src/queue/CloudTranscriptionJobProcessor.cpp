/*
 * Turns one queued transcription job into a run of the transcription engine, then maps the
 * engine's statuses onto the queue's progress reports and the run's end. process first rejects a
 * track the engine is already transcribing. It then either transcribes audio that was already
 * extracted, or reads the project's metadata.json for the video path and starts a transcription
 * that extracts the audio first. Every queue update goes through QueueService keyed by job and run
 * number, and statuses are dropped once the run is no longer current. jobStatusFor is the mapping
 * from engine status to job status that each delivered update runs through.
 */
#include "queue/CloudTranscriptionJobProcessor.h"

#include "platform/Log.h"
#include "queue/QueueService.h"
#include "queue/TranscriptionEngine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {
void debugLine(const QString& line)
{
    logLine(QStringLiteral("DEBUG: ") + line);
}
} // namespace

CloudTranscriptionJobProcessor::CloudTranscriptionJobProcessor(QueueService& queue)
    : m_queue(queue)
{
}

// Progress is placed at fixed points: extraction fills 0...0.5, uploading is 0.6 and transcribing
// is 0.7. Completed and Error end the job only when they name its own project and track. Failed
// ends it whatever it names, and Idle leaves it unchanged.
std::optional<JobStatus> CloudTranscriptionJobProcessor::jobStatusFor(const TranscriptionTypes::TranscriptionStatus& status,
                                                                      const QueuedJob& job, bool withExtraction)
{
    using Kind = TranscriptionTypes::TranscriptionStatus::Kind;
    const bool matches = status.projectID() == job.projectID && status.audioTrack() == job.trackID;
    switch (status.kind()) {
    case Kind::ExtractingAudio: {
        // When this run did not ask for extraction, extraction statuses leave the job as it is.
        if (!withExtraction)
            return std::nullopt;
        // A non-finite progress counts as 0, and any other value is clamped to 0...1 before
        // halving. For example, 0.4 becomes processing(0.2), and 3.0 becomes 0.5.
        const double progress = std::isfinite(status.progress()) ? std::clamp(status.progress(), 0.0, 1.0) : 0.0;
        return JobStatus::processing(progress * 0.5);
    }
    case Kind::Transcribing:
        return JobStatus::processing(0.7);
    case Kind::UploadingAudio:
        return JobStatus::processing(0.6);
    case Kind::Idle:
        return std::nullopt;
    case Kind::Completed:
        return matches ? std::optional<JobStatus>(JobStatus::completed()) : std::nullopt;
    case Kind::Failed:
        return JobStatus::failed(status.errorText());
    case Kind::Error:
        return matches ? std::optional<JobStatus>(JobStatus::failed(status.description())) : std::nullopt;
    }
    // Reached only for a kind value outside the enumerators.
    return std::nullopt;
}

// Ends the run through the queue's post rather than inline. The closure captures the queue
// pointer, the job and the run, and not this processor.
void CloudTranscriptionJobProcessor::fail(const QueuedJobPtr& job, int run, const QString& text)
{
    QueueService* queue = &m_queue;
    m_queue.post([queue, job, run, text] { queue->finishRun(job, run, JobStatus::failed(text)); });
}

void CloudTranscriptionJobProcessor::process(const QueuedJobPtr& job, int run)
{
    // Computed once here, then copied into the status callback for its log lines.
    const QString key = job->jobKey();
    debugLine(QStringLiteral("🎬 Processing transcription job for project: ") + job->projectID +
                           QStringLiteral(", track: ") + QString::number(job->trackID));
    debugLine(QStringLiteral("📋 Active jobs: %1, job id: %2").arg(m_queue.activeJobs().size()).arg(job->uuidString()));
    TranscriptionEngine& engine = m_queue.engine();
    // A track already in the engine is failed instead of starting a second transcription of it.
    if (engine.isTranscribing(job->projectID, job->trackID)) {
        debugLine(QStringLiteral("⚠️ Job ") + key +
                                  QStringLiteral(" is already being processed by TranscriptionService, marking as duplicate"));
        fail(job, run, QStringLiteral("Duplicate transcription job - already in progress"));
        return;
    }
    // Used only on the extraction path, to find metadata.json.
    const QString folder = engine.projectDirectory(job->projectID);
    QueueService* queue = &m_queue;
    // Reports 0.1 before either path starts the engine.
    m_queue.post([queue, job, run] { queue->reportProgress(job, run, 0.1); });

    TranscriptionStatusPublisher stream;
    bool withExtraction = false;
    if (engine.isAudioExtracted(job->projectID, job->trackID)) {
        debugLine(QStringLiteral("🔊 Audio already extracted for project: ") + job->projectID +
                               QStringLiteral(", track: ") + QString::number(job->trackID) +
                               QStringLiteral(". Proceeding to transcription..."));
        stream = engine.transcribeExtractedAudio(engine.extractedAudioURL(job->projectID, job->trackID), job->projectID,
                                                 job->trackID);
    } else {
        debugLine(QStringLiteral("🔊 Audio not yet extracted for project: ") + job->projectID +
                               QStringLiteral(", track: ") + QString::number(job->trackID) +
                               QStringLiteral(". Extracting now..."));
        // An empty project folder gives an empty path, which the check below turns into a failure.
        const QString metadataPath = folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("metadata.json"));
        if (metadataPath.isEmpty() || !QFileInfo(metadataPath).isFile()) {
            debugLine(QStringLiteral("❌ Project metadata not found for: ") + job->projectID);
            fail(job, run, QStringLiteral("Project metadata not found for: ") + job->projectID);
            return;
        }
        std::optional<QString> videoPath;
        QFile file(metadataPath);
        // An open or parse error is only logged, and the job then fails on the missing video path
        // below.
        if (!file.open(QIODevice::ReadOnly)) {
            debugLine(QStringLiteral("❌ Error reading metadata: ") + file.errorString());
        } else {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
            if (parseError.error != QJsonParseError::NoError)
                debugLine(QStringLiteral("❌ Error reading metadata: ") + parseError.errorString());
            else if (document.isObject() && document.object().value(QStringLiteral("videoPath")).isString())
                videoPath = document.object().value(QStringLiteral("videoPath")).toString();
        }
        if (!videoPath) {
            debugLine(QStringLiteral("❌ Could not determine video path for project: ") + job->projectID);
            fail(job, run, QStringLiteral("Could not determine video path for project: ") + job->projectID);
            return;
        }
        debugLine(QStringLiteral("🎬 Found video at path: ") + *videoPath);
        // Makes the engine's extraction statuses count toward progress for this run.
        withExtraction = true;
        stream = engine.startTranscription(*videoPath, job->projectID, job->trackID);
    }
    // An invalid stream ends the run at once, and no subscription is made.
    if (!stream.isValid()) {
        fail(job, run, QStringLiteral("Transcription could not be started"));
        return;
    }

    // The stream is this job's own: it replays its latest status and ends after the job's
    // terminal one, so nothing left by an earlier job of the track can end this one.
    QPointer<QueueService> guard(queue);
    // The callback holds the job weakly, so a status that arrives after the job is gone is
    // dropped.
    std::weak_ptr<QueuedJob> weakJob = job;
    // Each status is re-posted to the queue. The guard is checked on arrival and again in the
    // posted closure, because the queue may be destroyed in between.
    const auto token = stream.subscribe([guard, weakJob, run, withExtraction, key](const TranscriptionTypes::TranscriptionStatus& status) {
        if (!guard)
            return;
        guard->post([guard, weakJob, run, withExtraction, key, status] {
            QueuedJobPtr job = weakJob.lock();
            // isCurrentRun drops statuses meant for an earlier run of the same job.
            if (!guard || !job || !guard->isCurrentRun(job, run))
                return;
            const std::optional<JobStatus> next = jobStatusFor(status, *job, withExtraction);
            if (!next)
                return;
            if (next->isCompleted())
                debugLine(QStringLiteral("✅ Transcription completed for job: ") + key);
            else if (next->isFailed())
                debugLine(QStringLiteral("❌ Transcription failed for job: ") + key + QStringLiteral(" - ") + next->error());
            // A terminal status ends the run, and anything else reports the mapped progress.
            if (next->isTerminal())
                guard->finishRun(job, run, *next);
            else
                guard->reportProgress(job, run, next->progress());
        });
    });
    // Cancelling the job calls the stream's cancel with this subscription's token; the closure
    // keeps its own copies of both.
    job->setCancellable([stream, token] { stream.cancel(token); });
}

} // namespace zelvora
