#pragma once

#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "transcription/AssemblyAIService.h"
#include "transcription/TranscriptionError.h"
#include "transcription/TranscriptionOption.h"
#include "transcription/TranscriptionStatusPublisher.h"
#include "transcription/TranscriptionTypes.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QThreadPool;

namespace zelvora {

class AudioExtractionService;
class ModelAvailabilityChecker;
class SettingsStore;

// The engine's central service: runs cloud transcriptions to their end, publishes the status of
// every job (keyed by project and track), saves on-device results and answers whether a
// transcript is stored. Cloud work runs on the service's own worker threads; statuses are sent
// on the thread that produced them, so subscribers hand them on to the GUI thread themselves.
class TranscriptionService : public TranscriptionTypes {
public:
    // What the transcript store offers (wired to the shared transcript database at start-up).
    struct StoreHooks {
        std::function<bool(const QString&, int, const QList<TranscriptSegment>&)> saveTranscriptSegments;
        std::function<bool(const QString&, int, const QString&)> saveFullTranscript;
        std::function<void(const QString&, std::optional<int>)> resetTranscriptCache;
        std::function<bool(const QString&, int)> hasTranscript;
    };
    // What the transcription workflow offers (its transcript manager).
    struct WorkflowHooks {
        std::function<bool(const QString&, int)> hasValidTranscript;
        std::function<bool(const QString&, int, const QJsonObject&)> saveAndProcessFullTranscript;
        std::function<bool(const QString&, int, const QString&)> saveFullTranscript;
        std::function<std::optional<QList<QPair<QString, double>>>(const QString&, int)> getFormattedTranscript;
    };
    // Audio extraction. `extractAudio` blocks its (worker) thread, reports progress as a fraction
    // from 0 to 1 and gives the extracted file's path, or the error text.
    struct ExtractionResult {
        std::optional<QString> audioPath;
        QString error;
    };
    struct AudioHooks {
        std::function<bool(const QString&, int)> isAudioExtracted;
        std::function<QString(const QString&, int)> extractedAudioPath;
        std::function<ExtractionResult(const QString& videoPath, const QString&, int, std::function<void(double)>)>
            extractAudio;
    };
    // The hooks of an audio extraction service (the shared one at start-up).
    static AudioHooks extractionHooks(AudioExtractionService& extraction);
    // The final state handed to the job queue's job of a project and track.
    struct QueueJobOutcome {
        bool completed = false;
        QString errorText;
    };
    using QueueHook = std::function<void(const QString& projectID, int track, const QueueJobOutcome&)>;

    struct Dependencies {
        std::shared_ptr<Clock> clock;
        SettingsStore* settings = nullptr; // user defaults; the shared store when null
        std::function<std::unique_ptr<AssemblyAIService>()> makeClient;
        // The AssemblyAI key as the keyring gives it (found, absent or unreadable); may wait for
        // the keyring, so it is asked on the job's worker.
        std::function<APIKeyLookup()> cloudKey;
        StoreHooks store;
        WorkflowHooks workflow;
        AudioHooks audio;
        QueueHook updateQueueJob;
        std::function<std::optional<QString>(const QString& projectID)> projectVideoPath;
        // Whether a project is still there (its folder and metadata); safe on any thread. Without
        // it no resume record counts as resumable.
        std::function<bool(const QString& projectID)> projectExists;
        // Answers whether an on-device method's model can be used; the shared checker when null.
        const ModelAvailabilityChecker* modelAvailability = nullptr;
    };

    // One terminal status of some job, as the shared stream delivers it.
    struct StatusUpdate {
        QString projectID;
        int track = 0;
        TranscriptionStatus status;
    };
    using StatusUpdateToken = unsigned long long;

    static constexpr double maxTranscriptionDuration = 900.0; // seconds
    static constexpr double stalledJobThreshold = 120.0;      // seconds
    static constexpr double existenceCacheDuration = 5.0;     // seconds
    static constexpr int maxPollAttempts = 180;
    static constexpr int longQueuedAttempt = 21;
    static constexpr qint64 smallestAudioFileBytes = 1000;
    static constexpr double duplicateProcessingWindow = 30.0; // seconds

    static TranscriptionService& shared();

    explicit TranscriptionService(Dependencies dependencies);
    ~TranscriptionService();
    TranscriptionService(const TranscriptionService&) = delete;
    TranscriptionService& operator=(const TranscriptionService&) = delete;

    // Composition-time wiring (null-safe: a missing hook is skipped or answers "no").
    void setStoreHooks(StoreHooks hooks);
    void setWorkflowHooks(WorkflowHooks hooks);
    void setAudioHooks(AudioHooks hooks);
    void setQueueHook(QueueHook hook);
    void setProjectVideoPathLookup(std::function<std::optional<QString>(const QString&)> lookup);
    void setProjectExistenceCheck(std::function<bool(const QString&)> check);

    // --- Registry and status stream
    // The job's status stream (created at `idle` when missing); replays the current status.
    TranscriptionStatusPublisher statusPublisher(const QString& projectID, int track);
    // For a caller about to start a new job of this key: the stream is put back to `idle` first,
    // so a status left by an earlier job of the same key never reaches the new job's handlers.
    TranscriptionStatusPublisher beginJobStatus(const QString& projectID, int track);
    void updateStatus(const TranscriptionStatus& status, const QString& projectID, int track);
    // The shared stream of terminal statuses (completed, failed, error) of all jobs.
    StatusUpdateToken subscribeStatusUpdates(std::function<void(const StatusUpdate&)> handler);
    void unsubscribeStatusUpdates(StatusUpdateToken token);

    bool isTranscribing(const QString& projectID, int track) const;
    bool transcriptExists(const QString& projectID, int track);
    void invalidateExistenceCache(const QString& projectID, int track);
    // Forgets every status stream and active flag (project switch).
    void resetState();
    // The same, except for the jobs of these keys that are still running in this process.
    void resetState(const QStringList& keepJobKeys);
    // Job keys of the cloud jobs running in this process.
    QStringList runningJobKeys() const;

    // --- Cloud jobs
    // Extracts the track from the video when needed, then uploads, requests and polls. The
    // returned stream holds the job's statuses and ends with its one terminal status.
    TranscriptionStatusPublisher startTranscription(const QString& videoPath, const QString& projectID, int track);
    TranscriptionStatusPublisher transcribeExtractedAudio(const QString& audioPath, const QString& projectID, int track);
    // Follows a transcript requested before a restart.
    void resumePolling(const QString& transcriptID, const QString& projectID, int track);
    // Fetches a transcript known to be completed and stores it.
    void processCompletedTranscription(const QString& transcriptID, const QString& projectID, int track);
    // Ends a running or waiting job (its polling and upload stop); false when there was none, or
    // when the job reached its own end first.
    bool cancelTranscription(const QString& projectID, int track);

    // --- On-device results and failures
    void saveTranscript(const Transcript& transcript);
    TranscriptionStatusPublisher reportError(const TranscriptionError& error, const QString& projectID, int track);

    // --- Before an on-device job
    // Whether the model the method uses on this machine is downloaded and the engine starts with
    // it. Calls `completion` once, on the calling thread, before it returns (blocks up to 15 s
    // while the engine test-starts); the text says why not.
    void verifyModelAvailability(TranscriptionOption option,
                                 const std::function<void(bool, std::optional<QString>)>& completion);

    // --- Clean-up
    void cleanupResources(const QString& projectID, int track);
    void processNextInQueue();
    // Drops transcript ids left in the settings by jobs that no longer run in this process, except
    // those the service already holds for a project that is still there: that transcript is paid
    // for, and the project's transcript view picks it up again (`isResumableRecord`).
    void cleanUpStuckJobs();
    // Whether a resume record (its settings value) names a transcript the service holds for a
    // project that still exists.
    bool isResumableRecord(const QString& projectID, const QVariant& value) const;

    std::optional<QList<QPair<QString, double>>> getFormattedTranscript(const QString& projectID, int track);

    // Tests: blocks until every worker of this service has finished.
    void waitForIdle();

private:
    struct CloudJob;
    struct StoreOutcome {
        bool success = false;
        QString message;
    };

    std::shared_ptr<CurrentValueSubject<TranscriptionStatus>> subjectFor(const QString& key);
    std::shared_ptr<CloudJob> beginCloudJob(const QString& projectID, int track, bool notifyQueue);
    bool isCurrent(const std::shared_ptr<CloudJob>& job) const;
    bool isStopped(const std::shared_ptr<CloudJob>& job) const;
    void publish(const std::shared_ptr<CloudJob>& job, const TranscriptionStatus& status);
    bool finishJob(const std::shared_ptr<CloudJob>& job, const TranscriptionStatus& status);
    void runOnWorker(const std::shared_ptr<CloudJob>& job, std::function<void()> work);

    void runStartJob(const std::shared_ptr<CloudJob>& job, const QString& videoPath);
    void transcribeAudio(const std::shared_ptr<CloudJob>& job, const QString& audioPath);
    void startPolling(const std::shared_ptr<CloudJob>& job, const QString& transcriptID, AssemblyAIService& client);
    void handleTimeout(const std::shared_ptr<CloudJob>& job);
    StoreOutcome storeCompletedTranscript(const QJsonObject& transcript, const QString& projectID, int track);
    bool saveCloudTranscript(const QString& projectID, int track, const QJsonObject& transcript);
    bool saveFullTextForFallback(const QString& projectID, int track, const QString& text);
    bool hasValidTranscript(const QString& projectID, int track);
    std::unique_ptr<AssemblyAIService> makeClient();
    APIKeyLookup cloudKey();
    // The refusal of a cloud job for its key: none when a key is found.
    std::optional<TranscriptionError> cloudKeyRefusal();
    SettingsStore& settings() const;
    double secondsSince(const QDateTime& date) const;

    Dependencies m_deps;
    std::shared_ptr<Clock> m_clock;

    // Guards the job tables below (not the status streams).
    mutable std::mutex m_mutex;
    std::map<QString, bool> m_activeTranscriptions;
    std::map<QString, QDateTime> m_jobStartTimes;
    std::map<QString, QDateTime> m_lastProgressUpdateTimes;
    std::map<QString, bool> m_transcriptExistenceCache;
    std::map<QString, QDateTime> m_cacheTimestamps;
    QList<QPair<QString, int>> m_transcriptionQueue;
    std::map<QString, std::shared_ptr<CloudJob>> m_jobs;
    quint64 m_nextGeneration = 1;
    bool m_shuttingDown = false;

    // Guards the status streams; sends happen under it so all statuses are published in one order.
    mutable std::recursive_mutex m_statusLock;
    std::map<QString, std::shared_ptr<CurrentValueSubject<TranscriptionStatus>>> m_statusSubjects;
    std::map<StatusUpdateToken, std::function<void(const StatusUpdate&)>> m_statusUpdateHandlers;
    StatusUpdateToken m_nextStatusToken = 1;

    std::unique_ptr<QThreadPool> m_workers;
};

} // namespace zelvora
