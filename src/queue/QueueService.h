#pragma once

#include "platform/NotificationCenter.h"
#include "projects/ProjectManager.h"
#include "queue/QueuedJob.h"
#include "queue/TranscriptLineSource.h"
#include "transcription/TranscriptionTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace zelvora {

class Clock;
class CloudTranscriptionJobProcessor;
class JobScheduler;
class KeyMomentsExtractor;
class KeyMomentsJobProcessor;
class LocalTranscriptionJobProcessor;
class SettingsStore;
class TranscriptionEngine;

// The application's one job queue. Every job accepted since launch stays in `allJobs` until it is
// cleared; jobs start right after their entry (no waiting line, no limit) and end through their
// processor, a status from the transcription engine, or a cancel. Lists and statuses are GUI-thread
// state; calls from other threads are brought to the GUI thread first.
class QueueService : public QObject {
    Q_OBJECT
public:
    using JobPtr = QueuedJobPtr;

    struct Dependencies {
        TranscriptionEngine* engine = nullptr;      // the real engine (shared services) when null
        SettingsStore* settings = nullptr;          // the shared store when null
        NotificationCenter* notifications = nullptr; // the shared centre when null
        std::shared_ptr<Clock> clock;               // the system clock when null
        JobScheduler* scheduler = nullptr;          // real timers when null
        // A new key-moments extractor for each job; without it key-moments jobs fail.
        std::function<std::unique_ptr<KeyMomentsExtractor>()> makeKeyMomentsExtractor;
        TranscriptLineSource transcripts;
        // The source video of the project with this id (or name); none when there is no such project.
        std::function<std::optional<QString>(const QString& projectID)> projectVideoPath;
    };

    static constexpr const char* jobCancelledNotification = "zelvoraJobCancelled";
    static constexpr const char* audioExtractionCompletedNotification = "com.zelvora.audioExtractionCompleted";
    static constexpr const char* updateQueueCountNotification = "zelvoraUpdateQueueCount";
    static constexpr const char* modelDownloadRequiredNotification = "ModelDownloadRequired";
    static constexpr double cancellationFlagLifetime = 5.0; // seconds
    static QString canceledByUserText() { return QStringLiteral("Canceled by user"); }

    // The shared queue, created on first use (on the GUI thread) with the dependencies given to
    // `configureShared` before that.
    static QueueService& shared();
    static void configureShared(Dependencies dependencies);

    explicit QueueService(Dependencies dependencies, QObject* parent = nullptr);
    ~QueueService() override;

    QList<JobPtr> allJobs() const { return m_allJobs; }
    QList<JobPtr> activeJobs() const { return m_activeJobs; }
    QList<JobPtr> completedJobs() const { return m_completedJobs; }
    QList<JobPtr> failedJobs() const { return m_failedJobs; }
    bool isProcessing() const { return m_isProcessing; }
    JobPtr job(const QUuid& id) const;
    // Quitting now would throw work away: an on-device transcription is queued or running, or a
    // cloud one has not yet been handed to the service (its transcript id is not yet stored under
    // "active_transcription_" for the next start to resume).
    bool hasWorkLostOnQuit() const;

    // --- Entering jobs
    // Enters a job without starting it. A job of the same project, track and type that is still
    // active refuses it: the answer is then the id of the job already there.
    QString addJob(const JobPtr& job);
    // The same, answering the job that now stands for the request (the given one or the one
    // already there).
    JobPtr enterJob(const JobPtr& job);
    // A cloud (`transcription`) or on-device (`localTranscription`) job, entered and started on the
    // next turn of the GUI thread; returned before that.
    JobPtr addTranscriptionJob(const QString& projectID, int trackID, const QString& projectName,
                               TranscriptionOption option);
    // Enters and starts a key-moments job; when one for the same track is still active, that one
    // is returned and nothing new runs.
    JobPtr addKeyMomentsJob(const QString& projectID, int trackID, const QString& projectName,
                            const std::optional<QString>& userContext);
    // The development menu's test jobs ("TestProject", track 0): a short transcription-type one, or
    // a long key-moments-type one; a refused duplicate plays nothing. Returns the standing job.
    JobPtr addTestJob(bool persistent);

    // --- Statuses. A status for a job that has ended is ignored.
    void updateJobStatus(const QUuid& id, const JobStatus& status);
    // The engine's status for a track: applied to the track's active transcription jobs.
    void updateJobStatusForProject(const QString& projectID, int trackID, const JobStatus& status);
    void updateJobProgress(const QUuid& id, double progress);
    void updateActiveJobs();
    void publishUpdate();

    // --- Cancel, retry, clear
    // False when no job has the id, or the job has already ended.
    bool cancelJob(const QUuid& id);
    bool retryJob(const QUuid& id);
    void clearCompletedJobs();
    // Asks the engine to stop the cloud transcription of a track.
    bool cancelTranscription(const QString& projectID, int trackID);
    // Whether a job of the project, of any type and track, has not ended (queued or running).
    bool hasActiveJobs(const QString& projectID) const;
    // Cancels every job of the project that has not ended, of every type and track (before the
    // project goes, so that none writes into its folder afterwards); answers how many.
    int cancelJobsOfProject(const QString& projectID);
    // The two above, as the project manager reaches them (GUI thread; the queue outlives it).
    ProjectManager::ProjectJobs projectJobs();

    // --- Running and ending jobs
    void processJob(const JobPtr& job);
    void processNextJob(const QString& projectID, int trackID);
    void completeJob(const JobPtr& job);
    void failJob(const JobPtr& job, const QString& error);
    void simulateTestJob(const JobPtr& job);
    void simulatePersistentTestJob(const JobPtr& job);

    // --- For the processors: each report names the run it belongs to and is dropped when that
    // run is over.
    bool isCurrentRun(const JobPtr& job, int run) const;
    void reportProgress(const JobPtr& job, int run, double progress);
    // The processors' own ending: status, update, list rebuild, count.
    void finishRun(const JobPtr& job, int run, const JobStatus& status);
    void completeJob(const JobPtr& job, int run);
    void failJob(const JobPtr& job, int run, const QString& error);
    void extractAudioForJob(const JobPtr& job, int run);
    // Runs work on the GUI thread on a later turn (dropped when the queue is gone).
    void post(std::function<void()> work);

    TranscriptionEngine& engine() const { return *m_engine; }
    NotificationCenter& notifications() const { return *m_notifications; }
    const Dependencies& dependencies() const { return m_deps; }
    QThreadPool& workers() const { return *m_workers; }
    // Tests: blocks until the key-moments tasks have ended.
    void waitForWorkers();

    static QString transcriptionStartKey(const QString& projectID, int trackID);
    static QString cancellationFlagKey(const QueuedJob& job);

signals:
    void allJobsChanged();
    void activeJobsChanged();
    void completedJobsChanged();
    void failedJobsChanged();
    void isProcessingChanged();
    // The queue changed this job.
    void jobUpdated(const zelvora::QueuedJobPtr& job);
    // Something about the queue changed (jobs' statuses included).
    void changed();

private:
    void startStep(const JobPtr& job);
    void endWithoutRun(const JobPtr& job, const JobStatus& status, QList<JobPtr>& list, void (QueueService::*signal)());
    void handleTerminalStatus(const QString& projectID, int trackID, const TranscriptionTypes::TranscriptionStatus& status);
    void handleJobCancelled(const Notification& notification);
    void handleAudioExtractionCompleted(const Notification& notification);
    void clearCancellationFlag(const JobPtr& job);
    void postQueueCountUpdate();
    void setProcessing(bool processing);
    bool removeFromActive(const QUuid& id);
    JobPtr activeDuplicate(const QueuedJob& job) const;
    void scheduleTestStep(const JobPtr& job, double delay, const JobStatus& status, bool last);

    Dependencies m_deps;
    std::unique_ptr<TranscriptionEngine> m_ownedEngine;
    TranscriptionEngine* m_engine = nullptr;
    SettingsStore* m_settings = nullptr;
    NotificationCenter* m_notifications = nullptr;
    std::shared_ptr<Clock> m_clock;
    JobScheduler* m_scheduler = nullptr;

    QList<JobPtr> m_allJobs;
    QList<JobPtr> m_activeJobs;
    QList<JobPtr> m_completedJobs;
    QList<JobPtr> m_failedJobs;
    bool m_isProcessing = false;

    unsigned long long m_statusToken = 0;
    NotificationObservation m_extractionObservation;
    NotificationObservation m_cancelObservation;
    std::unique_ptr<CloudTranscriptionJobProcessor> m_cloud;
    std::unique_ptr<LocalTranscriptionJobProcessor> m_local;
    std::unique_ptr<KeyMomentsJobProcessor> m_keyMoments;
    std::unique_ptr<QThreadPool> m_workers;
};

} // namespace zelvora

Q_DECLARE_METATYPE(zelvora::QueuedJobPtr)
