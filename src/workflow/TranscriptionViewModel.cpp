// Transcription view model core: creation and dependencies, the registry, property setters and small shared helpers.
#include "workflow/TranscriptionViewModel.h"

#include "workflow/TranscriptionViewModelDetail.h"

#include "app/AlertPresenter.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/APIKeyCache.h"
#include "projects/ProjectManager.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AssemblyAIService.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"
#include "workflow/TranscriptManager.h"

#include <QTimer>

#include <atomic>
#include <cmath>

namespace zelvora {

using detail::kResetAll;
using detail::registry;
using detail::vmLog;

namespace {

// Names of the notifications that initialize observes. Project changes go to handleProjectChange,
// both reset names go to handleGlobalReset, and download requests go to
// handleModelDownloadRequired.
const QString kProjectChanged = QStringLiteral("Zelvora.ProjectChanged");
const QString kResetStates = QStringLiteral("ResetAllTranscriptionStates");
const QString kModelDownloadRequired = QStringLiteral("ModelDownloadRequired");

// The stuck-job clean-up runs once per process, for the first view model made.
const std::shared_ptr<std::atomic<bool>>& processStuckJobCleanupStarted()
{
    // This is a function-local static built on the first call and kept for the process. It is a
    // shared_ptr because Dependencies::stuckJobCleanupStarted has that type, and initialize falls
    // back to it only when the dependencies give no flag.
    static const auto started = std::make_shared<std::atomic<bool>>(false);
    return started;
}

std::unique_ptr<TranscriptionViewModel::Dependencies>& defaults()
{
    // This stays empty until setDefaultDependencies or the first defaultDependencies call fills
    // it.
    static std::unique_ptr<TranscriptionViewModel::Dependencies> instance;
    return instance;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation, registry and defaults

std::function<void(const QString&, TranscriptionViewModel::StatusCheckCompletion)>
TranscriptionViewModel::assemblyAIStatusCheck(std::function<std::unique_ptr<AssemblyAIService>()> makeClient)
{
    // Each check makes a fresh client through the captured makeClient. The reply reaches
    // completion in one of three shapes.
    return [makeClient](const QString& transcriptID, StatusCheckCompletion completion) {
        const std::unique_ptr<AssemblyAIService> client = makeClient();
        client->checkTranscriptStatusAsync(transcriptID, [completion](AssemblyAIService::Result<QJsonObject> result) {
            StatusCheckResult answer;
            // On success the reply passes as is. A transcript failure that the service reports
            // becomes a reply with status "error", so callers read it like any failed transcript.
            // Any other failure fills error only.
            if (result.ok()) {
                answer.reply = *result.value;
            } else if (result.error.isTranscriptFailure()) {
                // The service itself reports the transcript as failed.
                answer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                                           {QStringLiteral("error"), result.error.serviceMessage}};
            } else {
                // For example, a 404 sets notFound to true, so the id counts as spent. A network
                // failure with another code leaves notFound false.
                answer.error = result.error.description;
                // An id the service does not know (or that can never name a transcript) is spent.
                answer.notFound = result.error.code == 404 || result.error.description == QLatin1String("Invalid transcript ID");
            }
            // The completion runs on whichever thread the client answers on, which may not be the
            // GUI thread.
            completion(answer);
        });
    };
}

void TranscriptionViewModel::useCloudKeyCache(Dependencies& deps, APIKeyCache& keys)
{
    // Only the pointer is captured, so the cache must outlive every Dependencies copy that holds
    // these lambdas.
    APIKeyCache* cache = &keys;
    deps.hasCloudKey = [cache] {
        cache->load();
        // After load(), a keyring that has not answered yet counts as having a key. Not loaded
        // gives true, loaded without a key gives false, and loaded with a key gives true.
        return !cache->isLoaded() || cache->hasKey();
    };
    // The result is reduced to success or failure. The call may wait for the keyring, so callers
    // run it through runInBackground.
    deps.storeCloudKey = [cache](const QString& key) { return cache->storeNow(key).ok(); };
    deps.observeCloudKey = [cache](QObject* context, std::function<void()> changed) {
        // The connection is made before load(), so the key becoming known is reported like any
        // later change. The connection ends when context is destroyed.
        QObject::connect(cache, &APIKeyCache::keyChanged, context, std::move(changed));
        cache->load();
    };
}

TranscriptionViewModel::Dependencies TranscriptionViewModel::productionDependencies()
{
    Dependencies deps;
    // Each lambda looks up the shared service when it is called, not when the dependencies are
    // filled.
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
            // A project matches by its id without braces (ignoring case) or by its exact name.
            // With no match, the input id is returned unchanged.
            if (project.id.toString(QUuid::WithoutBraces).compare(projectID, Qt::CaseInsensitive) == 0 || project.name == projectID)
                return project.name;
        }
        return projectID;
    };
    useCloudKeyCache(deps, APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI));
    deps.isModelDownloaded = [](const QString& name) {
        // A name that maps to no model size counts as not downloaded.
        const std::optional<WhisperModelSelector::ModelSize> size = WhisperModelSelector::modelSize(name);
        return size && WhisperModelManager::shared().isModelDownloaded(*size);
    };
    deps.testInitialization = [](const QString& name) { return WhisperService::shared().testInitialization(name); };
    deps.hasSpeechEngine = [] { return WhisperService::shared().bridgeAdapter().hasEngine(); };
    deps.performanceTier = [] { return DeviceCapabilityDetector::shared().performanceTier(); };
    return deps;
}

void TranscriptionViewModel::setDefaultDependencies(Dependencies dependencies)
{
    // This replaces any earlier defaults. Existing view models keep the copy they took in their
    // constructor.
    defaults() = std::make_unique<Dependencies>(std::move(dependencies));
}

const TranscriptionViewModel::Dependencies& TranscriptionViewModel::defaultDependencies()
{
    // When no defaults were set, they are built once from productionDependencies.
    if (!defaults())
        defaults() = std::make_unique<Dependencies>(productionDependencies());
    return *defaults();
}

TranscriptionViewModel::TranscriptionViewModel(QString videoPath, QString projectID, int audioTrack, QObject* parent)
    : TranscriptionViewModel(defaultDependencies(), std::move(videoPath), std::move(projectID), audioTrack, parent)
{
}

// The dependencies are copied into m_deps, and a null clock falls back to the system clock.
TranscriptionViewModel::TranscriptionViewModel(Dependencies dependencies, QString videoPath, QString projectID, int audioTrack,
                                               QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_projectID(std::move(projectID))
    , m_audioTrack(audioTrack)
    , m_videoPath(std::move(videoPath))
{
    // Everything in initialize runs inside the constructor, so its first signals are sent before
    // any caller can connect.
    initialize();
}

TranscriptionViewModel::~TranscriptionViewModel()
{
    // Leaving the registry here means global resets never reach a destroyed view model. A token of
    // 0 means there is no status subscription to cancel.
    registry().removeAll(this);
    if (m_statusToken)
        m_statusStream.cancel(m_statusToken);
}

QList<TranscriptionViewModel*> TranscriptionViewModel::liveInstances()
{
    // Returns a copy of the registry list.
    return registry();
}

void TranscriptionViewModel::initialize()
{
    // This is the starting point for the throttling of UI updates.
    m_lastUIUpdateTime = m_clock->monotonicSeconds();
    vmLog(QStringLiteral("INIT"), QStringLiteral("Created TranscriptionViewModel for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
    registry().append(this);
    const auto& started = m_deps.stuckJobCleanupStarted ? m_deps.stuckJobCleanupStarted : processStuckJobCleanupStarted();
    // exchange returns the previous value, so only the first view model over a given flag sees
    // false. The next one sees true and skips the clean-up.
    if (!started->exchange(true)) {
        vmLog(QStringLiteral("INIT"), QStringLiteral("First TranscriptionViewModel instance - checking for stuck jobs"));
        if (m_deps.cleanUpStuckJobs)
            runWork(m_deps.cleanUpStuckJobs);
    }
    // A missing or unknown stored value keeps the cloud default.
    const QString stored = settings().value(QStringLiteral("defaultTranscriptionOption")).toString();
    if (const std::optional<TranscriptionOption> option = TranscriptionOption::fromRawValue(stored))
        m_selectedOption = *option;

    // The queue reports every job, and only those in m_followedJobs are handled. Using this as the
    // context drops the connection when the view model is destroyed.
    QObject::connect(&queue(), &QueueService::jobUpdated, this, [this](const QueuedJobPtr& job) {
        if (job && m_followedJobs.contains(job->id))
            handleJobUpdate(job);
    });

    // Availability is checked once now, then again on each key change. The interrupted-job resume
    // runs last, after the status subscription is in place.
    checkTranscriptionAvailability();
    // The cloud method follows the key as the keyring answers and as it is saved or deleted.
    if (m_deps.observeCloudKey)
        m_deps.observeCloudKey(this, [this] { checkTranscriptionAvailability(); });
    checkForExistingTranscript();
    checkAudioExtraction();
    NotificationCenter& center = notifications();
    // The observations live in m_observations and end with the view model. Both reset names lead
    // to the same handler.
    m_observations.emplace_back(center, kProjectChanged, [this](const Notification& n) { handleProjectChange(n); });
    m_observations.emplace_back(center, kResetAll, [this](const Notification& n) { handleGlobalReset(n); });
    m_observations.emplace_back(center, kResetStates, [this](const Notification& n) { handleGlobalReset(n); });
    m_observations.emplace_back(center, kModelDownloadRequired, [this](const Notification& n) { handleModelDownloadRequired(n); });
    subscribeToStatusUpdates();
    resumeInterruptedCloudJob();
}

QueueService& TranscriptionViewModel::queue() const
{
    // Each accessor uses the injected object when one is given, else the shared one.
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
    // For example, project "abc" on track 2 gives "abc_2", and activeJobKey then gives
    // "active_transcription_abc_2".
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
    // Emits unconditionally, like setStatus and setInProgress, even when nothing changed.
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
    // NaN or an infinite value is ignored: the last time stays and no signal is sent.
    if (!std::isfinite(seconds))
        return;
    m_currentTime = seconds;
    emit currentTimeChanged();
}

void TranscriptionViewModel::post(std::function<void()> work)
{
    // The queued call runs on a later turn of this object's thread. This lets worker-thread
    // completions reach GUI state, and the call is dropped if the view model is destroyed first.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void TranscriptionViewModel::later(double seconds, std::function<void()> work)
{
    if (m_deps.schedule) {
        m_deps.schedule(seconds, this, std::move(work));
        return;
    }
    // The delay is rounded to whole milliseconds, so 0.5 becomes 500 ms. The timer is dropped with
    // this object.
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

void TranscriptionViewModel::setShowModelDownloadView(bool show)
{
    // These setters send a change only when the value actually differs.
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
    // Choosing cloud without a configured key asks for one. Any other option without local models
    // opens the download view, with a second change sent.
    if (option == TranscriptionOption::cloud) {
        if (!m_cloudApiKeyConfigured)
            promptForAPIKey();
    } else if (!m_localModelsAvailable) {
        m_showModelDownloadView = true;
        sendChange();
    }
}

void TranscriptionViewModel::showErrorAlert(const QString& message)
{
    // The alert is posted so it opens on the GUI thread on a later turn. Without a presenter the
    // message is dropped.
    post([this, message] {
        if (!m_deps.alerts)
            return;
        m_deps.alerts->runModal(detail::transcriptionErrorAlert(message));
    });
}

} // namespace zelvora
