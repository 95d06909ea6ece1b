#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "queue/QueuedJob.h"
#include "transcript_store/TranscriptLine.h"
#include "transcription/DeviceCapabilityDetector.h"
#include "transcription/TranscriptionOption.h"
#include "transcription/TranscriptionStatusPublisher.h"
#include "transcription/TranscriptionTypes.h"
#include "workflow/DisplayLine.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

class APIKeyCache;
class AlertPresenter;
class AssemblyAIService;
class QueueService;
class SettingsStore;

// The state behind the transcript pane for one audio track of one project: starts a
// transcription after its key and model checks, follows the job to its end, resumes interrupted
// cloud jobs, loads and refreshes the displayed lines and exports them.
//
// Lives on the GUI thread. Every live view model takes part in the global resets; a view model
// that its owner deletes leaves the registry and drops its observers and subscriptions.
class TranscriptionViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<zelvora::TranscriptLine> transcriptLines READ transcriptLines NOTIFY changed)
    Q_PROPERTY(bool hasTranscript READ hasTranscript NOTIFY changed)
    Q_PROPERTY(bool transcriptionInProgress READ transcriptionInProgress NOTIFY changed)
    Q_PROPERTY(bool isAudioExtracted READ isAudioExtracted NOTIFY changed)
    Q_PROPERTY(double currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(bool isLoadingTranscript READ isLoadingTranscript NOTIFY changed)
    Q_PROPERTY(bool localModelsAvailable READ localModelsAvailable NOTIFY changed)
    Q_PROPERTY(bool cloudApiKeyConfigured READ cloudApiKeyConfigured NOTIFY changed)
    Q_PROPERTY(bool showModelDownloadView READ showModelDownloadView NOTIFY changed)
    Q_PROPERTY(bool modelDownloadRequired READ modelDownloadRequired NOTIFY changed)
    Q_PROPERTY(QString requiredModelName READ requiredModelName NOTIFY changed)
    Q_PROPERTY(bool showModelDownloadSheet READ showModelDownloadSheet NOTIFY changed)
    Q_PROPERTY(QString transcriptionError READ transcriptionError NOTIFY changed)
    Q_PROPERTY(bool showError READ showError NOTIFY changed)

public:
    using Status = TranscriptionTypes::TranscriptionStatus;
    // The cloud service's answer about one transcript.
    struct StatusCheckResult {
        std::optional<QJsonObject> reply; // the transcript object, when the request succeeded
        QString error;                    // what went wrong otherwise
        bool notFound = false;            // the service does not know the transcript
    };
    using StatusCheckCompletion = std::function<void(StatusCheckResult)>;

    // What the view model uses of the services around it; `productionDependencies` fills them
    // from the shared services.
    struct Dependencies {
        // Transcription engine.
        std::function<TranscriptionStatusPublisher(const QString&, int)> statusPublisher;
        std::function<bool(const QString&, int)> transcriptExists;
        std::function<std::optional<DisplayLines>(const QString&, int)> getFormattedTranscript;
        std::function<void(const QString&, int)> invalidateExistenceCache;
        std::function<void(const QString& transcriptID, const QString&, int)> processCompletedTranscription;
        std::function<void(const QString& transcriptID, const QString&, int)> resumePolling;
        std::function<void()> cleanUpStuckJobs;
        // Set once the stuck-job clean-up has started: it runs for the first view model of the
        // process only (every view model shares the process-wide flag unless given another).
        std::shared_ptr<std::atomic<bool>> stuckJobCleanupStarted;
        // Asks the cloud service for a transcript's state; the completion may run on any thread.
        std::function<void(const QString& transcriptID, StatusCheckCompletion)> checkTranscriptStatus;
        // Transcript store and manager.
        std::function<void(const QString&, std::optional<int>)> resetTranscriptCache;
        std::function<void()> closeAllConnections;
        std::function<void(const QString&, int)> invalidateFormattingCache;
        // Drops the transcript manager's existence answer of a track (after a job stored it).
        std::function<void(const QString&, int)> forgetTranscriptAnswer;
        std::function<std::optional<QString>(const QString&, int)> formattedTranscriptContent;
        std::function<bool(const QString&, int)> isAudioExtracted;
        // Job queue (the shared one when null).
        QueueService* queue = nullptr;
        std::function<QString(const QString& projectID)> projectName;
        // Keys and models. hasCloudKey is asked on the GUI thread and must not wait for the keyring;
        // storeCloudKey may (it runs through runInBackground); observeCloudKey calls `changed` on
        // the GUI thread whenever the stored key becomes known or changes (dropped with `context`).
        std::function<bool()> hasCloudKey;
        std::function<bool(const QString&)> storeCloudKey;
        std::function<void(QObject* context, std::function<void()> changed)> observeCloudKey;
        std::function<bool(const QString& modelName)> isModelDownloaded;
        // Blocks its (worker) thread while the engine test-starts.
        std::function<bool(const QString& modelName)> testInitialization;
        // Whether the speech engine program is found (asked on a worker before the test start);
        // none given: it is.
        std::function<bool()> hasSpeechEngine;
        std::function<DeviceCapabilityDetector::PerformanceTier()> performanceTier;
        // User interface: alerts, the masked key entry and the save panel.
        AlertPresenter* alerts = nullptr;
        std::function<std::optional<QString>()> askForCloudKey;
        std::function<std::optional<QString>(const QString& suggestedName)> chooseExportFile;
        std::function<void(const QString& path)> revealFile;
        // Whether one of the application's windows has the keyboard focus (none given: yes).
        std::function<bool()> hasKeyWindow;
        // Settings, notifications, time and threads.
        SettingsStore* settings = nullptr;
        NotificationCenter* notifications = nullptr;
        std::shared_ptr<Clock> clock;
        // Runs work after a delay on the GUI thread (dropped when `context` is gone).
        std::function<void(double seconds, QObject* context, std::function<void()>)> schedule;
        // Runs work on a worker thread.
        std::function<void(std::function<void()>)> runInBackground;
    };

    static constexpr double minUpdateInterval = 0.3;    // seconds
    static constexpr double refreshDebounce = 0.5;      // seconds
    static constexpr double forceRefreshGuard = 0.5;    // seconds
    static constexpr double longRunningAfter = 120.0;   // seconds

    static Dependencies productionDependencies();
    // Fills the cloud-key members from a key cache: the key is read from memory, and one the
    // keyring has not answered for yet counts as there (a cloud job checks it again on its
    // worker, and fails with the missing-key error when there is none).
    static void useCloudKeyCache(Dependencies& dependencies, APIKeyCache& keys);
    // A status check through a client of the cloud service (a new one per check).
    static std::function<void(const QString&, StatusCheckCompletion)>
    assemblyAIStatusCheck(std::function<std::unique_ptr<AssemblyAIService>()> makeClient);
    // What view models made without explicit dependencies use (set by the composition root).
    static void setDefaultDependencies(Dependencies dependencies);
    static const Dependencies& defaultDependencies();

    TranscriptionViewModel(QString videoPath, QString projectID, int audioTrack, QObject* parent = nullptr);
    TranscriptionViewModel(Dependencies dependencies, QString videoPath, QString projectID, int audioTrack,
                           QObject* parent = nullptr);
    ~TranscriptionViewModel() override;

    // --- Published state
    QList<TranscriptLine> transcriptLines() const { return m_transcriptLines; }
    bool hasTranscript() const { return m_hasTranscript; }
    bool transcriptionInProgress() const { return m_transcriptionInProgress; }
    bool isAudioExtracted() const { return m_isAudioExtracted; }
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    Status status() const { return m_status; }
    bool isLoadingTranscript() const { return m_isLoadingTranscript; }
    TranscriptionOption selectedTranscriptionOption() const { return m_selectedOption; }
    bool localModelsAvailable() const { return m_localModelsAvailable; }
    bool cloudApiKeyConfigured() const { return m_cloudApiKeyConfigured; }
    bool showModelDownloadView() const { return m_showModelDownloadView; }
    bool modelDownloadRequired() const { return m_modelDownloadRequired; }
    QString requiredModelName() const { return m_requiredModelName; }
    bool showModelDownloadSheet() const { return m_showModelDownloadSheet; }
    QString transcriptionError() const { return m_transcriptionError; }
    bool showError() const { return m_showError; }
    // True from a typed cloud key's save until the transcription it was typed for has started, or
    // the save failed: the keyring may take as long as its unlock prompt, and the pane shows the
    // save as under way meanwhile. A start asked for in this time is ignored.
    bool isSavingCloudKey() const { return m_isSavingCloudKey; }
    // The pane writes these back when the user closes a sheet or dismisses the error alert.
    void setShowModelDownloadView(bool show);
    void setShowModelDownloadSheet(bool show);
    void dismissError();

    QString projectID() const { return m_projectID; }
    int audioTrack() const { return m_audioTrack; }
    QString videoPath() const { return m_videoPath; }
    bool isCompletionHandled() const { return m_isCompletionHandled; }
    std::optional<QUuid> queuedJobID() const { return m_queuedJobID; }
    QString jobKey() const;
    QString activeJobKey() const;

    // --- Resets
    void forceResetAllState();
    void resetState();
    void partialReset();
    static void resetAllInstances(const QStringList& preserveKeys);
    static void broadcastReset(NotificationCenter& notifications);
    static QList<TranscriptionViewModel*> liveInstances();

    // --- Interrupted cloud jobs
    void resumeTranscription();
    // Picks up the cloud jobs of this project that the service still held when the application
    // last quit (one per track): each transcript is polled for with its stored id and stored when
    // ready. Run when the view model comes up; a job running in this process is left to itself.
    void resumeInterruptedCloudJob();
    void forceCheckTranscriptionStatus();
    bool isRunningLong() const;
    std::optional<QString> elapsedTimeText() const;

    // --- Starting
    void checkTranscriptionAvailability();
    void setTranscriptionOption(TranscriptionOption option);
    void startTranscription();
    void promptForAPIKey();
    void showAPIKeyInput();
    void handleModelDownloaded(const QString& modelName);
    void handleModelDownloadCompleted();
    void handleModelDownloadCancelled();
    void startWithModelCheck(TranscriptionOption option);
    void queueTranscriptionJob(TranscriptionOption option);
    void showErrorAlert(const QString& message);
    static QString modelNameFor(TranscriptionOption option, DeviceCapabilityDetector::PerformanceTier tier);

    // --- Following a job
    void subscribeToStatusUpdates();
    void handleStatusUpdate(const Status& status);
    void handleJobUpdate(const QueuedJobPtr& job);
    void handleTranscriptionCompleted();
    void handleTranscriptionError(const QString& message);
    // Whether the queue holds a transcription of this project and track, cloud or on-device, that
    // it has not finished (waiting or running); the pane shows such a job as in progress.
    bool hasQueuedTranscriptionJob() const;
    void syncWithQueue();
    void checkForFailedJob();
    // Cancels the job the pane shows: the one it started, else the queue's unfinished
    // transcription of the track.
    void cancelTranscription();

    // --- Loading
    void loadTranscript();
    void forceRefresh();
    void updateTrack(int track);
    void checkForExistingTranscript();
    void checkAudioExtraction();
    void refreshTranscript();
    void updateUIWithDebounce();

    // --- Export
    void exportTranscript();

signals:
    // Sent after published fields changed (also explicitly after a group of changes).
    void changed();
    void currentTimeChanged();

private:
    void initialize();
    void setStatus(const Status& status);
    void setInProgress(bool value);
    void sendChange();
    void post(std::function<void()> work);
    void later(double seconds, std::function<void()> work);
    void handleGlobalReset(const Notification& notification);
    void handleProjectChange(const Notification& notification);
    void handleModelDownloadRequired(const Notification& notification);
    // Asks for the cloud key and, once it is saved, starts the cloud transcription of `track`.
    void askForCloudKey(int track);
    // Asks the cloud service for a transcript's status; the answer reaches `handler` on the GUI
    // thread while this view model lives.
    using StatusHandler = void (TranscriptionViewModel::*)(const StatusCheckResult&, const QString&);
    void checkTranscriptStatus(const QString& transcriptID, StatusHandler handler);
    void handleResumedJobStatus(const StatusCheckResult& result, const QString& transcriptID);
    void handleForcedStatusResult(const StatusCheckResult& result, const QString& transcriptID);
    void applyLines(const DisplayLines& lines);
    void reportExport(const QString& path, const QString& error);
    void loadLinesForCompletion(bool retry);
    // Runs work on a worker thread (the store's queue may be busy) and gives its result to
    // `apply` on a later turn of the GUI thread, while this view model lives and still serves
    // the track it served when the work started; otherwise the result is dropped (and `dropped`
    // runs, when given).
    void runWork(std::function<void()> work);
    template <typename Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> apply, std::function<void()> dropped = {});
    QueueService& queue() const;
    SettingsStore& settings() const;
    NotificationCenter& notifications() const;
    QString projectNameFor() const;

    Dependencies m_deps;
    std::shared_ptr<Clock> m_clock;

    QList<TranscriptLine> m_transcriptLines;
    bool m_hasTranscript = false;
    bool m_transcriptionInProgress = false;
    bool m_isAudioExtracted = false;
    double m_currentTime = 0.0;
    Status m_status = Status::idle();
    bool m_isLoadingTranscript = false;
    TranscriptionOption m_selectedOption = TranscriptionOption::cloud;
    bool m_localModelsAvailable = false;
    bool m_cloudApiKeyConfigured = false;
    bool m_showModelDownloadView = false;
    bool m_modelDownloadRequired = false;
    QString m_requiredModelName;
    bool m_showModelDownloadSheet = false;
    QString m_transcriptionError;
    bool m_showError = false;
    bool m_isSavingCloudKey = false;

    const QString m_projectID;
    int m_audioTrack = 0;
    const QString m_videoPath;
    bool m_isCompletionHandled = false;
    bool m_isForceRefreshing = false;
    std::optional<QUuid> m_queuedJobID;
    // The last job this view model handed to the queue, which enters it on a later turn.
    std::weak_ptr<QueuedJob> m_handedOverJob;
    QSet<QUuid> m_followedJobs;
    double m_lastUIUpdateTime = 0.0; // monotonic seconds
    bool m_pendingUIUpdate = false;
    quint64 m_delayedUpdateGeneration = 0;
    std::optional<QString> m_lastLoadedProject;
    std::optional<int> m_lastLoadedTrack;
    quint64 m_refreshGeneration = 0;
    // Counts the tracks served: work started for an earlier track finds a newer count.
    quint64 m_trackGeneration = 0;
    // Counts status subscriptions: a status queued by a cancelled one is dropped.
    quint64 m_subscriptionGeneration = 0;
    bool m_modelCheckRunning = false;

    TranscriptionStatusPublisher m_statusStream;
    TranscriptionStatusPublisher::Token m_statusToken = 0;
    std::vector<NotificationObservation> m_observations;
};

} // namespace zelvora
