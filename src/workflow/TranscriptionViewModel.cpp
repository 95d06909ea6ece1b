#include "workflow/TranscriptionViewModel.h"

#include "app/AlertPresenter.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/APIKeyCache.h"
#include "projects/ProjectManager.h"
#include "queue/QueueService.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AssemblyAIService.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"
#include "workflow/TranscriptManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <atomic>
#include <cmath>

namespace zelvora {

namespace {

const QString kProjectChanged = QStringLiteral("Zelvora.ProjectChanged");
const QString kResetAll = QStringLiteral("Zelvora.ResetAllTranscriptions");
const QString kResetStates = QStringLiteral("ResetAllTranscriptionStates");
const QString kModelDownloadRequired = QStringLiteral("ModelDownloadRequired");

QList<TranscriptionViewModel*>& registry()
{
    static QList<TranscriptionViewModel*> instances;
    return instances;
}

// The stuck-job clean-up runs once per process, for the first view model made.
const std::shared_ptr<std::atomic<bool>>& processStuckJobCleanupStarted()
{
    static const auto started = std::make_shared<std::atomic<bool>>(false);
    return started;
}

std::unique_ptr<TranscriptionViewModel::Dependencies>& defaults()
{
    static std::unique_ptr<TranscriptionViewModel::Dependencies> instance;
    return instance;
}

void vmLog(const QString& tag, const QString& message)
{
    logLine(QStringLiteral("🔴 [") + tag + QStringLiteral("] ") + message);
}

void forceLog(const QString& message)
{
    logLine(QStringLiteral("🔄 [FORCE] ") + message);
}

QList<TranscriptLine> toTranscriptLines(const DisplayLines& lines)
{
    QList<TranscriptLine> result;
    result.reserve(lines.size());
    for (const DisplayLine& line : lines)
        result.append(TranscriptLine(line.text, line.timestamp));
    return result;
}

// Runs work on the GUI thread on a later turn, from any thread.
void toGui(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// A transcription of a project's track, cloud or on-device, that the queue has not finished:
// waiting to start or running. Key-moments jobs are not transcriptions.
bool isUnfinishedTranscription(const QueuedJob& job, const QString& projectID, int track)
{
    return job.type != JobType::keyMoments && job.projectID == projectID && job.trackID == track && job.status().isActive();
}

QueuedJobPtr unfinishedTranscription(const QueueService& queue, const QString& projectID, int track)
{
    for (const QList<QueuedJobPtr>& jobs : {queue.allJobs(), queue.activeJobs()}) {
        for (const QueuedJobPtr& job : jobs) {
            if (isUnfinishedTranscription(*job, projectID, track))
                return job;
        }
    }
    return nullptr;
}

bool queueHoldsTranscription(const QueueService& queue, const QString& projectID, int track)
{
    return unfinishedTranscription(queue, projectID, track) != nullptr;
}

// Enters the cloud transcription a typed key was saved for, when the pane that asked no longer
// shows that track (or is gone): the user asked for that track, so the job runs for it and its
// transcript is stored there. One the queue already holds for the track is not doubled.
void startCloudJobAskedFor(QueueService& queue, const QString& projectID, int track, const QString& projectName)
{
    if (queueHoldsTranscription(queue, projectID, track)) {
        vmLog(QStringLiteral("API KEY"), QStringLiteral("A transcription of project %1, track %2 is already queued").arg(projectID).arg(track));
        return;
    }
    vmLog(QStringLiteral("API KEY"), QStringLiteral("Starting the cloud transcription asked for on project %1, track %2, "
                                                    "which the transcript pane no longer shows")
                                         .arg(projectID)
                                         .arg(track));
    queue.addTranscriptionJob(projectID, track, projectName, TranscriptionOption::cloud);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation, registry and defaults

std::function<void(const QString&, TranscriptionViewModel::StatusCheckCompletion)>
TranscriptionViewModel::assemblyAIStatusCheck(std::function<std::unique_ptr<AssemblyAIService>()> makeClient)
{
    return [makeClient](const QString& transcriptID, StatusCheckCompletion completion) {
        const std::unique_ptr<AssemblyAIService> client = makeClient();
        client->checkTranscriptStatusAsync(transcriptID, [completion](AssemblyAIService::Result<QJsonObject> result) {
            StatusCheckResult answer;
            if (result.ok()) {
                answer.reply = *result.value;
            } else if (result.error.isTranscriptFailure()) {
                // The service itself reports the transcript as failed.
                answer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                           {QStringLiteral("error"), result.error.serviceMessage}};
            } else {
                answer.error = result.error.description;
                // An id the service does not know (or that can never name a transcript) is spent.
                answer.notFound = result.error.code == 404 || result.error.description == QLatin1String("Invalid transcript ID");
            }
            completion(answer);
        });
    };
}

void TranscriptionViewModel::useCloudKeyCache(Dependencies& deps, APIKeyCache& keys)
{
    APIKeyCache* cache = &keys;
    deps.hasCloudKey = [cache] {
        cache->load();
        return !cache->isLoaded() || cache->hasKey();
    };
    deps.storeCloudKey = [cache](const QString& key) { return cache->storeNow(key).ok(); };
    deps.observeCloudKey = [cache](QObject* context, std::function<void()> changed) {
        QObject::connect(cache, &APIKeyCache::keyChanged, context, std::move(changed));
        cache->load();
    };
}

TranscriptionViewModel::Dependencies TranscriptionViewModel::productionDependencies()
{
    Dependencies deps;
    deps.statusPublisher = [](const QString& p, int t) { return TranscriptionService::shared().statusPublisher(p, t); };
    deps.transcriptExists = [](const QString& p, int t) { return TranscriptionService::shared().transcriptExists(p, t); };
    deps.getFormattedTranscript = [](const QString& p, int t) { return TranscriptManager::shared().getFormattedTranscript(p, t); };
    deps.invalidateExistenceCache = [](const QString& p, int t) { TranscriptionService::shared().invalidateExistenceCache(p, t); };
    deps.processCompletedTranscription = [](const QString& id, const QString& p, int t) {
        TranscriptionService::shared().processCompletedTranscription(id, p, t);
    };
    deps.resumePolling = [](const QString& id, const QString& p, int t) { TranscriptionService::shared().resumePolling(id, p, t); };
    deps.cleanUpStuckJobs = [] { TranscriptionService::shared().cleanUpStuckJobs(); };
    deps.checkTranscriptStatus = assemblyAIStatusCheck([] { return std::make_unique<AssemblyAIService>(); });
    deps.resetTranscriptCache = [](const QString& p, std::optional<int> t) { TranscriptDatabase::shared().resetTranscriptCache(p, t); };
    deps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    deps.invalidateFormattingCache = [](const QString& p, int t) { TranscriptManager::shared().invalidateFormattingCache(p, t); };
    deps.forgetTranscriptAnswer = [](const QString& p, int t) { TranscriptManager::shared().forgetAnswer(p, t); };
    deps.formattedTranscriptContent = [](const QString& p, int t) { return TranscriptManager::shared().formattedTranscriptContent(p, t); };
    deps.isAudioExtracted = [](const QString& p, int t) { return AudioExtractionService::shared().isAudioExtracted(p, t); };
    deps.projectName = [](const QString& projectID) {
        for (const ProjectManager::Project& project : ProjectManager::shared().projects()) {
            if (project.id.toString(QUuid::WithoutBraces).compare(projectID, Qt::CaseInsensitive) == 0 || project.name == projectID)
                return project.name;
        }
        return projectID;
    };
    useCloudKeyCache(deps, APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI));
    deps.isModelDownloaded = [](const QString& name) {
        const std::optional<WhisperModelSelector::ModelSize> size = WhisperModelSelector::modelSize(name);
        return size && WhisperModelManager::shared().isModelDownloaded(*size);
    };
    deps.testInitialization = [](const QString& name) { return WhisperService::shared().testInitialization(name); };
    deps.performanceTier = [] { return DeviceCapabilityDetector::shared().performanceTier(); };
    return deps;
}

void TranscriptionViewModel::setDefaultDependencies(Dependencies dependencies)
{
    defaults() = std::make_unique<Dependencies>(std::move(dependencies));
}

const TranscriptionViewModel::Dependencies& TranscriptionViewModel::defaultDependencies()
{
    if (!defaults())
        defaults() = std::make_unique<Dependencies>(productionDependencies());
    return *defaults();
}

TranscriptionViewModel::TranscriptionViewModel(QString videoPath, QString projectID, int audioTrack, QObject* parent)
    : TranscriptionViewModel(defaultDependencies(), std::move(videoPath), std::move(projectID), audioTrack, parent)
{
}

TranscriptionViewModel::TranscriptionViewModel(Dependencies dependencies, QString videoPath, QString projectID, int audioTrack,
                                               QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_projectID(std::move(projectID))
    , m_audioTrack(audioTrack)
    , m_videoPath(std::move(videoPath))
{
    initialize();
}

TranscriptionViewModel::~TranscriptionViewModel()
{
    registry().removeAll(this);
    if (m_statusToken)
        m_statusStream.cancel(m_statusToken);
}

QList<TranscriptionViewModel*> TranscriptionViewModel::liveInstances()
{
    return registry();
}

void TranscriptionViewModel::initialize()
{
    m_lastUIUpdateTime = m_clock->monotonicSeconds();
    vmLog(QStringLiteral("INIT"), QStringLiteral("Created TranscriptionViewModel for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
    registry().append(this);
    const auto& started = m_deps.stuckJobCleanupStarted ? m_deps.stuckJobCleanupStarted : processStuckJobCleanupStarted();
    if (!started->exchange(true)) {
        vmLog(QStringLiteral("INIT"), QStringLiteral("First TranscriptionViewModel instance - checking for stuck jobs"));
        if (m_deps.cleanUpStuckJobs)
            runWork(m_deps.cleanUpStuckJobs);
    }
    const QString stored = settings().value(QStringLiteral("defaultTranscriptionOption")).toString();
    if (const std::optional<TranscriptionOption> option = TranscriptionOption::fromRawValue(stored))
        m_selectedOption = *option;

    QObject::connect(&queue(), &QueueService::jobUpdated, this, [this](const QueuedJobPtr& job) {
        if (job && m_followedJobs.contains(job->id))
            handleJobUpdate(job);
    });

    checkTranscriptionAvailability();
    // The cloud method follows the key as the keyring answers and as it is saved or deleted.
    if (m_deps.observeCloudKey)
        m_deps.observeCloudKey(this, [this] { checkTranscriptionAvailability(); });
    checkForExistingTranscript();
    checkAudioExtraction();
    NotificationCenter& center = notifications();
    m_observations.emplace_back(center, kProjectChanged, [this](const Notification& n) { handleProjectChange(n); });
    m_observations.emplace_back(center, kResetAll, [this](const Notification& n) { handleGlobalReset(n); });
    m_observations.emplace_back(center, kResetStates, [this](const Notification& n) { handleGlobalReset(n); });
    m_observations.emplace_back(center, kModelDownloadRequired, [this](const Notification& n) { handleModelDownloadRequired(n); });
    subscribeToStatusUpdates();
}

QueueService& TranscriptionViewModel::queue() const
{
    return m_deps.queue ? *m_deps.queue : QueueService::shared();
}

SettingsStore& TranscriptionViewModel::settings() const
{
    return m_deps.settings ? *m_deps.settings : SettingsStore::shared();
}

NotificationCenter& TranscriptionViewModel::notifications() const
{
    return m_deps.notifications ? *m_deps.notifications : NotificationCenter::shared();
}

QString TranscriptionViewModel::jobKey() const
{
    return m_projectID + QLatin1Char('_') + QString::number(m_audioTrack);
}

QString TranscriptionViewModel::activeJobKey() const
{
    return QStringLiteral("active_transcription_") + jobKey();
}

// ---------------------------------------------------------------------------------------------
// Small helpers

void TranscriptionViewModel::sendChange()
{
    emit changed();
}

void TranscriptionViewModel::setStatus(const Status& status)
{
    m_status = status;
    emit changed();
}

void TranscriptionViewModel::setInProgress(bool value)
{
    m_transcriptionInProgress = value;
    emit changed();
}

void TranscriptionViewModel::setCurrentTime(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void TranscriptionViewModel::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TranscriptionViewModel::later(double seconds, std::function<void()> work)
{
    if (m_deps.schedule) {
        m_deps.schedule(seconds, this, std::move(work));
        return;
    }
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000.0)), this, std::move(work));
}

void TranscriptionViewModel::runWork(std::function<void()> work)
{
    // The work waits for the database, the keyring or the engine: never on the global pool,
    // which painting waits for.
    if (m_deps.runInBackground)
        m_deps.runInBackground(std::move(work));
    else
        runWaitingWork(std::move(work));
}

template <typename Result>
void TranscriptionViewModel::inBackground(std::function<Result()> work, std::function<void(Result)> apply,
                                          std::function<void()> dropped)
{
    QPointer<TranscriptionViewModel> self(this);
    const quint64 generation = m_trackGeneration;
    const int track = m_audioTrack;
    runWork([self, generation, track, work = std::move(work), apply = std::move(apply), dropped = std::move(dropped)] {
        Result result = work();
        toGui([self, generation, track, result = std::move(result), apply, dropped] {
            if (!self)
                return;
            if (generation != self->m_trackGeneration) {
                logLine(QStringLiteral("🔄 [TRANSCRIPT] Dropping a result for track %1: the view model now serves track %2")
                            .arg(track)
                            .arg(self->m_audioTrack));
                if (dropped)
                    dropped();
                return;
            }
            apply(result);
        });
    });
}

// ---------------------------------------------------------------------------------------------
// Resets

void TranscriptionViewModel::handleGlobalReset(const Notification& notification)
{
    vmLog(QStringLiteral("RESET"), QStringLiteral("Global reset for project ") + m_projectID);
    const QVariant preserve = notification.userInfo.value(QStringLiteral("preserveJobs"));
    if (preserve.typeId() == QMetaType::QStringList && preserve.toStringList().contains(activeJobKey())) {
        vmLog(QStringLiteral("RESET"), QStringLiteral("Preserving active transcription during global reset for ") + activeJobKey());
        partialReset();
        return;
    }
    forceResetAllState();
}

void TranscriptionViewModel::handleProjectChange(const Notification& notification)
{
    const QVariant previous = notification.userInfo.value(QStringLiteral("previousProjectID"));
    if (previous.typeId() != QMetaType::QString || previous.toString() != m_projectID)
        return;
    vmLog(QStringLiteral("RESET"), QStringLiteral("Project changed away from ") + m_projectID);
    forceResetAllState();
}

void TranscriptionViewModel::forceResetAllState()
{
    vmLog(QStringLiteral("RESET"), QStringLiteral("Forcing reset of all state for project ") + m_projectID);
    m_transcriptionInProgress = false;
    m_isCompletionHandled = false;
    m_status = Status::idle();
    sendChange();
    later(0.2, [this] {
        if (m_transcriptionInProgress) {
            vmLog(QStringLiteral("RESET"), QStringLiteral("WARNING: transcriptionInProgress still true after reset, forcing again"));
            setInProgress(false);
        }
    });
}

void TranscriptionViewModel::resetState()
{
    vmLog(QStringLiteral("STATE RESET"), QStringLiteral("Resetting state for project ") + m_projectID);
    m_transcriptionInProgress = false;
    m_status = Status::idle();
    sendChange();
}

void TranscriptionViewModel::resetAllInstances(const QStringList& preserveKeys)
{
    const QList<TranscriptionViewModel*> instances = registry();
    vmLog(QStringLiteral("RESET"), QStringLiteral("Resetting %1 transcription view models").arg(instances.size()));
    for (TranscriptionViewModel* model : instances) {
        if (!registry().contains(model))
            continue; // released by an earlier reset's effects
        if (preserveKeys.contains(model->activeJobKey())) {
            vmLog(QStringLiteral("RESET"), QStringLiteral("Preserving active transcription for ") + model->activeJobKey());
            model->partialReset();
        } else {
            model->forceResetAllState();
        }
    }
}

void TranscriptionViewModel::broadcastReset(NotificationCenter& notifications)
{
    vmLog(QStringLiteral("RESET"), QStringLiteral("Broadcasting reset to all transcription view models"));
    notifications.post(kResetAll);
}

// ---------------------------------------------------------------------------------------------
// Interrupted cloud jobs

void TranscriptionViewModel::partialReset()
{
    const QVariant stored = settings().value(activeJobKey());
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty()) {
        m_transcriptionInProgress = true;
        m_status = Status::transcribing(QStringLiteral("Transcribing audio (status: resuming)..."));
        sendChange();
        resumeTranscription();
        return;
    }
    vmLog(QStringLiteral("PARTIAL RESET"), QStringLiteral("No active transcription found, doing regular reset"));
    forceResetAllState();
}

void TranscriptionViewModel::resumeTranscription()
{
    const QVariant stored = settings().value(activeJobKey());
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) {
        vmLog(QStringLiteral("RESUME"), QStringLiteral("No active transcription ID found to resume"));
        return;
    }
    const QString transcriptID = stored.toString();
    vmLog(QStringLiteral("RESUME"), QStringLiteral("Checking status of transcript ") + transcriptID);
    checkTranscriptStatus(transcriptID, &TranscriptionViewModel::handleResumedJobStatus);
}

void TranscriptionViewModel::checkTranscriptStatus(const QString& transcriptID, StatusHandler handler)
{
    if (!m_deps.checkTranscriptStatus)
        return;
    QPointer<TranscriptionViewModel> self(this);
    m_deps.checkTranscriptStatus(transcriptID, [self, transcriptID, handler](StatusCheckResult result) {
        toGui([self, transcriptID, handler, result] {
            if (self)
                (self.data()->*handler)(result, transcriptID);
        });
    });
}

void TranscriptionViewModel::handleResumedJobStatus(const StatusCheckResult& result, const QString& transcriptID)
{
    if (!result.reply) {
        vmLog(QStringLiteral("RESUME"), QStringLiteral("Failed to check transcription status: ") + result.error);
        // Only the service's own word ends the record; a failed request leaves it for a later try.
        if (result.notFound)
            settings().remove(activeJobKey());
        forceResetAllState();
        return;
    }
    const QJsonValue statusValue = result.reply->value(QStringLiteral("status"));
    if (!statusValue.isString()) {
        vmLog(QStringLiteral("RESUME"), QStringLiteral("No status found in response"));
        settings().remove(activeJobKey());
        forceResetAllState();
        return;
    }
    const QString status = statusValue.toString();
    vmLog(QStringLiteral("RESUME"), QStringLiteral("Transcript %1 reports status %2").arg(transcriptID, status));
    if (status == QLatin1String("completed")) {
        setStatus(Status::transcribing(QStringLiteral("Processing completed transcript...")));
        if (m_deps.processCompletedTranscription)
            m_deps.processCompletedTranscription(transcriptID, m_projectID, m_audioTrack);
    } else if (status == QLatin1String("error")) {
        settings().remove(activeJobKey());
        m_status = Status::failed(QStringLiteral("Error in transcription"));
        m_transcriptionInProgress = false;
        sendChange();
    } else {
        setStatus(Status::transcribing(QStringLiteral("Transcribing audio (status: %1)...").arg(status)));
        if (m_deps.resumePolling)
            m_deps.resumePolling(transcriptID, m_projectID, m_audioTrack);
    }
}

void TranscriptionViewModel::forceCheckTranscriptionStatus()
{
    const QVariant stored = settings().value(activeJobKey());
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) {
        forceLog(QStringLiteral("No active transcription ID found"));
        if (m_transcriptionInProgress) {
            forceLog(QStringLiteral("Transcription in progress but no ID found, resetting state"));
            m_status = Status::idle();
            m_transcriptionInProgress = false;
            sendChange();
        }
        return;
    }
    const QString transcriptID = stored.toString();
    setStatus(Status::transcribing(QStringLiteral("Checking transcription status...")));
    checkTranscriptStatus(transcriptID, &TranscriptionViewModel::handleForcedStatusResult);
}

void TranscriptionViewModel::handleForcedStatusResult(const StatusCheckResult& result, const QString& transcriptID)
{
    if (!result.reply) {
        forceLog(QStringLiteral("Failed to check transcription status: ") + result.error);
        m_status = Status::failed(QStringLiteral("Failed to check status: ") + result.error);
        m_transcriptionInProgress = false;
        sendChange();
        return;
    }
    const QJsonValue statusValue = result.reply->value(QStringLiteral("status"));
    if (!statusValue.isString()) {
        forceLog(QStringLiteral("No status found in response"));
        m_status = Status::failed(QStringLiteral("Could not determine transcription status"));
        m_transcriptionInProgress = false;
        sendChange();
        return;
    }
    const QString status = statusValue.toString();
    forceLog(QStringLiteral("Transcript %1 reports status %2").arg(transcriptID, status));
    if (status == QLatin1String("completed")) {
        setStatus(Status::transcribing(QStringLiteral("Processing completed transcript...")));
        if (m_deps.processCompletedTranscription)
            m_deps.processCompletedTranscription(transcriptID, m_projectID, m_audioTrack);
        later(1.0, [this] { forceRefresh(); });
    } else if (status == QLatin1String("error")) {
        m_status = Status::failed(QStringLiteral("Transcription error: AssemblyAI reported an error"));
        m_transcriptionInProgress = false;
        sendChange();
        settings().remove(activeJobKey());
    } else if (status == QLatin1String("queued") || status == QLatin1String("processing")) {
        setStatus(Status::transcribing(QStringLiteral("Transcribing audio (status: %1)...").arg(status)));
        if (m_deps.resumePolling)
            m_deps.resumePolling(transcriptID, m_projectID, m_audioTrack);
    } else {
        setStatus(Status::transcribing(QStringLiteral("Transcription status: ") + status));
    }
}

bool TranscriptionViewModel::isRunningLong() const
{
    if (!m_transcriptionInProgress)
        return false;
    const QVariant start = settings().value(QStringLiteral("transcription_start_") + jobKey());
    if (start.typeId() != QMetaType::QDateTime)
        return false;
    return start.toDateTime().msecsTo(m_clock->now()) / 1000.0 > longRunningAfter;
}

std::optional<QString> TranscriptionViewModel::elapsedTimeText() const
{
    if (!m_transcriptionInProgress)
        return std::nullopt;
    const QVariant start = settings().value(QStringLiteral("transcription_start_") + jobKey());
    if (start.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const qint64 seconds = std::max<qint64>(0, start.toDateTime().msecsTo(m_clock->now()) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Starting a transcription

QString TranscriptionViewModel::modelNameFor(TranscriptionOption option, DeviceCapabilityDetector::PerformanceTier tier)
{
    using Tier = DeviceCapabilityDetector::PerformanceTier;
    if (option == TranscriptionOption::fastLocal)
        return tier == Tier::high ? QStringLiteral("whisper-small") : QStringLiteral("whisper-tiny");
    if (option == TranscriptionOption::accurateLocal) {
        switch (tier) {
        case Tier::low:
            return QStringLiteral("whisper-small");
        case Tier::medium:
            return QStringLiteral("whisper-medium");
        case Tier::high:
            return QStringLiteral("whisper-large-v3");
        }
    }
    return {};
}

void TranscriptionViewModel::checkTranscriptionAvailability()
{
    bool anyModel = false;
    if (m_deps.isModelDownloaded) {
        for (const char* name : {"whisper-tiny", "whisper-small", "whisper-medium", "whisper-large-v3"})
            anyModel = anyModel || m_deps.isModelDownloaded(QString::fromLatin1(name));
    }
    m_localModelsAvailable = anyModel;
    m_cloudApiKeyConfigured = m_deps.hasCloudKey && m_deps.hasCloudKey();
    vmLog(QStringLiteral("AVAILABILITY"), QStringLiteral("Local models available: %1, cloud key configured: %2")
                                              .arg(m_localModelsAvailable ? QStringLiteral("true") : QStringLiteral("false"),
                                                   m_cloudApiKeyConfigured ? QStringLiteral("true") : QStringLiteral("false")));
    sendChange();
}

void TranscriptionViewModel::setShowModelDownloadView(bool show)
{
    if (show == m_showModelDownloadView)
        return;
    m_showModelDownloadView = show;
    sendChange();
}

void TranscriptionViewModel::setShowModelDownloadSheet(bool show)
{
    if (show == m_showModelDownloadSheet)
        return;
    m_showModelDownloadSheet = show;
    sendChange();
}

void TranscriptionViewModel::dismissError()
{
    if (!m_showError)
        return;
    m_showError = false;
    sendChange();
}

void TranscriptionViewModel::setTranscriptionOption(TranscriptionOption option)
{
    vmLog(QStringLiteral("OPTION"), QStringLiteral("Selected transcription option: ") + option.displayName());
    m_selectedOption = option;
    sendChange();
    if (option == TranscriptionOption::cloud) {
        if (!m_cloudApiKeyConfigured)
            promptForAPIKey();
    } else if (!m_localModelsAvailable) {
        m_showModelDownloadView = true;
        sendChange();
    }
}

QString TranscriptionViewModel::projectNameFor() const
{
    return m_deps.projectName ? m_deps.projectName(m_projectID) : m_projectID;
}

void TranscriptionViewModel::startTranscription()
{
    if (m_transcriptionInProgress) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Transcription already in progress, ignoring request"));
        return;
    }
    // A reset (a track change broadcasts one) may have cleared the flag while the queue still runs
    // this track's job: the pane shows that job again and no second one starts.
    if (hasQueuedTranscriptionJob()) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Transcription already in progress, ignoring request"));
        setInProgress(true);
        return;
    }
    if (m_isSavingCloudKey) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("API key still being saved, ignoring request"));
        return;
    }
    vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Starting transcription for project %1, track %2 with %3")
                                            .arg(m_projectID)
                                            .arg(m_audioTrack)
                                            .arg(m_selectedOption.displayName()));
    if (m_selectedOption == TranscriptionOption::cloud) {
        if (!(m_deps.hasCloudKey && m_deps.hasCloudKey())) {
            promptForAPIKey();
            return;
        }
    } else if (!m_localModelsAvailable) {
        m_showModelDownloadView = true;
        sendChange();
        return;
    }
    const QueuedJobPtr job = queue().addTranscriptionJob(m_projectID, m_audioTrack, projectNameFor(), m_selectedOption);
    if (!job)
        return;
    m_queuedJobID = job->id;
    m_handedOverJob = job;
    // A new job is followed from its start: an earlier job's handled completion must not hide it.
    m_isCompletionHandled = false;
    m_transcriptionInProgress = true;
    m_followedJobs.insert(job->id);
    sendChange();
}

void TranscriptionViewModel::promptForAPIKey()
{
    // The key is asked for the track shown now; the start it leads to is for that track.
    const int track = m_audioTrack;
    post([this, track] {
        if (!m_deps.alerts)
            return;
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("API Key Required");
        alert.informativeText = QStringLiteral("An AssemblyAI API key is required for transcription. Would you like to enter one now?");
        alert.buttons = {QStringLiteral("Enter API Key"), QStringLiteral("Cancel")};
        if (m_deps.alerts->runModal(alert) == 0)
            askForCloudKey(track);
    });
}

void TranscriptionViewModel::showAPIKeyInput()
{
    askForCloudKey(m_audioTrack);
}

void TranscriptionViewModel::askForCloudKey(int track)
{
    post([this, track] {
        // The entry is masked and the key goes straight to the keyring; no copy is kept here.
        const std::optional<QString> key = m_deps.askForCloudKey ? m_deps.askForCloudKey() : std::nullopt;
        if (!key || key->isEmpty())
            return;
        // The keyring may wait behind an unlock prompt: the key is stored on a worker, and the
        // save shows as under way until the transcription has started.
        m_isSavingCloudKey = true;
        sendChange();
        // The start that follows the save is for this project and track, whatever the pane shows
        // by then; it reaches the queue even when the pane is gone.
        QPointer<TranscriptionViewModel> self(this);
        QPointer<QueueService> jobs(&queue());
        const QString projectID = m_projectID;
        const QString projectName = projectNameFor();
        auto store = [self, jobs, projectID, projectName, track, storeKey = m_deps.storeCloudKey, typed = *key] {
            const bool stored = storeKey && storeKey(typed);
            toGui([self, jobs, projectID, projectName, track, stored] {
                if (!self) {
                    if (stored && jobs)
                        startCloudJobAskedFor(*jobs, projectID, track, projectName);
                    return;
                }
                if (stored) {
                    vmLog(QStringLiteral("API KEY"), QStringLiteral("AssemblyAI API key saved"));
                    self->later(0.5, [self, jobs, projectID, projectName, track] {
                        if (!self)
                            return;
                        self->m_isSavingCloudKey = false;
                        if (track == self->m_audioTrack)
                            self->startTranscription();
                        else if (jobs)
                            startCloudJobAskedFor(*jobs, projectID, track, projectName);
                        self->sendChange();
                    });
                } else {
                    self->m_isSavingCloudKey = false;
                    self->sendChange();
                    self->showErrorAlert(QStringLiteral("Failed to save API key. Please try again."));
                }
            });
        };
        runWork(std::move(store));
    });
}

void TranscriptionViewModel::handleModelDownloadRequired(const Notification& notification)
{
    const QVariant name = notification.userInfo.value(QStringLiteral("modelName"));
    if (name.typeId() != QMetaType::QString)
        return;
    const QString modelName = name.toString();
    QPointer<TranscriptionViewModel> self(this);
    toGui([self, modelName] {
        if (!self)
            return;
        self->m_requiredModelName = modelName;
        self->m_modelDownloadRequired = true;
        self->m_showModelDownloadSheet = true;
        self->sendChange();
    });
}

void TranscriptionViewModel::handleModelDownloaded(const QString& modelName)
{
    vmLog(QStringLiteral("MODEL"), QStringLiteral("Model downloaded: ") + modelName);
    m_localModelsAvailable = true;
    m_showModelDownloadView = false;
    sendChange();
    post([this] {
        // Asked only while the user is at one of the application's windows.
        if (!m_deps.alerts || (m_deps.hasKeyWindow && !m_deps.hasKeyWindow()))
            return;
        AlertSpec alert;
        alert.messageText = QStringLiteral("Model Downloaded Successfully");
        alert.informativeText = QStringLiteral("Would you like to start transcription now?");
        alert.buttons = {QStringLiteral("Start Transcription"), QStringLiteral("Later")};
        if (m_deps.alerts->runModal(alert) == 0)
            startTranscription();
    });
}

void TranscriptionViewModel::handleModelDownloadCompleted()
{
    m_modelDownloadRequired = false;
    m_showModelDownloadSheet = false;
    sendChange();
    startWithModelCheck(m_selectedOption);
}

void TranscriptionViewModel::handleModelDownloadCancelled()
{
    m_modelDownloadRequired = false;
    m_showModelDownloadSheet = false;
    m_transcriptionError = QStringLiteral("Transcription cancelled because required model was not downloaded.");
    m_showError = true;
    sendChange();
}

void TranscriptionViewModel::startWithModelCheck(TranscriptionOption option)
{
    if (option == TranscriptionOption::cloud) {
        if (!(m_deps.hasCloudKey && m_deps.hasCloudKey())) {
            promptForAPIKey();
            return;
        }
        m_selectedOption = TranscriptionOption::cloud;
        startTranscription();
        return;
    }
    const DeviceCapabilityDetector::PerformanceTier tier =
        m_deps.performanceTier ? m_deps.performanceTier() : DeviceCapabilityDetector::PerformanceTier::low;
    const QString modelName = modelNameFor(option, tier);
    if (!(m_deps.isModelDownloaded && m_deps.isModelDownloaded(modelName))) {
        m_requiredModelName = modelName;
        m_modelDownloadRequired = true;
        m_showModelDownloadSheet = true;
        sendChange();
        return;
    }
    if (m_modelCheckRunning)
        return;
    // The engine's test start blocks for up to 15 s: it runs on a worker, its outcome comes back here.
    m_modelCheckRunning = true;
    QPointer<TranscriptionViewModel> self(this);
    auto test = m_deps.testInitialization;
    auto work = [self, test, modelName, option] {
        const bool ready = test && test(modelName);
        toGui([self, ready, option] {
            if (!self)
                return;
            self->m_modelCheckRunning = false;
            if (!ready) {
                self->m_transcriptionError = QStringLiteral("Failed to initialize transcription model");
                self->m_showError = true;
                self->sendChange();
                return;
            }
            self->queueTranscriptionJob(option);
        });
    };
    runWork(std::move(work));
}

void TranscriptionViewModel::queueTranscriptionJob(TranscriptionOption option)
{
    if (m_projectID.isEmpty() || m_audioTrack < 0) {
        m_transcriptionError = QStringLiteral("Invalid project or audio track");
        m_showError = true;
        sendChange();
        return;
    }
    m_handedOverJob = queue().addTranscriptionJob(m_projectID, m_audioTrack, projectNameFor(), option);
    m_isCompletionHandled = false;
    setInProgress(true);
}

void TranscriptionViewModel::showErrorAlert(const QString& message)
{
    post([this, message] {
        if (!m_deps.alerts)
            return;
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Transcription Error");
        alert.informativeText = message;
        m_deps.alerts->runModal(alert);
    });
}

// ---------------------------------------------------------------------------------------------
// Following a job

void TranscriptionViewModel::subscribeToStatusUpdates()
{
    m_followedJobs.clear();
    if (m_statusToken)
        m_statusStream.cancel(m_statusToken);
    m_statusToken = 0;
    const quint64 generation = ++m_subscriptionGeneration;
    if (!m_deps.statusPublisher)
        return;
    m_statusStream = m_deps.statusPublisher(m_projectID, m_audioTrack);
    QPointer<TranscriptionViewModel> self(this);
    // Statuses arrive on the sender's thread; each is handled on a later turn of the GUI thread.
    // One still on its way when this subscription is replaced is dropped: the new subscription
    // starts with the stream's current status, so it is not lost, and it is not shown twice (a
    // cancel's failure would otherwise reach the user once from each subscription).
    m_statusToken = m_statusStream.subscribe([self, generation](const Status& status) {
        toGui([self, generation, status] {
            if (self && self->m_subscriptionGeneration == generation)
                self->handleStatusUpdate(status);
        });
    });
}

void TranscriptionViewModel::handleStatusUpdate(const Status& status)
{
    using Kind = Status::Kind;
    if ((status.kind() == Kind::Completed || status.kind() == Kind::Error)
        && (status.projectID() != m_projectID || status.audioTrack() != m_audioTrack)) {
        logLine(QStringLiteral("⚠️ [STATUS] Ignoring status for different project/track: %1/%2").arg(status.projectID()).arg(status.audioTrack()));
        return;
    }
    const Status previous = m_status;
    m_status = status;
    vmLog(QStringLiteral("STATUS"), QStringLiteral("%1 track %2: %3 -> %4").arg(m_projectID).arg(m_audioTrack).arg(previous.toString(), status.toString()));
    switch (status.kind()) {
    case Kind::ExtractingAudio:
    case Kind::Transcribing:
    case Kind::UploadingAudio:
        if (!m_isCompletionHandled)
            m_transcriptionInProgress = true;
        break;
    case Kind::Completed:
        if (!m_isCompletionHandled) {
            vmLog(QStringLiteral("STATUS"), QStringLiteral("Transcription completed for ") + jobKey());
            m_isCompletionHandled = true;
            m_transcriptionInProgress = false;
            handleTranscriptionCompleted();
        }
        break;
    case Kind::Failed:
        m_transcriptionInProgress = false;
        m_isCompletionHandled = false;
        handleTranscriptionError(status.errorText());
        break;
    case Kind::Error:
        vmLog(QStringLiteral("STATUS"), QStringLiteral("Transcription error: ") + status.description());
        m_transcriptionInProgress = false;
        m_isCompletionHandled = false;
        handleTranscriptionError(status.description());
        break;
    case Kind::Idle:
        // The engine's stream stays idle while an on-device job runs, and a new subscription
        // starts with the idle it holds: the queue's job of this track still shows.
        m_transcriptionInProgress = hasQueuedTranscriptionJob();
        break;
    }
    sendChange();
}

void TranscriptionViewModel::handleJobUpdate(const QueuedJobPtr& job)
{
    const JobStatus jobStatus = job->status();
    switch (jobStatus.kind()) {
    case JobStatus::Kind::processing: {
        const double progress = jobStatus.progress();
        if (progress < 0.5)
            m_status = Status::extractingAudio(progress * 2);
        else if (progress < 0.7)
            m_status = Status::uploadingAudio();
        else
            m_status = Status::transcribing(QStringLiteral("Processing audio... %1%").arg(static_cast<int>(progress * 100)));
        break;
    }
    case JobStatus::Kind::queued:
        m_status = Status::transcribing(QStringLiteral("Queued for transcription"));
        break;
    case JobStatus::Kind::failed:
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Transcription job failed: ") + jobStatus.error());
        m_status = Status::failed(jobStatus.error());
        m_transcriptionInProgress = false;
        m_queuedJobID.reset();
        break;
    case JobStatus::Kind::completed:
        m_status = Status::completed(m_projectID, m_audioTrack);
        m_transcriptionInProgress = false;
        m_queuedJobID.reset();
        sendChange();
        loadTranscript();
        return;
    }
    sendChange();
}

void TranscriptionViewModel::applyLines(const DisplayLines& lines)
{
    m_transcriptLines = toTranscriptLines(lines);
    vmLog(QStringLiteral("COMPLETION"), QStringLiteral("Loaded %1 transcript lines").arg(m_transcriptLines.size()));
}

void TranscriptionViewModel::loadLinesForCompletion(bool retry)
{
    auto fetch = m_deps.getFormattedTranscript;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<std::optional<DisplayLines>>(
        [fetch, projectID, track] { return fetch ? fetch(projectID, track) : std::nullopt; },
        [this, retry, projectID, track](std::optional<DisplayLines> lines) {
            if (lines) {
                applyLines(*lines);
                if (!lines->isEmpty()) {
                    m_lastLoadedProject = projectID;
                    m_lastLoadedTrack = track;
                }
            } else if (!retry) {
                vmLog(QStringLiteral("COMPLETION"), QStringLiteral("ERROR: Could not load transcript lines"));
            }
            updateUIWithDebounce();
        });
}

void TranscriptionViewModel::handleTranscriptionCompleted()
{
    vmLog(QStringLiteral("COMPLETION"), QStringLiteral("Handling completed transcription for ") + jobKey());
    // The steps keep their times; what they read from the store is read on a worker and comes
    // back on a later turn (dropped when the view model has moved to another track since).
    later(0.0, [this] {
        m_transcriptionInProgress = false;
        updateUIWithDebounce();
    });
    later(0.2, [this] {
        if (m_deps.closeAllConnections)
            m_deps.closeAllConnections();
        // The job stored the transcript: an earlier "no" must not outlive it.
        if (m_deps.forgetTranscriptAnswer)
            m_deps.forgetTranscriptAnswer(m_projectID, m_audioTrack);
        auto resetCache = m_deps.resetTranscriptCache;
        const QString projectID = m_projectID;
        const int track = m_audioTrack;
        if (resetCache)
            runWork([resetCache, projectID, track] { resetCache(projectID, track); });
    });
    later(0.5, [this] {
        if (m_deps.invalidateExistenceCache)
            m_deps.invalidateExistenceCache(m_projectID, m_audioTrack);
        auto exists = m_deps.transcriptExists;
        const QString projectID = m_projectID;
        const int track = m_audioTrack;
        inBackground<bool>([exists, projectID, track] { return exists && exists(projectID, track); }, [this](bool found) {
            m_hasTranscript = found;
            vmLog(QStringLiteral("COMPLETION"), QStringLiteral("Transcript exists: ") + (m_hasTranscript ? QStringLiteral("true") : QStringLiteral("false")));
            updateUIWithDebounce();
        });
    });
    later(0.8, [this] { loadLinesForCompletion(false); });
    later(1.0, [this] {
        m_transcriptionInProgress = false;
        if (m_transcriptLines.isEmpty()) {
            vmLog(QStringLiteral("COMPLETION"), QStringLiteral("WARNING: Transcript lines still empty, trying one more load"));
            loadLinesForCompletion(true);
        }
        updateUIWithDebounce();
        vmLog(QStringLiteral("COMPLETION"), QStringLiteral("Done: hasTranscript %1, in progress %2, %3 lines")
                                                .arg(m_hasTranscript ? QStringLiteral("true") : QStringLiteral("false"),
                                                     m_transcriptionInProgress ? QStringLiteral("true") : QStringLiteral("false"))
                                                .arg(m_transcriptLines.size()));
    });
}

void TranscriptionViewModel::handleTranscriptionError(const QString& message)
{
    post([this, message] {
        if (!m_deps.alerts)
            return;
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Transcription Error");
        QStringList pieces = message.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            alert.messageText = pieces[0];
            alert.informativeText = pieces[1];
        } else {
            alert.informativeText = message;
        }
        alert.buttons = {QStringLiteral("OK")};
        const bool retryable = !message.contains(QStringLiteral("API key")) && !message.contains(QStringLiteral("Permission denied"))
                               && !message.contains(QStringLiteral("silent"));
        if (retryable)
            alert.buttons << QStringLiteral("Try Again");
        if (m_deps.alerts->runModal(alert) == 1 && retryable)
            startTranscription();
    });
}

bool TranscriptionViewModel::hasQueuedTranscriptionJob() const
{
    // An on-device job counts as much as a cloud one: the pane shows either until the queue has
    // finished it. A job just handed over counts before the queue has entered it.
    if (const QueuedJobPtr handedOver = m_handedOverJob.lock(); handedOver && isUnfinishedTranscription(*handedOver, m_projectID, m_audioTrack))
        return true;
    return queueHoldsTranscription(queue(), m_projectID, m_audioTrack);
}

void TranscriptionViewModel::syncWithQueue()
{
    const bool found = hasQueuedTranscriptionJob();
    if (found && !m_transcriptionInProgress) {
        logLine(QStringLiteral("🔄 [SYNC] Found active job in queue, updating UI state"));
        setInProgress(true);
    } else if (!found && m_transcriptionInProgress) {
        if (m_status == Status::completed(m_projectID, m_audioTrack))
            return;
        logLine(QStringLiteral("🔄 [SYNC] No active job in queue but UI shows in progress, resetting"));
        m_transcriptionInProgress = false;
        m_status = Status::idle();
        sendChange();
    }
}

void TranscriptionViewModel::checkForFailedJob()
{
    for (const QueuedJobPtr& job : queue().allJobs()) {
        if (job->projectID == m_projectID && job->trackID == m_audioTrack && job->status().isFailed()) {
            handleTranscriptionError(job->status().error());
            setInProgress(false);
            return;
        }
    }
}

void TranscriptionViewModel::cancelTranscription()
{
    vmLog(QStringLiteral("CANCEL"), QStringLiteral("Cancelling transcription for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
    m_transcriptionInProgress = false;
    m_isCompletionHandled = true;
    m_status = Status::idle();
    // The job shown: the one this pane started, else the queue's unfinished transcription of the
    // track (the pane shows it in progress, so its cancel stops it).
    std::optional<QUuid> shown = m_queuedJobID;
    if (!shown) {
        if (const QueuedJobPtr job = unfinishedTranscription(queue(), m_projectID, m_audioTrack))
            shown = job->id;
    }
    m_queuedJobID.reset();
    if (shown)
        queue().cancelJob(*shown);
    sendChange();
    subscribeToStatusUpdates();
}

// ---------------------------------------------------------------------------------------------
// Loading

void TranscriptionViewModel::loadTranscript()
{
    if (m_lastLoadedProject == m_projectID && m_lastLoadedTrack == m_audioTrack && !m_transcriptLines.isEmpty()) {
        logLine(QStringLiteral("🔄 [TRANSCRIPT] Skipping redundant load for already displayed transcript: %1, track %2")
                    .arg(m_projectID)
                    .arg(m_audioTrack));
        // The shown lines are this track's: nothing is loading any more.
        if (m_isLoadingTranscript) {
            m_isLoadingTranscript = false;
            sendChange();
        }
        return;
    }
    vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loading transcript data for project ") + m_projectID);
    m_isLoadingTranscript = true;
    struct Answer {
        bool exists = false;
        std::optional<DisplayLines> lines;
    };
    auto exists = m_deps.transcriptExists;
    auto fetch = m_deps.getFormattedTranscript;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<Answer>(
        [exists, fetch, projectID, track] {
            Answer answer;
            answer.exists = exists && exists(projectID, track);
            if (answer.exists) {
                vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loading transcript from service"));
                answer.lines = fetch ? fetch(projectID, track) : std::nullopt;
            }
            return answer;
        },
        [this, projectID, track](Answer answer) {
            if (!answer.exists || !answer.lines) {
                vmLog(QStringLiteral("TRANSCRIPT"), answer.exists ? QStringLiteral("Failed to load formatted transcript")
                                                                   : QStringLiteral("No transcript data to load"));
                m_hasTranscript = false;
                m_transcriptLines.clear();
                m_isLoadingTranscript = false;
                sendChange();
                return;
            }
            m_transcriptLines = toTranscriptLines(*answer.lines);
            m_hasTranscript = true;
            m_transcriptionInProgress = false;
            m_isLoadingTranscript = false;
            m_status = Status::completed(projectID, track);
            m_lastLoadedProject = projectID;
            m_lastLoadedTrack = track;
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loaded %1 transcript lines").arg(m_transcriptLines.size()));
            sendChange();
        },
        [this] {
            // This load was for the track before; the new track's own check decides what shows.
            m_isLoadingTranscript = false;
            sendChange();
        });
}

void TranscriptionViewModel::forceRefresh()
{
    vmLog(QStringLiteral("REFRESH"), QStringLiteral("Forcing UI refresh for project ") + m_projectID);
    if (m_isForceRefreshing)
        return;
    m_isForceRefreshing = true;
    m_isLoadingTranscript = true;
    sendChange();
    auto resetCache = m_deps.resetTranscriptCache;
    auto exists = m_deps.transcriptExists;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    auto endGuard = [this] {
        QPointer<TranscriptionViewModel> self(this);
        later(forceRefreshGuard, [self] {
            if (self)
                self->m_isForceRefreshing = false;
        });
    };
    inBackground<bool>(
        [resetCache, exists, projectID, track] {
            if (resetCache)
                resetCache(projectID, track);
            const bool found = exists && exists(projectID, track);
            vmLog(QStringLiteral("REFRESH"), QStringLiteral("Transcript exists: ") + (found ? QStringLiteral("true") : QStringLiteral("false")));
            return found;
        },
        [this, projectID, track, endGuard](bool found) {
            if (found && !m_hasTranscript)
                vmLog(QStringLiteral("REFRESH"), QStringLiteral("Found completed transcript that wasn't reflected in UI state, updating"));
            m_hasTranscript = found;
            m_transcriptionInProgress = false;
            // A load stopped by its guard (the lines are shown) leaves nothing loading.
            m_isLoadingTranscript = false;
            if (found) {
                m_status = Status::completed(projectID, track);
                loadTranscript();
            } else {
                m_status = Status::idle();
            }
            sendChange();
            endGuard();
        },
        [this, endGuard] {
            m_isLoadingTranscript = false;
            sendChange();
            endGuard();
        });
}

void TranscriptionViewModel::updateTrack(int track)
{
    if (track == m_audioTrack)
        return;
    vmLog(QStringLiteral("TRACK"), QStringLiteral("Updating track index from %1 to %2").arg(m_audioTrack).arg(track));
    m_audioTrack = track;
    // Work started for the previous track is dropped when it comes back.
    ++m_trackGeneration;
    // A job started for the previous track goes on for that track: a cancel in this pane is for
    // the track it now shows.
    m_queuedJobID.reset();
    // Until the store answers for the new track, nothing says it has a transcript; the previous
    // track's lines stay (unshown) until a load replaces them.
    m_hasTranscript = false;
    m_status = Status::idle();
    checkForExistingTranscript();
    checkAudioExtraction();
    // The status stream follows the new track.
    subscribeToStatusUpdates();
    sendChange();
}

void TranscriptionViewModel::checkForExistingTranscript()
{
    vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Checking for existing transcript for project ") + m_projectID);
    // The store answers on a worker; meanwhile the pane shows that the transcript is loading.
    m_isLoadingTranscript = true;
    sendChange();
    auto exists = m_deps.transcriptExists;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<bool>([exists, projectID, track] { return exists && exists(projectID, track); }, [this](bool found) {
        if (found) {
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Transcript found, loading data"));
            m_hasTranscript = true;
            m_status = Status::completed(m_projectID, m_audioTrack);
            sendChange();
            loadTranscript();
            return;
        }
        vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("No transcript found"));
        m_isLoadingTranscript = false;
        if (hasQueuedTranscriptionJob()) {
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Active job found in queue - preserving transcription in progress state"));
            m_transcriptionInProgress = true;
            m_hasTranscript = false;
            m_status = Status::transcribing(QStringLiteral("Transcribing audio..."));
        } else {
            m_hasTranscript = false;
            m_transcriptionInProgress = false;
            m_status = Status::idle();
        }
        sendChange();
    });
}

void TranscriptionViewModel::checkAudioExtraction()
{
    vmLog(QStringLiteral("CHECK"), QStringLiteral("Checking audio extraction status for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
    auto extracted = m_deps.isAudioExtracted;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<bool>([extracted, projectID, track] { return extracted && extracted(projectID, track); }, [this](bool found) {
        vmLog(QStringLiteral("CHECK"), QStringLiteral("Audio extracted: ") + (found ? QStringLiteral("true") : QStringLiteral("false")));
        if (found == m_isAudioExtracted)
            return;
        m_isAudioExtracted = found;
        sendChange();
    });
}

void TranscriptionViewModel::refreshTranscript()
{
    m_isLoadingTranscript = true;
    sendChange();
    const quint64 generation = ++m_refreshGeneration;
    later(refreshDebounce, [this, generation] {
        if (generation != m_refreshGeneration)
            return; // a later request replaced this one
        logLine(QStringLiteral("🔄 [TRANSCRIPT] Refreshing transcript for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
        m_lastLoadedProject.reset();
        m_lastLoadedTrack.reset();
        const QString projectID = m_projectID;
        const int track = m_audioTrack;
        auto invalidateExistence = m_deps.invalidateExistenceCache;
        auto invalidateFormatting = m_deps.invalidateFormattingCache;
        auto forgetAnswer = m_deps.forgetTranscriptAnswer;
        inBackground<bool>(
            [invalidateExistence, invalidateFormatting, forgetAnswer, projectID, track] {
                if (invalidateExistence)
                    invalidateExistence(projectID, track);
                if (forgetAnswer)
                    forgetAnswer(projectID, track);
                if (invalidateFormatting)
                    invalidateFormatting(projectID, track);
                return true;
            },
            [this](bool) { loadTranscript(); });
    });
}

void TranscriptionViewModel::updateUIWithDebounce()
{
    const double now = m_clock->monotonicSeconds();
    if (now - m_lastUIUpdateTime >= minUpdateInterval) {
        ++m_delayedUpdateGeneration; // an immediate update replaces a delayed one
        logLine(QStringLiteral("🔄 [DEBOUNCE] Executing immediate UI update for project ") + m_projectID);
        m_lastUIUpdateTime = now;
        m_pendingUIUpdate = false;
        sendChange();
        return;
    }
    if (m_pendingUIUpdate)
        return;
    m_pendingUIUpdate = true;
    const quint64 generation = ++m_delayedUpdateGeneration;
    later(minUpdateInterval, [this, generation] {
        if (generation != m_delayedUpdateGeneration)
            return;
        logLine(QStringLiteral("🔄 [DEBOUNCE] Executing delayed UI update for project ") + m_projectID);
        m_lastUIUpdateTime = m_clock->monotonicSeconds();
        m_pendingUIUpdate = false;
        sendChange();
    });
}

// ---------------------------------------------------------------------------------------------
// Export

void TranscriptionViewModel::exportTranscript()
{
    if (!m_hasTranscript)
        return;
    // The text is built from the whole stored transcript and written on a worker; the save panel
    // and the outcome are the GUI thread's.
    auto content = m_deps.formattedTranscriptContent;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<std::optional<QString>>(
        [content, projectID, track] { return content ? content(projectID, track) : std::nullopt; },
        [this](std::optional<QString> text) {
            if (!text) {
                showErrorAlert(QStringLiteral("Failed to generate transcript content for export"));
                return;
            }
            const std::optional<QString> path =
                m_deps.chooseExportFile ? m_deps.chooseExportFile(m_projectID + QStringLiteral("_transcript.txt")) : std::nullopt;
            if (!path || path->isEmpty())
                return;
            const QString target = *path;
            const QByteArray bytes = text->toUtf8();
            inBackground<QString>(
                [target, bytes] {
                    QSaveFile file(target);
                    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
                        return QString();
                    return file.errorString().isEmpty() ? QStringLiteral("Unknown error") : file.errorString();
                },
                [this, target](QString error) { reportExport(target, error); });
        });
}

void TranscriptionViewModel::reportExport(const QString& path, const QString& error)
{
    if (error.isEmpty())
        log(LogKind::Success, QStringLiteral("Transcript exported successfully to ") + path);
    else
        log(LogKind::Failure, QStringLiteral("Failed to export transcript: ") + error);
    if (!m_deps.alerts)
        return;
    if (error.isEmpty()) {
        AlertSpec alert;
        alert.messageText = QStringLiteral("Transcript Exported");
        alert.informativeText = QStringLiteral("Transcript was successfully exported to ") + QFileInfo(path).fileName();
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Show in Folder")};
        if (m_deps.alerts->runModal(alert) == 1 && m_deps.revealFile)
            m_deps.revealFile(path);
    } else {
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Export Failed");
        alert.informativeText = QStringLiteral("Could not export transcript: ") + error;
        m_deps.alerts->runModal(alert);
    }
}

} // namespace zelvora
