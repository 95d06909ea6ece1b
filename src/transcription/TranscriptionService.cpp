/*
 * Runs cloud transcription jobs, one per project and track key: each request registers a CloudJob
 * in m_jobs and hands it to a thread pool worker. The worker checks the API key, finds or extracts
 * the audio, uploads it, polls the service and stores the finished transcript. Progress goes both
 * to the key's long-lived subject in m_statusSubjects (guarded by m_statusLock) and to the job's
 * own stream returned to the caller; terminal statuses also reach subscribed handlers. finishJob
 * ends a current job under both locks, clears the key's bookkeeping, reports to the queue hook and
 * starts the next queued request. Hooks are copied out under m_mutex and called without it, and a
 * settings record holds the polled transcript ID for cleanUpStuckJobs after a restart.
 */
#include "transcription/TranscriptionService.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AssemblyAITranscript.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/ModelAvailabilityChecker.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThreadPool>

namespace zelvora {

namespace {

// Settings prefix for the record of the transcript ID a job polls. cleanupResources removes that
// record and cleanUpStuckJobs scans for it.
const QString kActivePrefix = QStringLiteral("active_transcription_");
// Settings prefix for the date a transcript ID was last stored, used to skip duplicate processing
// within duplicateProcessingWindow.
const QString kProcessingPrefix = QStringLiteral("transcription_processing_");
const QString kCanceledText = QStringLiteral("Transcription canceled by user");
const QString kQueuedCanceledText = QStringLiteral("Queued transcription canceled by user");
// Text of the transcribing status that a refused start returns, so the caller sees the key as busy
// rather than failed.
const QString kAlreadyRunningText = QStringLiteral("Transcription already in progress");

// Each log helper only puts a fixed prefix before logLine.
void statusLog(const QString& text) { logLine(QStringLiteral("🔴 [STATUS] ") + text); }
void jobLog(const QString& text) { logLine(QStringLiteral("🔴 [TRANSCRIPTION] ") + text); }
void serviceLog(const QString& text) { logLine(QStringLiteral("🎙️ TranscriptionService: ") + text); }
void limitLog(const QString& text) { logLine(QStringLiteral("⚠️ [TRANSCRIPTION] ") + text); }
void cleanupLog(const QString& text) { logLine(QStringLiteral("🧹 [CLEANUP] ") + text); }
void queueLog(const QString& text) { logLine(QStringLiteral("🔄 [QUEUE] ") + text); }

// The 15 is fixed text and does not read maxTranscriptionDuration.
QString timeoutText()
{
    return QStringLiteral("Transcription timed out after %1 minutes. Please try again.").arg(15);
}

// A stream that holds one status and has already ended (what a refused request returns).
TranscriptionStatusPublisher finishedPublisher(const TranscriptionTypes::TranscriptionStatus& status)
{
    // The subject is created holding the status and then ended, so a subscriber gets that one
    // value followed by completion.
    auto subject = std::make_shared<CurrentValueSubject<TranscriptionTypes::TranscriptionStatus>>(status);
    subject->finish();
    return TranscriptionStatusPublisher(std::move(subject));
}

// Entries come out in key order because std::map is sorted; for example {a: true, b: false} gives
// "[a: true, b: false]".
QString describeActive(const std::map<QString, bool>& active)
{
    QStringList parts;
    for (const auto& [key, value] : active)
        parts << key + QStringLiteral(": ") + (value ? QStringLiteral("true") : QStringLiteral("false"));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// One record per run of a key. The shared pointer is held by m_jobs while current, by the worker
// lambda and by callers, so it outlives replacement. notifyQueue decides whether finishJob reports
// to the queue hook, and the cancel flag is handed to the client's upload and status calls.
struct TranscriptionService::CloudJob {
    quint64 generation = 0;
    QString projectID;
    int track = 0;
    QString key;
    bool notifyQueue = true;
    CancelFlag cancel = makeCancelFlag();
    std::shared_ptr<CurrentValueSubject<TranscriptionStatus>> stream =
        std::make_shared<CurrentValueSubject<TranscriptionStatus>>();
    bool ended = false; // guarded by the service's m_mutex
};

// ---------------------------------------------------------------------------------------------
// Creation and wiring

TranscriptionService& TranscriptionService::shared()
{
    // Kept for the life of the process (never destroyed, so no worker is joined at exit).
    static TranscriptionService* instance = [] {
        // The store hooks look up TranscriptDatabase::shared() on each call rather than once here.
        Dependencies deps;
        deps.clock = Clock::system();
        deps.settings = &SettingsStore::shared();
        // waitForKey on the key cache may block for the keyring, so this reader is only called
        // from job workers in this file.
        deps.cloudKey = [] { return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).waitForKey(); };
        deps.store.saveTranscriptSegments = [](const QString& p, int t, const QList<TranscriptSegment>& segments) {
            return TranscriptDatabase::shared().saveTranscriptSegments(p, t, segments);
        };
        deps.store.saveFullTranscript = [](const QString& p, int t, const QString& text) {
            return TranscriptDatabase::shared().saveFullTranscript(p, t, text);
        };
        deps.store.resetTranscriptCache = [](const QString& p, std::optional<int> t) {
            TranscriptDatabase::shared().resetTranscriptCache(p, t);
        };
        deps.store.hasTranscript = [](const QString& p, int t) { return TranscriptDatabase::shared().hasTranscript(p, t); };
        return new TranscriptionService(std::move(deps));
    }();
    return *instance;
}

// A null injected clock is replaced by the system clock, so m_clock can be used without checks.
TranscriptionService::TranscriptionService(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_workers(std::make_unique<QThreadPool>())
{
    // Each cloud job holds one worker while it waits between polls; allow plenty.
    m_workers->setMaxThreadCount(64);
}

// Setting m_shuttingDown and every cancel flag under m_mutex makes isStopped true for all jobs, so
// each worker leaves at its next check. waitForDone then blocks until all workers have returned,
// after which none touches the service.
TranscriptionService::~TranscriptionService()
{
    {
        std::lock_guard lock(m_mutex);
        m_shuttingDown = true;
        for (auto& [key, job] : m_jobs)
            job->cancel->store(true);
    }
    m_workers->waitForDone();
}

// The hooks capture `extraction` by reference, so it must stay alive for as long as the service
// may call them. extractAudio blocks until the extraction ends.
TranscriptionService::AudioHooks TranscriptionService::extractionHooks(AudioExtractionService& extraction)
{
    AudioHooks hooks;
    hooks.isAudioExtracted = [&extraction](const QString& projectID, int track) {
        return extraction.isAudioExtracted(projectID, track);
    };
    hooks.extractedAudioPath = [&extraction](const QString& projectID, int track) {
        return extraction.extractedAudioURL(projectID, track);
    };
    hooks.extractAudio = [&extraction](const QString& videoPath, const QString& projectID, int track,
                                       std::function<void(double)> progress) {
        const AudioExtractionService::Outcome outcome = extraction.extractAudioAndWait(videoPath, projectID, track, progress);
        return ExtractionResult{outcome.audioPath, outcome.error};
    };
    return hooks;
}

// Each setter swaps a hook under m_mutex. A call already running keeps the copy it took, and the
// new hook is seen from the next copy on.
void TranscriptionService::setStoreHooks(StoreHooks hooks)
{
    std::lock_guard lock(m_mutex);
    m_deps.store = std::move(hooks);
}

void TranscriptionService::setWorkflowHooks(WorkflowHooks hooks)
{
    std::lock_guard lock(m_mutex);
    m_deps.workflow = std::move(hooks);
}

void TranscriptionService::setAudioHooks(AudioHooks hooks)
{
    std::lock_guard lock(m_mutex);
    m_deps.audio = std::move(hooks);
}

void TranscriptionService::setQueueHook(QueueHook hook)
{
    std::lock_guard lock(m_mutex);
    m_deps.updateQueueJob = std::move(hook);
}

void TranscriptionService::setProjectVideoPathLookup(std::function<std::optional<QString>(const QString&)> lookup)
{
    std::lock_guard lock(m_mutex);
    m_deps.projectVideoPath = std::move(lookup);
}

void TranscriptionService::setProjectExistenceCheck(std::function<bool(const QString&)> check)
{
    std::lock_guard lock(m_mutex);
    m_deps.projectExists = std::move(check);
}

// True only for a string value that passes the transcript ID check and a project the existence
// check reports as present. Without an installed check, nothing is resumable.
bool TranscriptionService::isResumableRecord(const QString& projectID, const QVariant& value) const
{
    if (value.typeId() != QMetaType::QString || !AssemblyAIService::isValidTranscriptId(value.toString()))
        return false;
    std::function<bool(const QString&)> exists;
    {
        std::lock_guard lock(m_mutex);
        exists = m_deps.projectExists;
    }
    return exists && exists(projectID);
}

// Falls back to the process-wide store when no settings object was injected.
SettingsStore& TranscriptionService::settings() const
{
    return m_deps.settings ? *m_deps.settings : SettingsStore::shared();
}

// Positive when `date` lies before the clock's now; for example, 90,500 ms earlier gives 90.5.
double TranscriptionService::secondsSince(const QDateTime& date) const
{
    return static_cast<double>(date.msecsTo(m_clock->now())) / 1000.0;
}

// The factory is copied under the lock and called outside it. Without one, a client is built on
// the configured base URL with the default key access.
std::unique_ptr<AssemblyAIService> TranscriptionService::makeClient()
{
    std::function<std::unique_ptr<AssemblyAIService>()> factory;
    {
        std::lock_guard lock(m_mutex);
        factory = m_deps.makeClient;
    }
    if (factory)
        return factory();
    return std::make_unique<AssemblyAIService>(AssemblyAIService::configuredBaseUrl(settings()),
                                               AssemblyAIService::defaultKeyAccess());
}

// An injected reader wins; otherwise the default key access's loader is used, and with neither the
// result is a default-constructed lookup.
APIKeyLookup TranscriptionService::cloudKey()
{
    std::function<APIKeyLookup()> read;
    {
        std::lock_guard lock(m_mutex);
        read = m_deps.cloudKey;
    }
    if (read)
        return read();
    const AssemblyAIKeyAccess access = AssemblyAIService::defaultKeyAccess();
    return access.loadKey ? access.loadKey() : APIKeyLookup();
}

// Unreadable is tested first so that a keyring failure is never reported as a missing key.
std::optional<TranscriptionError> TranscriptionService::cloudKeyRefusal()
{
    const APIKeyLookup key = cloudKey();
    // A keyring that did not answer is not a missing key: the user unlocks it and tries again.
    if (key.isUnreadable()) {
        jobLog(QStringLiteral("AssemblyAI API key could not be read from the keyring"));
        return TranscriptionError::apiKeyUnreadable();
    }
    if (key.key().isEmpty()) {
        jobLog(QStringLiteral("AssemblyAI API key not available"));
        return TranscriptionError::apiKeyMissing();
    }
    return std::nullopt;
}

void TranscriptionService::runOnWorker(const std::shared_ptr<CloudJob>& job, std::function<void()> work)
{
    // The lambda holds its own copy of the job pointer, so the record stays alive until the worker
    // returns even after m_jobs drops it.
    m_workers->start([job, work = std::move(work)] {
        work();
        // The run is over: the job has ended (its stream already has) or was stopped without an
        // ending of its own (replaced by a newer job of its key, or the service going away).
        job->stream->finish();
    });
}

// Blocks until every queued and running job worker has returned.
void TranscriptionService::waitForIdle()
{
    m_workers->waitForDone();
}

// ---------------------------------------------------------------------------------------------
// Registry and status stream

std::shared_ptr<CurrentValueSubject<TranscriptionTypes::TranscriptionStatus>>
TranscriptionService::subjectFor(const QString& key)
{
    // Called with m_statusLock held.
    auto it = m_statusSubjects.find(key);
    // A key seen for the first time gets a subject that starts at idle.
    if (it == m_statusSubjects.end()) {
        statusLog(QStringLiteral("Creating new status subject for ") + key);
        it = m_statusSubjects
                 .emplace(key, std::make_shared<CurrentValueSubject<TranscriptionStatus>>(TranscriptionStatus::idle()))
                 .first;
    }
    return it->second;
}

// The key's shared subject spans every job of that key, unlike the per-job stream the start
// methods return.
TranscriptionStatusPublisher TranscriptionService::statusPublisher(const QString& projectID, int track)
{
    std::lock_guard lock(m_statusLock);
    return TranscriptionStatusPublisher(subjectFor(transcriptionJobKey(projectID, track)));
}

// A terminal status left by an earlier job is replaced by idle, so a new watcher does not take
// that ending for the current job's. A status still in progress is left as it is.
TranscriptionStatusPublisher TranscriptionService::beginJobStatus(const QString& projectID, int track)
{
    std::lock_guard lock(m_statusLock);
    auto subject = subjectFor(transcriptionJobKey(projectID, track));
    const std::optional<TranscriptionStatus> current = subject->value();
    if (current && current->isTerminal())
        subject->send(TranscriptionStatus::idle());
    return TranscriptionStatusPublisher(subject);
}

// Every status goes to the key's subject. Only terminal ones also reach the subscribed handlers,
// which run while m_statusLock is held.
void TranscriptionService::updateStatus(const TranscriptionStatus& status, const QString& projectID, int track)
{
    const QString key = transcriptionJobKey(projectID, track);
    std::lock_guard lock(m_statusLock);
    auto subject = subjectFor(key);
    statusLog(QStringLiteral("Updating status for ") + key + QStringLiteral(" to: ") + status.toString());
    subject->send(status);
    if (status.isTerminal()) {
        const StatusUpdate update{projectID, track, status};
        const auto handlers = m_statusUpdateHandlers; // a handler may unsubscribe
        for (const auto& [token, handler] : handlers) {
            // The count check skips a handler that an earlier handler unsubscribed during this
            // loop.
            if (handler && m_statusUpdateHandlers.count(token))
                handler(update);
        }
    }
}

TranscriptionService::StatusUpdateToken
TranscriptionService::subscribeStatusUpdates(std::function<void(const StatusUpdate&)> handler)
{
    std::lock_guard lock(m_statusLock);
    // Tokens are handed out in rising order. Unsubscribing an unknown token erases nothing.
    const StatusUpdateToken token = m_nextStatusToken++;
    m_statusUpdateHandlers.emplace(token, std::move(handler));
    return token;
}

void TranscriptionService::unsubscribeStatusUpdates(StatusUpdateToken token)
{
    std::lock_guard lock(m_statusLock);
    m_statusUpdateHandlers.erase(token);
}

// Uses find rather than operator[], so asking about an unknown key adds no entry and returns
// false.
bool TranscriptionService::isTranscribing(const QString& projectID, int track) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_activeTranscriptions.find(transcriptionJobKey(projectID, track));
    return it != m_activeTranscriptions.end() && it->second;
}

// A cached answer is used while it is younger than existenceCacheDuration. Otherwise the store is
// asked outside the lock and the answer is cached with the current time. Two callers that miss the
// cache together may both query the store.
bool TranscriptionService::transcriptExists(const QString& projectID, int track)
{
    const QString key = transcriptionExistenceKey(projectID, track);
    {
        std::lock_guard lock(m_mutex);
        const auto cached = m_transcriptExistenceCache.find(key);
        const auto stamp = m_cacheTimestamps.find(key);
        if (cached != m_transcriptExistenceCache.end() && stamp != m_cacheTimestamps.end() &&
            secondsSince(stamp->second) < existenceCacheDuration) {
            serviceLog(QStringLiteral("Using cached existence check result for %1, track %2: %3")
                           .arg(projectID)
                           .arg(track)
                           .arg(cached->second ? QStringLiteral("true") : QStringLiteral("false")));
            return cached->second;
        }
    }
    serviceLog(QStringLiteral("Checking if transcript exists for project %1, track %2").arg(projectID).arg(track));
    const bool exists = hasValidTranscript(projectID, track);
    std::lock_guard lock(m_mutex);
    m_transcriptExistenceCache[key] = exists;
    m_cacheTimestamps[key] = m_clock->now();
    return exists;
}

// Removes both the answer and its time, so the next transcriptExists asks the store.
void TranscriptionService::invalidateExistenceCache(const QString& projectID, int track)
{
    const QString key = transcriptionExistenceKey(projectID, track);
    {
        std::lock_guard lock(m_mutex);
        m_transcriptExistenceCache.erase(key);
        m_cacheTimestamps.erase(key);
    }
    serviceLog(QStringLiteral("Invalidated existence cache for %1, track %2").arg(projectID).arg(track));
}

void TranscriptionService::resetState()
{
    resetState({});
}

// A key survives only when it is both running and listed in keepJobKeys; every other status
// subject and running mark is dropped. Holders of a dropped subject keep it but get no further
// statuses, since the next lookup for that key makes a new idle subject. m_jobs itself is not
// touched.
void TranscriptionService::resetState(const QStringList& keepJobKeys)
{
    jobLog(QStringLiteral("Resetting service state"));
    QStringList keep;
    for (const QString& key : runningJobKeys()) {
        if (keepJobKeys.contains(key))
            keep << key;
    }
    {
        std::lock_guard lock(m_statusLock);
        std::erase_if(m_statusSubjects, [&](const auto& entry) { return !keep.contains(entry.first); });
    }
    std::lock_guard lock(m_mutex);
    std::erase_if(m_activeTranscriptions, [&](const auto& entry) { return !keep.contains(entry.first); });
}

// Jobs still in m_jobs but already ended are left out.
QStringList TranscriptionService::runningJobKeys() const
{
    std::lock_guard lock(m_mutex);
    QStringList keys;
    for (const auto& [key, job] : m_jobs) {
        if (!job->ended)
            keys << key;
    }
    return keys;
}

// The workflow's check is preferred over the store's. With neither installed, no transcript counts
// as present.
bool TranscriptionService::hasValidTranscript(const QString& projectID, int track)
{
    std::function<bool(const QString&, int)> check;
    {
        std::lock_guard lock(m_mutex);
        check = m_deps.workflow.hasValidTranscript ? m_deps.workflow.hasValidTranscript : m_deps.store.hasTranscript;
    }
    return check ? check(projectID, track) : false;
}

// Only the workflow hook can answer; without it the result is none.
std::optional<QList<QPair<QString, double>>> TranscriptionService::getFormattedTranscript(const QString& projectID,
                                                                                          int track)
{
    serviceLog(QStringLiteral("Getting formatted transcript for project %1, track %2").arg(projectID).arg(track));
    std::function<std::optional<QList<QPair<QString, double>>>(const QString&, int)> get;
    {
        std::lock_guard lock(m_mutex);
        get = m_deps.workflow.getFormattedTranscript;
    }
    return get ? get(projectID, track) : std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Jobs: one record per run, so that each job ends exactly once and statuses of a job that has
// ended (or was replaced by a newer job of the same key) are dropped.

std::shared_ptr<TranscriptionService::CloudJob> TranscriptionService::beginCloudJob(const QString& projectID, int track,
                                                                                    bool notifyQueue)
{
    // Called with m_mutex held.
    auto job = std::make_shared<CloudJob>();
    // Generation numbers rise with each job begun, across all keys.
    job->generation = m_nextGeneration++;
    job->projectID = projectID;
    job->track = track;
    job->key = transcriptionJobKey(projectID, track);
    job->notifyQueue = notifyQueue;
    // The job's stream starts at idle, before the worker publishes anything.
    job->stream->send(TranscriptionStatus::idle());
    // Replacing a job sets the older one's cancel flag, so its worker stops at its next isStopped
    // check, and isCurrent turns false for it.
    if (auto previous = m_jobs.find(job->key); previous != m_jobs.end())
        previous->second->cancel->store(true);
    m_jobs[job->key] = job;
    // Marked running under the same lock as the start methods' running checks, so two starts for
    // one key cannot both pass.
    m_activeTranscriptions[job->key] = true;
    return job;
}

// Compares pointers, so a newer job of the same key is never taken for this one.
bool TranscriptionService::isCurrent(const std::shared_ptr<CloudJob>& job) const
{
    // Called with m_mutex held.
    const auto it = m_jobs.find(job->key);
    return it != m_jobs.end() && it->second == job;
}

// Takes m_mutex itself, so callers in this file call it without holding that lock.
bool TranscriptionService::isStopped(const std::shared_ptr<CloudJob>& job) const
{
    std::lock_guard lock(m_mutex);
    return job->ended || job->cancel->load() || m_shuttingDown;
}

// Statuses of an ended or cancelled job are dropped; the others go to both the key's subject and
// the job's stream.
void TranscriptionService::publish(const std::shared_ptr<CloudJob>& job, const TranscriptionStatus& status)
{
    // The check and the sends happen under the status lock, which the job's end also takes: a
    // status that passed the check can never land after the job's terminal status.
    std::lock_guard statusLock(m_statusLock);
    {
        std::lock_guard lock(m_mutex);
        if (job->ended || job->cancel->load())
            return;
    }
    updateStatus(status, job->projectID, job->track);
    job->stream->send(status);
}

// Returns true only when this call ended a job that was still current. Only in that case are the
// key's subject, running mark, clean-up, queue report and next queued request handled.
bool TranscriptionService::finishJob(const std::shared_ptr<CloudJob>& job, const TranscriptionStatus& status)
{
    bool current = false;
    QueueHook queue;
    {
        std::lock_guard statusLock(m_statusLock); // waits for a status being published (see publish)
        std::lock_guard lock(m_mutex);
        // A second ending of the same job returns here, so each job ends at most once.
        if (job->ended)
            return false;
        job->ended = true;
        current = isCurrent(job);
        if (current) {
            m_jobs.erase(job->key);
            // Not running from here on: a cancel arriving while the ending is still being
            // published finds nothing to cancel instead of ending the job a second time.
            m_activeTranscriptions[job->key] = false;
        }
        queue = m_deps.updateQueueJob;
    }
    if (!current) {
        // A newer job of the same key owns the registry and the bookkeeping now.
        job->stream->send(status);
        job->stream->finish();
        return false;
    }
    switch (status.kind()) {
    case TranscriptionStatus::Kind::Completed:
        jobLog(QStringLiteral("Transcription completed successfully for ") + job->key);
        break;
    case TranscriptionStatus::Kind::Failed:
        jobLog(QStringLiteral("Transcription failed for ") + job->key);
        break;
    default:
        jobLog(QStringLiteral("Transcription error for ") + job->key);
        break;
    }
    updateStatus(status, job->projectID, job->track);
    job->stream->send(status);
    job->stream->finish(); // the job's stream ends with its one terminal status
    cleanupResources(job->projectID, job->track);
    // An Error status is what handleTimeout sends, so it marks a timeout. A timed-out job reports
    // to the queue even when notifyQueue is false, as it is for resumed jobs.
    const bool timedOut = status.kind() == TranscriptionStatus::Kind::Error;
    if (queue && (job->notifyQueue || timedOut)) {
        QueueJobOutcome outcome;
        outcome.completed = status.kind() == TranscriptionStatus::Kind::Completed;
        // For a timeout the queue gets the status description, otherwise its error text; a
        // completed job gets no text.
        if (!outcome.completed)
            outcome.errorText = timedOut ? status.description() : status.errorText();
        queue(job->projectID, job->track, outcome);
    }
    // Each current job's ending starts the next queued request, if there is one.
    processNextInQueue();
    return true;
}

// Refuses with a finished stream while the key is marked running. Otherwise it begins a job whose
// worker checks the key, then reuses or extracts the audio and transcribes it.
TranscriptionStatusPublisher TranscriptionService::startTranscription(const QString& videoPath, const QString& projectID,
                                                                      int track)
{
    jobLog(QStringLiteral("Starting transcription for project %1, track %2").arg(projectID).arg(track));
    const QString key = transcriptionJobKey(projectID, track);
    std::shared_ptr<CloudJob> job;
    {
        std::lock_guard lock(m_mutex);
        // The poll loop measures maxTranscriptionDuration and stalledJobThreshold from these two
        // times. Only this method records a start time.
        m_jobStartTimes[key] = m_clock->now();
        m_lastProgressUpdateTimes[key] = m_clock->now();
        // operator[] adds a false entry for a new key before testing it.
        if (m_activeTranscriptions[key]) {
            jobLog(QStringLiteral("Transcription already in progress for ") + key);
            return finishedPublisher(TranscriptionStatus::transcribing(kAlreadyRunningText));
        }
        job = beginCloudJob(projectID, track, true);
    }
    // The key's subject goes back to idle, dropping any ending left by an earlier job.
    updateStatus(TranscriptionStatus::idle(), projectID, track);

    // The key check may wait for the keyring (the queue starts jobs on the GUI thread): the job's
    // worker asks.
    runOnWorker(job, [this, job, videoPath] {
        // A key refusal ends the job with a failed status carrying both the message and the
        // suggestion.
        if (const std::optional<TranscriptionError> error = cloudKeyRefusal()) {
            logLine(QStringLiteral("🔴 [ERROR] Transcription failed: ") + error->userMessage());
            logLine(QStringLiteral("🔴 [ERROR] Recovery suggestion: ") + error->recoverySuggestion());
            finishJob(job, error->failedStatus());
            return;
        }
        runStartJob(job, videoPath);
    });
    return TranscriptionStatusPublisher(job->stream);
}

// Reuses audio already extracted for the track when the hooks say so; otherwise it extracts the
// audio, sending each progress callback through publish, which drops it once the job has ended or
// been cancelled.
void TranscriptionService::runStartJob(const std::shared_ptr<CloudJob>& job, const QString& videoPath)
{
    AudioHooks audio;
    {
        std::lock_guard lock(m_mutex);
        audio = m_deps.audio;
    }
    QString audioPath;
    if (audio.isAudioExtracted && audio.isAudioExtracted(job->projectID, job->track) && audio.extractedAudioPath) {
        jobLog(QStringLiteral("Audio already extracted for track %1, proceeding to transcription").arg(job->track));
        audioPath = audio.extractedAudioPath(job->projectID, job->track);
        jobLog(QStringLiteral("Audio file being used: ") + QFileInfo(audioPath).fileName());
    } else {
        jobLog(QStringLiteral("Audio not extracted for track %1, starting extraction").arg(job->track));
        ExtractionResult result;
        if (audio.extractAudio) {
            result = audio.extractAudio(videoPath, job->projectID, job->track, [this, job](double progress) {
                publish(job, TranscriptionStatus::extractingAudio(progress));
            });
        } else {
            result.error = QStringLiteral("Audio extraction is not available");
        }
        // A job stopped during the extraction returns without ending itself; the wrapper in
        // runOnWorker still finishes its stream.
        if (isStopped(job))
            return;
        // A missing audio path counts as failure. The hook's error text follows the prefix, or the
        // fixed text when no extraction hook exists.
        if (!result.audioPath) {
            finishJob(job, TranscriptionStatus::failed(QStringLiteral("Audio extraction failed: ") + result.error));
            return;
        }
        jobLog(QStringLiteral("Audio extraction completed for track %1, proceeding to transcription").arg(job->track));
        audioPath = *result.audioPath;
    }
    transcribeAudio(job, audioPath);
}

// Like startTranscription but for audio already on disk. The caller's stream and the key's subject
// show uploading at once, before the worker checks the key and the file.
TranscriptionStatusPublisher TranscriptionService::transcribeExtractedAudio(const QString& audioPath,
                                                                            const QString& projectID, int track)
{
    const QString key = transcriptionJobKey(projectID, track);
    std::shared_ptr<CloudJob> job;
    {
        std::lock_guard lock(m_mutex);
        if (m_activeTranscriptions[key]) {
            jobLog(QStringLiteral("Transcription already in progress for ") + key);
            return finishedPublisher(TranscriptionStatus::transcribing(kAlreadyRunningText));
        }
        job = beginCloudJob(projectID, track, true);
    }
    updateStatus(TranscriptionStatus::uploadingAudio(), projectID, track);
    job->stream->send(TranscriptionStatus::uploadingAudio());
    jobLog(QStringLiteral("Starting transcription from extracted audio file: ") + audioPath);
    jobLog(QStringLiteral("ProjectID: %1, AudioTrack: %2").arg(projectID).arg(track));

    // The key check may wait for the keyring: the job's worker asks.
    runOnWorker(job, [this, job, audioPath] {
        std::optional<TranscriptionError> refusal = cloudKeyRefusal();
        // The file is checked only when the key is usable, so a key problem is reported first.
        if (!refusal && !QFileInfo(audioPath).isFile()) {
            jobLog(QStringLiteral("Audio file not found at ") + audioPath);
            refusal = TranscriptionError::fileNotFound(audioPath);
        }
        if (refusal) {
            logLine(QStringLiteral("🔴 [ERROR] Transcription failed: ") + refusal->userMessage());
            logLine(QStringLiteral("🔴 [ERROR] Recovery suggestion: ") + refusal->recoverySuggestion());
            finishJob(job, refusal->failedStatus());
            return;
        }
        transcribeAudio(job, audioPath);
    });
    return TranscriptionStatusPublisher(job->stream);
}

// Runs on the job's worker: it skips silent or tiny files without uploading, then uploads and
// hands the returned ID to startPolling.
void TranscriptionService::transcribeAudio(const std::shared_ptr<CloudJob>& job, const QString& audioPath)
{
    const QFileInfo info(audioPath);
    logLine(QStringLiteral("🔍 [TRACK CONSISTENCY] Transcribing %1 for project %2, track %3 (shown as track %4)")
                .arg(info.fileName(), job->projectID)
                .arg(job->track)
                .arg(job->track + 1));

    // The extraction leaves a silence flag beside a file that looks silent; such a file is not
    // uploaded (an upload is paid for). A flag is confirmed on the file first, so one left by an
    // older, less thorough check never keeps a track with content from being transcribed.
    const QString silentFlag = AudioExtractionService::silenceFlagPath(audioPath);
    if (QFileInfo::exists(silentFlag)) {
        // A file confirmed to lack content ends the job with a silent-audio failure.
        if (!AudioExtractionService::checkAudioContent(audioPath).hasContent) {
            logLine(QStringLiteral("🎙️ [MULTI-TRACK DEBUG] Silent track detected, skipping transcription"));
            finishJob(job, TranscriptionError::silentAudio().failedStatus());
            return;
        }
        logLine(QStringLiteral("🎙️ [MULTI-TRACK DEBUG] Silence flag no longer holds, transcribing: ") + info.fileName());
        // Removing the stale flag spares later runs the content check.
        QFile::remove(silentFlag);
    }
    // A missing file is only logged here, and the upload step then meets it.
    if (!info.exists()) {
        serviceLog(QStringLiteral("Error checking audio file size: no file at ") + audioPath);
    } else if (info.size() < smallestAudioFileBytes) {
        serviceLog(QStringLiteral("Audio file is very small (%1 bytes), potentially silent").arg(info.size()));
        finishJob(job, TranscriptionError::noAudioDetected().failedStatus());
        return;
    }

    std::unique_ptr<AssemblyAIService> client = makeClient();
    // The job's cancel flag goes to the upload, and the stop check below discards the result if
    // the job was stopped meanwhile.
    const AssemblyAIService::Result<QString> upload = client->uploadAudio(audioPath, job->cancel);
    if (isStopped(job))
        return;
    if (!upload.ok()) {
        const QString text = QStringLiteral("Failed to upload audio: ") + upload.error.description;
        serviceLog(text);
        finishJob(job, TranscriptionStatus::failed(text));
        return;
    }
    serviceLog(QStringLiteral("Audio uploaded, transcriptID: ") + *upload.value);
    publish(job, TranscriptionStatus::transcribing(QStringLiteral("Transcribing audio...")));
    // The client lives in this frame, so the reference stays valid for the whole poll loop.
    startPolling(job, *upload.value, *client);
}

// Blocks the worker until the transcript completes, fails, times out or the job is stopped,
// sleeping through the injectable clock between polls.
void TranscriptionService::startPolling(const std::shared_ptr<CloudJob>& job, const QString& transcriptID,
                                        AssemblyAIService& client)
{
    serviceLog(QStringLiteral("Polling for transcription completion, ID: ") + transcriptID);
    const QString settingsKey = kActivePrefix + job->key;
    // A malformed ID is refused before it is written to settings.
    if (!AssemblyAIService::isValidTranscriptId(transcriptID)) {
        // Asking again cannot make a malformed id valid.
        serviceLog(QStringLiteral("❌ Not a valid transcript id, nothing to poll"));
        finishJob(job, TranscriptionStatus::failed(QStringLiteral("Invalid transcript ID")));
        return;
    }
    // The ID is recorded under the job key before polling so a restart can find it. An earlier,
    // different ID is queried once and its answer discarded.
    const QString earlier = settings().stringValue(settingsKey);
    settings().setValue(settingsKey, transcriptID);
    if (!earlier.isEmpty() && earlier != transcriptID) {
        serviceLog(QStringLiteral("⚠️ Found different existing transcription ID: ") + earlier);
        serviceLog(QStringLiteral("Will poll both IDs to ensure completion"));
        client.checkTranscriptStatus(earlier, job->cancel);
        serviceLog(QStringLiteral("Checked status of previous transcription ID: ") + earlier);
    }

    // Each pass makes a stop check, tests the limits, sends one status request and then waits a
    // delay that depends on the answer.
    int attempt = 0;
    while (true) {
        if (isStopped(job))
            return;
        ++attempt;
        serviceLog(QStringLiteral("Poll attempt #%1 of %2 for ID: %3").arg(attempt).arg(maxPollAttempts).arg(transcriptID));

        std::optional<QDateTime> started;
        bool stalled = false;
        {
            std::lock_guard lock(m_mutex);
            // With no start time for the key, only maxPollAttempts bounds the loop. That covers
            // any job not begun by startTranscription.
            if (const auto it = m_jobStartTimes.find(job->key); it != m_jobStartTimes.end())
                started = it->second;
            if (const auto it = m_lastProgressUpdateTimes.find(job->key);
                it != m_lastProgressUpdateTimes.end() && secondsSince(it->second) > stalledJobThreshold) {
                // The time is reset on detection, so the stall warning appears at most once per
                // threshold window. A stall only logs and does not end the job.
                stalled = true;
                it->second = m_clock->now();
            }
        }
        if (started && secondsSince(*started) > maxTranscriptionDuration) {
            limitLog(QStringLiteral("Job has exceeded maximum duration of 15.0 minutes - terminating"));
            handleTimeout(job);
            return;
        }
        if (stalled)
            limitLog(QStringLiteral("Progress stalled for 2.0 minutes - resetting progress tracking"));
        // At most maxPollAttempts requests are sent: with 3, passes 1 to 3 poll and pass 4 times
        // out.
        if (attempt > maxPollAttempts) {
            serviceLog(QStringLiteral("⚠️ Maximum poll attempts reached, stopping"));
            handleTimeout(job);
            return;
        }

        const AssemblyAIService::Result<QJsonObject> reply = client.checkTranscriptStatus(transcriptID, job->cancel);
        if (isStopped(job))
            return;
        if (!reply.ok()) {
            serviceLog(QStringLiteral("❌ Error checking status: ") + reply.error.toString());
            // A transcript failure from the service ends the job at once with the service's
            // message.
            if (reply.error.isTranscriptFailure()) {
                // The service has given up on this transcript: asking again cannot change that.
                finishJob(job, TranscriptionStatus::failed(reply.error.serviceMessage));
                return;
            }
            // Other errors retry after 5 s while attempts remain; an error on the last attempt
            // ends the job.
            if (attempt < maxPollAttempts) {
                serviceLog(QStringLiteral("🔄 Retrying after error (attempt %1)").arg(attempt));
                publish(job, TranscriptionStatus::transcribing(QStringLiteral("Retrying status check...")));
                m_clock->sleepFor(5.0);
                continue;
            }
            finishJob(job, TranscriptionStatus::failed(QStringLiteral("Error checking status: ") + reply.error.description));
            return;
        }

        {
            std::lock_guard lock(m_mutex);
            // Each answered poll counts as progress, so a stall means no answer for
            // stalledJobThreshold.
            m_lastProgressUpdateTimes[job->key] = m_clock->now();
        }
        const QJsonObject transcript = *reply.value;
        const QJsonValue statusValue = transcript.value(QStringLiteral("status"));
        // A reply without a string status ends the job without a retry.
        if (!statusValue.isString()) {
            serviceLog(QStringLiteral("⚠️ Missing status field in response"));
            finishJob(job, TranscriptionStatus::failed(QStringLiteral("Invalid response: missing status")));
            return;
        }
        const QString status = statusValue.toString();
        if (status == QLatin1String("completed")) {
            serviceLog(QStringLiteral("Transcription completed!"));
            publish(job, TranscriptionStatus::transcribing(QStringLiteral("Processing transcript...")));
            const StoreOutcome outcome = storeCompletedTranscript(transcript, job->projectID, job->track);
            // A job stopped during the save returns without ending itself, even though the
            // transcript may already be stored.
            if (isStopped(job))
                return;
            finishJob(job, outcome.success ? TranscriptionStatus::completed(job->projectID, job->track)
                                           : TranscriptionStatus::failed(outcome.message));
            return;
        }
        if (status == QLatin1String("error")) {
            const QJsonValue error = transcript.value(QStringLiteral("error"));
            // The service's error field is used when it is a string.
            finishJob(job, TranscriptionStatus::failed(error.isString() ? error.toString()
                                                                        : QStringLiteral("Unknown error during transcription")));
            return;
        }
        // Delays are 5 s while queued until longQueuedAttempt and 15 s after; processing waits 10
        // s, and any other status 5 s.
        double delay = 5.0;
        if (status == QLatin1String("queued") || status == QLatin1String("processing")) {
            publish(job, TranscriptionStatus::transcribing(QStringLiteral("Transcribing audio (status: %1)...").arg(status)));
            if (status == QLatin1String("queued") && attempt >= longQueuedAttempt) {
                serviceLog(QStringLiteral("⚠️ Transcription queued for a long time, increasing poll delay"));
                delay = 15.0;
            } else if (status == QLatin1String("processing")) {
                delay = 10.0;
            }
            serviceLog(QStringLiteral("Status: %1, Attempt: %2, Next poll in %3s")
                           .arg(status)
                           .arg(attempt)
                           .arg(QString::number(delay, 'f', 1)));
        } else {
            publish(job, TranscriptionStatus::transcribing(QStringLiteral("Checking status...")));
            serviceLog(QStringLiteral("Unknown status: '%1', polling again in 5s").arg(status));
        }
        m_clock->sleepFor(delay);
    }
}

// The Error kind is what finishJob treats as a timeout.
void TranscriptionService::handleTimeout(const std::shared_ptr<CloudJob>& job)
{
    limitLog(QStringLiteral("Handling timeout for job: ") + job->key);
    finishJob(job, TranscriptionStatus::error(timeoutText(), job->projectID, job->track));
}

// Continues polling a transcript ID with a new job that reports to the queue only if it times out
// or is cancelled. The call is refused while a live job exists for the key.
void TranscriptionService::resumePolling(const QString& transcriptID, const QString& projectID, int track)
{
    serviceLog(QStringLiteral("Resuming polling for transcript: ") + transcriptID);
    std::shared_ptr<CloudJob> job;
    {
        std::lock_guard lock(m_mutex);
        const auto running = m_jobs.find(transcriptionJobKey(projectID, track));
        if (running != m_jobs.end() && !running->second->ended) {
            serviceLog(QStringLiteral("A job for this track is already running; not polling twice"));
            return;
        }
        job = beginCloudJob(projectID, track, false);
    }
    // The job starts afresh: an earlier job's ending is no longer this key's status. It shows as
    // running from now on, not only from the first answer of the service.
    updateStatus(TranscriptionStatus::transcribing(QStringLiteral("Transcribing audio (status: resuming)...")), projectID, track);
    // The client is built on the worker, like every other cloud client in this file.
    runOnWorker(job, [this, job, transcriptID] {
        std::unique_ptr<AssemblyAIService> client = makeClient();
        startPolling(job, transcriptID, *client);
    });
}

// Fetches a finished transcript once by ID and stores it. The reply's status field is not checked,
// and an empty store message becomes a fixed failure text.
void TranscriptionService::processCompletedTranscription(const QString& transcriptID, const QString& projectID,
                                                         int track)
{
    serviceLog(QStringLiteral("Processing completed transcription: ") + transcriptID);
    std::shared_ptr<CloudJob> job;
    {
        std::lock_guard lock(m_mutex);
        const auto running = m_jobs.find(transcriptionJobKey(projectID, track));
        if (running != m_jobs.end() && !running->second->ended) {
            serviceLog(QStringLiteral("A job for this track is already running; it will store the transcript"));
            return;
        }
        job = beginCloudJob(projectID, track, false);
    }
    updateStatus(TranscriptionStatus::idle(), projectID, track);
    runOnWorker(job, [this, job, transcriptID] {
        std::unique_ptr<AssemblyAIService> client = makeClient();
        const AssemblyAIService::Result<QJsonObject> reply = client->checkTranscriptStatus(transcriptID, job->cancel);
        if (isStopped(job))
            return;
        if (!reply.ok()) {
            serviceLog(QStringLiteral("Failed to get transcript data: ") + reply.error.toString());
            finishJob(job, TranscriptionStatus::failed(QStringLiteral("Failed to get transcript data: ") +
                                                       reply.error.description));
            return;
        }
        const StoreOutcome outcome = storeCompletedTranscript(*reply.value, job->projectID, job->track);
        if (outcome.success) {
            serviceLog(QStringLiteral("Successfully processed resumed transcription"));
            finishJob(job, TranscriptionStatus::completed(job->projectID, job->track));
        } else {
            const QString message = outcome.message.isEmpty() ? QStringLiteral("Failed to process transcript") : outcome.message;
            serviceLog(QStringLiteral("Failed to process resumed transcription: ") + message);
            finishJob(job, TranscriptionStatus::failed(message));
        }
    });
}

// Three cases in order: a live job is cancelled and ended through finishJob; a key that is only
// marked running is reset by hand; otherwise a queued request is removed. Returns false when none
// applies.
bool TranscriptionService::cancelTranscription(const QString& projectID, int track)
{
    const QString key = transcriptionJobKey(projectID, track);
    jobLog(QStringLiteral("Canceling transcription for project %1, track %2").arg(projectID).arg(track));
    std::shared_ptr<CloudJob> job;
    bool active = false;
    bool queued = false;
    QueueHook queue;
    {
        std::lock_guard lock(m_mutex);
        // Testing count first keeps operator[] from adding an entry for an unknown key.
        active = m_activeTranscriptions.count(key) && m_activeTranscriptions[key];
        if (const auto it = m_jobs.find(key); it != m_jobs.end() && !it->second->ended)
            job = it->second;
        // The queue is searched only when nothing runs for the key, and only the first matching
        // entry is removed.
        if (!active && !job) {
            for (int i = 0; i < m_transcriptionQueue.size(); ++i) {
                if (m_transcriptionQueue[i].first == projectID && m_transcriptionQueue[i].second == track) {
                    m_transcriptionQueue.removeAt(i);
                    queued = true;
                    break;
                }
            }
        }
        queue = m_deps.updateQueueJob;
    }
    if (job) {
        // Stop this job's upload and polling; nothing it still reports reaches anyone.
        const TranscriptionStatus canceled = TranscriptionStatus::failed(kCanceledText);
        {
            std::lock_guard lock(m_mutex);
            // Set so that a cancelled resumed job still reports to the queue.
            job->notifyQueue = true;
        }
        // Set before finishJob so that statuses the worker still publishes are dropped.
        job->cancel->store(true);
        // False when the job reached its own end first: then it was not cancelled.
        return finishJob(job, canceled);
    }
    // The key is marked running but has no live job record, so the clean-up, queue report and next
    // start are done here instead of in finishJob.
    if (active) {
        updateStatus(TranscriptionStatus::failed(kCanceledText), projectID, track);
        cleanupResources(projectID, track);
        if (queue)
            queue(projectID, track, QueueJobOutcome{false, kCanceledText});
        processNextInQueue();
        return true;
    }
    // A request removed from the queue gets a failed status and a queue report, but the next
    // queued request is not started.
    if (queued) {
        jobLog(QStringLiteral("Removed job from queue: ") + key);
        updateStatus(TranscriptionStatus::failed(kQueuedCanceledText), projectID, track);
        if (queue)
            queue(projectID, track, QueueJobOutcome{false, kQueuedCanceledText});
        return true;
    }
    jobLog(QStringLiteral("No active or queued transcription found for ") + key);
    return false;
}

// ---------------------------------------------------------------------------------------------
// On-device results and failure reporting

void TranscriptionService::saveTranscript(const Transcript& transcript)
{
    // Stores an on-device result: first the segments, without paragraph IDs, then the full text.
    // It then reports completed or failed on the key's subject.
    const QString& projectID = transcript.projectID;
    const int track = transcript.audioTrack;
    jobLog(QStringLiteral("Saving transcript to database for project %1, track %2").arg(projectID).arg(track));
    QList<TranscriptSegment> segments;
    segments.reserve(transcript.segments.size());
    for (const TranscriptSegment& segment : transcript.segments) {
        TranscriptSegment copy = segment;
        copy.paragraphId.reset();
        segments.append(copy);
    }
    StoreHooks store;
    {
        std::lock_guard lock(m_mutex);
        store = m_deps.store;
    }
    // The full text is replaced only after the segments were; a failed segment save leaves the
    // stored transcript as it was.
    const bool segmentsSaved = store.saveTranscriptSegments && store.saveTranscriptSegments(projectID, track, segments);
    const bool textSaved = segmentsSaved && store.saveFullTranscript && store.saveFullTranscript(projectID, track, transcript.text);
    // Invalidated whether or not the save succeeded, since a partial save may have changed the
    // store.
    invalidateExistenceCache(projectID, track);
    if (segmentsSaved && textSaved) {
        updateStatus(TranscriptionStatus::completed(projectID, track), projectID, track);
        jobLog(QStringLiteral("Successfully saved transcript to database"));
        return;
    }
    // The error is built only for its description in the failed status and for the log.
    const ServiceError error{QStringLiteral("TranscriptionService"), 500,
                             QStringLiteral("Failed to save transcript or segments to database"), {}};
    jobLog(QStringLiteral("Failed to save transcript to database: ") + error.toString());
    updateStatus(TranscriptionStatus::failed(QStringLiteral("Failed to save transcript: ") + error.description), projectID,
                 track);
}

// Ends the key's live job, if any, with the error's failed status without going through finishJob,
// so no clean-up, queue report or next start happens. The returned stream is a new finished one,
// not the job's.
TranscriptionStatusPublisher TranscriptionService::reportError(const TranscriptionError& error, const QString& projectID,
                                                               int track)
{
    const QString key = transcriptionJobKey(projectID, track);
    logLine(QStringLiteral("🔴 [ERROR] Transcription failed: ") + error.userMessage());
    logLine(QStringLiteral("🔴 [ERROR] Recovery suggestion: ") + error.recoverySuggestion());
    const TranscriptionStatus status = error.failedStatus();
    std::shared_ptr<CloudJob> job;
    {
        std::lock_guard statusLock(m_statusLock);
        std::lock_guard lock(m_mutex);
        if (const auto it = m_jobs.find(key); it != m_jobs.end() && !it->second->ended) {
            job = it->second;
            job->ended = true; // the job ends here; later statuses of its run are dropped
            job->cancel->store(true);
            m_jobs.erase(it);
        }
        // Cleared even when no job was found.
        m_activeTranscriptions[key] = false;
    }
    updateStatus(status, projectID, track);
    if (job) {
        job->stream->send(status);
        job->stream->finish();
    }
    return finishedPublisher(status);
}

// ---------------------------------------------------------------------------------------------
// Model availability

void TranscriptionService::verifyModelAvailability(TranscriptionOption option,
                                                   const std::function<void(bool, std::optional<QString>)>& completion)
{
    // An injected checker is used first, and the shared one is made only for local options. A
    // cloud option with no injected checker counts as available.
    const ModelAvailabilityChecker* checker = nullptr;
    {
        std::lock_guard lock(m_mutex);
        checker = m_deps.modelAvailability;
    }
    // The shared checker (and the engine behind it) is made only when a check is asked for.
    if (!checker && option != TranscriptionOption::cloud)
        checker = &ModelAvailabilityChecker::shared();
    if (!checker) {
        if (completion)
            completion(true, std::nullopt);
        return;
    }
    // The checker's answer is passed on unchanged, and only when a completion was given.
    checker->verifyModelAvailability(option, [&completion](bool available, std::optional<QString> reason) {
        if (completion)
            completion(available, std::move(reason));
    });
}

// ---------------------------------------------------------------------------------------------
// Completed cloud transcripts

bool TranscriptionService::saveCloudTranscript(const QString& projectID, int track, const QJsonObject& transcript)
{
    // The workflow hook, when present, does the whole save. Otherwise the transcript must have
    // text and both store hooks must exist.
    WorkflowHooks workflow;
    StoreHooks store;
    {
        std::lock_guard lock(m_mutex);
        workflow = m_deps.workflow;
        store = m_deps.store;
    }
    if (workflow.saveAndProcessFullTranscript)
        return workflow.saveAndProcessFullTranscript(projectID, track, transcript);

    // Without the workflow's transcript manager: segments (in seconds) and the text, straight
    // into the transcript store.
    const std::optional<QString> text = AssemblyAITranscript::transcriptText(transcript);
    if (!text || !store.saveTranscriptSegments || !store.saveFullTranscript)
        return false;
    const QList<TranscriptSegment> segments = AssemblyAITranscript::sentenceSegments(transcript);
    // A failed segment save stops before the full text is written.
    if (!store.saveTranscriptSegments(projectID, track, segments))
        return false;
    return store.saveFullTranscript(projectID, track, *text);
}

// The workflow's text save is preferred over the store's; with neither it fails.
bool TranscriptionService::saveFullTextForFallback(const QString& projectID, int track, const QString& text)
{
    std::function<bool(const QString&, int, const QString&)> save;
    {
        std::lock_guard lock(m_mutex);
        save = m_deps.workflow.saveFullTranscript ? m_deps.workflow.saveFullTranscript : m_deps.store.saveFullTranscript;
    }
    return save && save(projectID, track, text);
}

// Guards against storing the same transcript twice, clears the caches, saves, and verifies the
// save by reading the store back. A text-only save is the fallback.
TranscriptionService::StoreOutcome TranscriptionService::storeCompletedTranscript(const QJsonObject& transcript,
                                                                                  const QString& projectID, int track)
{
    serviceLog(QStringLiteral("Processing and saving transcript for project ") + projectID);

    const QJsonValue id = transcript.value(QStringLiteral("id"));
    // The duplicate guard needs a string id; without one the transcript is saved unguarded.
    if (!transcript.isEmpty() && id.isString()) {
        // For example, project "p1", track 0 and id "abc" give the key
        // "transcription_processing_p1_0_abc".
        const QString markerKey = kProcessingPrefix + QStringLiteral("%1_%2_%3").arg(projectID).arg(track).arg(id.toString());
        const QVariant marker = settings().value(markerKey);
        if (marker.typeId() == QMetaType::QDateTime) {
            const double age = secondsSince(marker.toDateTime());
            // Within duplicateProcessingWindow of the last processing, an existing transcript is
            // taken as the result and nothing is saved. With none stored, the save goes ahead.
            if (age < duplicateProcessingWindow) {
                serviceLog(QStringLiteral("⚠️ Transcript processed %1 s ago. Skipping duplicate processing to prevent "
                                          "transcript duplication")
                               .arg(static_cast<qint64>(age)));
                if (hasValidTranscript(projectID, track))
                    return {true, QStringLiteral("Using existing transcript")};
                serviceLog(QStringLiteral("No existing transcript found, continuing with save despite recent processing"));
            }
        }
        // The marker is set to now before saving, so a second call arriving during this save
        // already sees it.
        settings().setValue(markerKey, m_clock->now());
    }

    // The store's cache and the existence cache are cleared before saving, and the existence cache
    // again after, so the verification reads the store.
    std::function<void(const QString&, std::optional<int>)> resetCache;
    {
        std::lock_guard lock(m_mutex);
        resetCache = m_deps.store.resetTranscriptCache;
    }
    if (resetCache)
        resetCache(projectID, track);
    invalidateExistenceCache(projectID, track);

    const bool saved = saveCloudTranscript(projectID, track, transcript);
    invalidateExistenceCache(projectID, track);
    if (saved) {
        // The save's success is confirmed by hasValidTranscript; a save that reports success but
        // cannot be read back fails.
        if (hasValidTranscript(projectID, track)) {
            serviceLog(QStringLiteral("✅ Transcript saved and verified"));
            return {true, {}};
        }
        serviceLog(QStringLiteral("⚠️ Transcript save verification failed"));
        return {false, QStringLiteral("Failed to verify transcript in database")};
    }

    serviceLog(QStringLiteral("Failed to save transcript"));
    const QJsonValue text = transcript.value(QStringLiteral("text"));
    // The fallback runs only for a non-empty string text. It counts as success only when the store
    // then holds a valid transcript, whatever the save itself returned.
    if (!transcript.isEmpty() && text.isString() && !text.toString().isEmpty()) {
        serviceLog(QStringLiteral("Trying fallback save with just text"));
        if (!saveFullTextForFallback(projectID, track, text.toString()))
            serviceLog(QStringLiteral("Failed to save transcript with fallback method"));
        invalidateExistenceCache(projectID, track);
        if (hasValidTranscript(projectID, track)) {
            serviceLog(QStringLiteral("✅ Fallback save successful"));
            return {true, QStringLiteral("Used fallback save method")};
        }
    }
    return {false, QStringLiteral("Failed to save transcript")};
}

// ---------------------------------------------------------------------------------------------
// Clean-up

void TranscriptionService::cleanupResources(const QString& projectID, int track)
{
    // Keeps the key's running entry as false instead of erasing it and drops both times. It also
    // removes the settings record so cleanUpStuckJobs does not find this key.
    const QString key = transcriptionJobKey(projectID, track);
    {
        std::lock_guard lock(m_mutex);
        cleanupLog(QStringLiteral("Cleaning up resources for job: ") + key);
        cleanupLog(QStringLiteral("Before cleanup - activeTranscriptions: ") + describeActive(m_activeTranscriptions));
        m_activeTranscriptions[key] = false;
        m_jobStartTimes.erase(key);
        m_lastProgressUpdateTimes.erase(key);
        cleanupLog(QStringLiteral("After cleanup - activeTranscriptions: ") + describeActive(m_activeTranscriptions));
    }
    settings().remove(kActivePrefix + key);
    cleanupLog(QStringLiteral("Resources cleared for job: ") + key);
}

// Takes queued requests first in, first out, dropping any already running or whose project has no
// video path, and starts at most one. A request whose audio is already extracted skips extraction.
void TranscriptionService::processNextInQueue()
{
    while (true) {
        QPair<QString, int> next;
        std::function<std::optional<QString>(const QString&)> videoPath;
        AudioHooks audio;
        {
            std::lock_guard lock(m_mutex);
            queueLog(QStringLiteral("Processing next transcription in queue. Queue size: %1").arg(m_transcriptionQueue.size()));
            queueLog(QStringLiteral("Active job status: ") + describeActive(m_activeTranscriptions));
            if (m_transcriptionQueue.isEmpty()) {
                queueLog(QStringLiteral("Queue is empty, nothing to process"));
                return;
            }
            next = m_transcriptionQueue.takeFirst();
            videoPath = m_deps.projectVideoPath;
            audio = m_deps.audio;
        }
        const QString key = transcriptionJobKey(next.first, next.second);
        queueLog(QStringLiteral("Starting next transcription for project: %1, track: %2").arg(next.first).arg(next.second));
        if (isTranscribing(next.first, next.second)) {
            queueLog(QStringLiteral("⚠️ Job appears to already be active: ") + key);
            continue;
        }
        const std::optional<QString> video = videoPath ? videoPath(next.first) : std::nullopt;
        if (!video) {
            queueLog(QStringLiteral("⚠️ Project not found: ") + next.first);
            continue;
        }
        if (audio.isAudioExtracted && audio.isAudioExtracted(next.first, next.second) && audio.extractedAudioPath) {
            const QString path = audio.extractedAudioPath(next.first, next.second);
            queueLog(QStringLiteral("Audio already extracted, transcribing: ") + QFileInfo(path).fileName());
            transcribeExtractedAudio(path, next.first, next.second);
        } else {
            queueLog(QStringLiteral("Audio needs extraction first"));
            startTranscription(*video, next.first, next.second);
        }
        return;
    }
}

// Scans settings for active-prefix records left by earlier sessions. Records of jobs running now,
// non-string values and resumable IDs are kept; every other record is removed and its key marked
// not running. Start and progress times of keys not running are dropped at the end.
void TranscriptionService::cleanUpStuckJobs()
{
    jobLog(QStringLiteral("Checking for stuck transcription jobs"));
    QStringList keys;
    for (const QString& key : settings().keys()) {
        if (key.startsWith(kActivePrefix))
            keys << key;
    }
    if (keys.isEmpty()) {
        jobLog(QStringLiteral("No stuck transcription jobs found"));
        return;
    }
    jobLog(QStringLiteral("Found %1 potentially stuck transcription jobs").arg(keys.size()));
    for (const QString& key : keys) {
        // Splitting on '_' without empty parts turns "active_transcription_ab_cd_1" into five
        // pieces, giving track 1 and project "ab_cd". Fewer than four pieces cannot hold both a
        // project and a track.
        const QStringList pieces = key.split(QLatin1Char('_'), Qt::SkipEmptyParts);
        if (pieces.size() < 4) {
            jobLog(QStringLiteral("Invalid key format: ") + key + QStringLiteral(", skipping"));
            continue;
        }
        bool ok = false;
        const int track = pieces.last().toInt(&ok);
        if (!ok) {
            jobLog(QStringLiteral("Invalid track ID in key: ") + key + QStringLiteral(", skipping"));
            continue;
        }
        const QString projectID = pieces.mid(2, pieces.size() - 3).join(QLatin1Char('_'));
        jobLog(QStringLiteral("Found stuck job for project: %1, track: %2").arg(projectID).arg(track));
        // The job key is the record's key without the prefix, the same form cleanupResources
        // writes.
        const QString jobKey = key.mid(kActivePrefix.size());
        {
            std::lock_guard lock(m_mutex);
            const auto running = m_jobs.find(jobKey);
            if (running != m_jobs.end() && !running->second->ended) {
                jobLog(QStringLiteral("Job is running in this session, keeping it: ") + jobKey);
                continue;
            }
        }
        const QVariant value = settings().value(key);
        // A record that is not a string is skipped and stays in settings.
        if (value.typeId() != QMetaType::QString)
            continue;
        jobLog(QStringLiteral("Found transcription ID: ") + value.toString());
        if (isResumableRecord(projectID, value)) {
            // The transcript was handed to the service before the job stopped (a quit): its
            // result is kept for the project's transcript view to fetch.
            jobLog(QStringLiteral("Keeping job to resume: ") + key);
            continue;
        }
        jobLog(QStringLiteral("Cleaning up stuck job: ") + key);
        settings().remove(key);
        std::lock_guard lock(m_mutex);
        // The running mark uses the key rebuilt from the parsed project and track.
        m_activeTranscriptions[transcriptionJobKey(projectID, track)] = false;
    }
    {
        // Dates of jobs still running in this process are kept.
        std::lock_guard lock(m_mutex);
        auto isRunning = [this](const QString& key) {
            const auto it = m_jobs.find(key);
            return it != m_jobs.end() && !it->second->ended;
        };
        std::erase_if(m_jobStartTimes, [&](const auto& entry) { return !isRunning(entry.first); });
        std::erase_if(m_lastProgressUpdateTimes, [&](const auto& entry) { return !isRunning(entry.first); });
    }
    jobLog(QStringLiteral("Finished cleaning up stuck jobs"));
}

} // namespace zelvora
