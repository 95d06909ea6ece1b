#include "queue/LocalTranscriptionJobProcessor.h"

#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "queue/QueueService.h"
#include "queue/TranscriptionEngine.h"

#include <QPointer>
#include <QThreadPool>

#include <functional>
#include <utility>

namespace zelvora {

namespace {

void dispatchLog(const QString& message)
{
    logLine(QStringLiteral("🔄 [QUEUE] ") + message);
}

// What became of the final transcript of one run. GUI thread only.
struct SaveRecord {
    bool saved = false;
    std::optional<QString> error; // set when the save failed
    // Why the engine stopped without a transcript, when it said so (a run it cancelled, e.g.
    // because another job of the same track replaced it).
    std::optional<QString> stopped;
    // The save runs on a worker; the run's end waits for it here.
    bool saving = false;
    std::function<void(const SaveRecord&)> afterSave;
};

// Ends a run once the engine has stopped and any save of its transcript has finished.
void endRun(QueueService& queue, const QueuedJobPtr& job, int run, const SaveRecord& record,
            const std::optional<StreamError>& error)
{
    if (error) {
        dispatchLog(QStringLiteral("Local transcription failed: ") + error->description);
        queue.failJob(job, run, QStringLiteral("Transcription failed: ") + error->description);
    } else if (record.saved) {
        dispatchLog(QStringLiteral("Local transcription saved for project ") + job->projectID);
        queue.completeJob(job, run);
    } else if (record.error) {
        dispatchLog(QStringLiteral("Local transcription could not be saved: ") + *record.error);
        queue.failJob(job, run, *record.error);
    } else if (record.stopped) {
        dispatchLog(QStringLiteral("Local transcription stopped for project ") + job->projectID + QStringLiteral(": ") +
                    *record.stopped);
        queue.failJob(job, run, *record.stopped);
    } else {
        dispatchLog(QStringLiteral("Local transcription ended without a transcript for project ") + job->projectID);
        queue.failJob(job, run, QStringLiteral("Transcription completed but no transcript was saved"));
    }
}

} // namespace

LocalTranscriptionJobProcessor::LocalTranscriptionJobProcessor(QueueService& queue)
    : m_queue(queue)
{
}

void LocalTranscriptionJobProcessor::process(const QueuedJobPtr& job, int run)
{
    dispatchLog(QStringLiteral("Processing local transcription job ") + job->uuidString() + QStringLiteral(" for project ") +
                job->projectID + QStringLiteral(", track ") + QString::number(job->trackID));
    TranscriptionEngine& engine = m_queue.engine();
    if (!engine.isAudioExtracted(job->projectID, job->trackID)) {
        dispatchLog(QStringLiteral("Audio not extracted yet for project ") + job->projectID + QStringLiteral(", track ") +
                    QString::number(job->trackID));
        m_queue.extractAudioForJob(job, run);
        return;
    }
    const std::optional<QString> audioFile = engine.findExtractedAudioFile(job->projectID, job->trackID);
    if (!audioFile) {
        dispatchLog(QStringLiteral("Failed to get extracted audio file for project ") + job->projectID +
                    QStringLiteral(", track ") + QString::number(job->trackID));
        m_queue.failJob(job, run, QStringLiteral("Could not find extracted audio file"));
        return;
    }
    const TranscriptionOption method = job->transcriptionOption.value_or(TranscriptionOption::accurateLocal);

    QPointer<QueueService> queue(&m_queue);
    engine.verifyModelAvailability(method, [queue, job, run, method, audioFile](bool available, std::optional<QString> message) {
        if (!queue)
            return;
        TranscriptionEngine& engine = queue->engine();
        if (!available) {
            queue->failJob(job, run, message.value_or(QStringLiteral("Required transcription model is not available")));
            // The download is offered only for a model that is not there: a missing or failing
            // engine is told by the job's own error.
            const QString missingModel = engine.modelName(method);
            if (engine.isModelDownloaded(missingModel))
                return;
            queue->post([queue, missingModel] {
                queue->notifications().post(QString::fromLatin1(QueueService::modelDownloadRequiredNotification),
                                            {{QStringLiteral("modelName"), missingModel}});
            });
            return;
        }
        const QString modelName = engine.modelName(method);
        dispatchLog(QStringLiteral("Starting transcription with model: ") + modelName);
        if (!engine.initializeWhisper(modelName)) {
            queue->failJob(job, run, QStringLiteral("Failed to initialize speech recognition model"));
            return;
        }
        WhisperBridgeAdapter::ProgressStreamPtr stream = engine.transcribeLocally(*audioFile, job->projectID, job->trackID);
        if (!stream) {
            queue->failJob(job, run, QStringLiteral("Failed to initialize speech recognition model"));
            return;
        }
        auto record = std::make_shared<SaveRecord>();
        auto onUpdate = [queue, job, run, record](const TranscriptionProgressUpdate& update) {
            if (!queue)
                return;
            queue->post([queue, job, run, record, update] {
                if (!queue->isCurrentRun(job, run))
                    return;
                if (update.isComplete && update.finalTranscript) {
                    // One insert per segment, behind whatever the database queue holds: saved on a
                    // worker. The track's status is published by the save once it has finished.
                    record->saving = true;
                    QueueService* owner = queue.data();
                    TranscriptionEngine* engine = &owner->engine();
                    owner->workers().start([owner, engine, record, transcript = *update.finalTranscript] {
                        const std::optional<QString> error = engine->saveTranscript(transcript);
                        // The queue waits for its workers before it goes, so `owner` is alive here.
                        QMetaObject::invokeMethod(owner, [record, error] {
                            record->saved = !error;
                            record->error = error;
                            record->saving = false;
                            if (const auto end = std::exchange(record->afterSave, nullptr))
                                end(*record);
                        }, Qt::QueuedConnection);
                    });
                    return;
                }
                if (update.errorMessage) {
                    record->stopped = update.errorMessage;
                    return;
                }
                // The engine counts in percent; the queue in fractions of 1.
                queue->reportProgress(job, run, update.progress / 100.0);
                queue->publishUpdate();
            });
        };
        auto onFinish = [queue, job, run, record](const std::optional<StreamError>& error) {
            if (!queue)
                return;
            queue->post([queue, job, run, record, error] {
                // The run ends on the outcome of its save: while the save is under way, its end
                // waits for it.
                if (record->saving) {
                    record->afterSave = [queue, job, run, error](const SaveRecord& saved) {
                        if (queue)
                            endRun(*queue, job, run, saved, error);
                    };
                    return;
                }
                endRun(*queue, job, run, *record, error);
            });
        };
        const auto token = stream->subscribe(onUpdate, onFinish);
        job->setCancellable([stream, token] { stream->cancel(token); });
    });
}

} // namespace zelvora
