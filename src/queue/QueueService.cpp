/*
 * Owns every queued job and drives it through its states on the GUI thread. Jobs enter through
 * addJob, addTranscriptionJob, addKeyMomentsJob or addTestJob. processJob posts startStep, which
 * begins a numbered run and hands the job to the cloud, local or key-moments processor. The
 * processors report back with that run number through reportProgress, completeJob and failJob, and
 * any report whose run is no longer current, or whose job has ended, is dropped. A cancel sets a
 * settings flag, stops the job's cancellable work and the engine's transcription of the track, and
 * reaches the track's other active jobs through the cancel notification. m_allJobs holds every job
 * and m_activeJobs those shown as active; each change is announced by signals and a queue-count
 * notification.
 */
#include "queue/QueueService.h"

#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "queue/CloudTranscriptionJobProcessor.h"
#include "queue/JobScheduler.h"
#include "queue/KeyMomentsJobProcessor.h"
#include "queue/LocalTranscriptionJobProcessor.h"
#include "queue/TranscriptionEngine.h"
#include "queue/TranscriptionEngineAdapter.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace zelvora {

namespace {

void queueLog(const QString& message)
{
    logLine(QStringLiteral("📋 [QueueService] ") + message);
}

void dispatchLog(const QString& message)
{
    logLine(QStringLiteral("🔄 [QUEUE] ") + message);
}

void listLog(const QString& message)
{
    logLine(QStringLiteral("📊 [QueueService] ") + message);
}

// Upper-case id without braces, as used in the log lines.
QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// A function-local static, so it exists before shared() first reads it. The instance copies these
// dependencies once, so configureShared has an effect only when it runs before the first call to
// shared().
QueueService::Dependencies& sharedDependencies()
{
    static QueueService::Dependencies dependencies;
    return dependencies;
}

} // namespace

QueueService& QueueService::shared()
{
    // Created once on first use and never released (GUI thread).
    static QueueService* instance = new QueueService(sharedDependencies());
    return *instance;
}

void QueueService::configureShared(Dependencies dependencies)
{
    sharedDependencies() = std::move(dependencies);
}

// For example, project "p1" and track 3 give transcription_start_p1_3.
QString QueueService::transcriptionStartKey(const QString& projectID, int trackID)
{
    return QStringLiteral("transcription_start_") + projectID + QLatin1Char('_') + QString::number(trackID);
}

// Counts every active local transcription, and every active cloud transcription with no
// active_transcription_ entry in settings for its track; queued jobs are included if their status
// counts as active.
bool QueueService::hasWorkLostOnQuit() const
{
    for (const JobPtr& job : m_activeJobs) {
        if (!job->status().isActive())
            continue;
        if (job->type == JobType::localTranscription)
            return true;
        if (job->type == JobType::transcription
            && m_settings->stringValue(QStringLiteral("active_transcription_") + transcriptionJobKey(job->projectID, job->trackID)).isEmpty())
            return true;
    }
    return false;
}

// Keyed by job id, so the flag marks this one job and never other jobs of the same track.
QString QueueService::cancellationFlagKey(const QueuedJob& job)
{
    return QStringLiteral("CANCELLED_") + job.uuidString();
}

QueueService::QueueService(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_workers(std::make_unique<QThreadPool>())
{
    // Registered so QueuedJobPtr can be carried in queued signal connections and QVariants.
    qRegisterMetaType<QueuedJobPtr>();
    // Each dependency left null is replaced by its shared default. Only the engine is created
    // here, and it is owned when none is given.
    if (m_deps.engine) {
        m_engine = m_deps.engine;
    } else {
        m_ownedEngine = std::make_unique<TranscriptionEngineAdapter>();
        m_engine = m_ownedEngine.get();
    }
    m_settings = m_deps.settings ? m_deps.settings : &SettingsStore::shared();
    m_notifications = m_deps.notifications ? m_deps.notifications : &NotificationCenter::shared();
    m_clock = m_deps.clock ? m_deps.clock : Clock::system();
    m_scheduler = m_deps.scheduler ? m_deps.scheduler : &JobScheduler::timers();
    m_cloud = std::make_unique<CloudTranscriptionJobProcessor>(*this);
    m_local = std::make_unique<LocalTranscriptionJobProcessor>(*this);
    m_keyMoments = std::make_unique<KeyMomentsJobProcessor>(*this);

    queueLog(QStringLiteral("Initializing"));
    QPointer<QueueService> self(this);
    // The engine's callback is forwarded to the GUI thread and dropped if the service has been
    // destroyed in the meantime.
    m_statusToken = m_engine->subscribeTerminalStatuses(
        [self](const QString& projectID, int track, const TranscriptionTypes::TranscriptionStatus& status) {
            runOnGuiThread([self, projectID, track, status] {
                if (self)
                    self->handleTerminalStatus(projectID, track, status);
            });
        });
    // These callbacks capture a raw this; the destructor resets both observations before the rest
    // of the service is torn down.
    m_extractionObservation = NotificationObservation(
        *m_notifications, QString::fromLatin1(audioExtractionCompletedNotification),
        [this](const Notification& notification) { handleAudioExtractionCompleted(notification); });
    m_cancelObservation =
        NotificationObservation(*m_notifications, QString::fromLatin1(jobCancelledNotification),
                                [this](const Notification& notification) { handleJobCancelled(notification); });
}

QueueService::~QueueService()
{
    // The order matters. The subscriptions go first so no new work arrives. The worker pool is
    // drained next, so transcript saves finish while the service still exists. Only then are the
    // jobs' cancellables fired.
    m_engine->unsubscribeTerminalStatuses(m_statusToken);
    m_extractionObservation.reset();
    m_cancelObservation.reset();
    m_workers->waitForDone();
    for (const JobPtr& job : std::as_const(m_allJobs))
        job->cancelWork();
}

void QueueService::waitForWorkers()
{
    m_workers->waitForDone();
}

// Queues the work on this object's event loop, so it runs after the current call returns, in
// posting order.
void QueueService::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

QueueService::JobPtr QueueService::job(const QUuid& id) const
{
    for (const JobPtr& job : m_allJobs) {
        if (job->id == id)
            return job;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Entering jobs

QueueService::JobPtr QueueService::activeDuplicate(const QueuedJob& job) const
{
    // A duplicate is an active job of the same project, track and type; ended jobs of the track
    // never block a new one.
    for (const JobPtr& other : m_allJobs) {
        if (other->projectID == job.projectID && other->trackID == job.trackID && other->type == job.type &&
            other->status().isActive())
            return other;
    }
    return nullptr;
}

// Returns the job that stands. When a duplicate exists, that job is returned and the new one is
// never listed. Otherwise the new job is returned after it is listed and announced.
QueueService::JobPtr QueueService::enterJob(const JobPtr& job)
{
    queueLog(QStringLiteral("Adding job: ") + job->type.rawValue() + QStringLiteral(" for project: ") + job->projectName);
    if (JobPtr running = activeDuplicate(*job)) {
        dispatchLog(QStringLiteral("Job already exists for ") + job->jobKey() + QStringLiteral(", not adding duplicate"));
        return running;
    }
    m_allJobs.append(job);
    emit allJobsChanged();
    updateActiveJobs();
    publishUpdate();
    emit jobUpdated(job);
    return job;
}

QString QueueService::addJob(const JobPtr& job)
{
    return enterJob(job)->uuidString();
}

QueueService::JobPtr QueueService::addTranscriptionJob(const QString& projectID, int trackID, const QString& projectName,
                                                       TranscriptionOption option)
{
    dispatchLog(QStringLiteral("Adding ") + option.displayName() + QStringLiteral(" transcription job for project ") +
                projectID + QStringLiteral(", track ") + QString::number(trackID));
    // Only the cloud option maps to JobType::transcription; every other option becomes a local
    // transcription.
    const JobType type = option == TranscriptionOption::cloud ? JobType::transcription : JobType::localTranscription;
    auto job = std::make_shared<QueuedJob>(type, projectID, trackID, projectName, std::nullopt, option, m_clock->now());
    // Unlike enterJob, this path checks for no duplicate and does not rebuild the active list;
    // startStep lists the job as active when it runs. The job is appended on a later pass, so the
    // caller gets it before it is in allJobs.
    post([this, job] {
        m_allJobs.append(job);
        emit allJobsChanged();
        emit changed();
        // The start time is stored under transcriptionStartKey for this project and track.
        m_settings->setValue(transcriptionStartKey(job->projectID, job->trackID), m_clock->now());
        // processJob posts again, so startStep runs one further pass after the listing.
        processJob(job);
    });
    return job;
}

QueueService::JobPtr QueueService::addKeyMomentsJob(const QString& projectID, int trackID, const QString& projectName,
                                                    const std::optional<QString>& userContext)
{
    queueLog(QStringLiteral("Adding key moments job for project: ") + projectName);
    auto job = std::make_shared<QueuedJob>(JobType::keyMoments, projectID, trackID, projectName, userContext,
                                           std::nullopt, m_clock->now());
    JobPtr standing = enterJob(job);
    // A refused duplicate never runs: whoever asked follows the job already running.
    if (standing == job)
        processJob(job);
    return standing;
}

QueueService::JobPtr QueueService::addTestJob(bool persistent)
{
    // Both test jobs use project TestProject and track 0, so a second test job of the same type is
    // refused as a duplicate while the first is active.
    auto job = persistent ? std::make_shared<QueuedJob>(JobType::keyMoments, QStringLiteral("TestProject"), 0,
                                                        QStringLiteral("Persistent Test Job"), std::nullopt,
                                                        std::nullopt, m_clock->now())
                          : std::make_shared<QueuedJob>(JobType::transcription, QStringLiteral("TestProject"), 0,
                                                        QStringLiteral("Test Project"), std::nullopt, std::nullopt,
                                                        m_clock->now());
    JobPtr standing = enterJob(job);
    if (standing != job)
        return standing;
    if (persistent)
        simulatePersistentTestJob(job);
    else
        simulateTestJob(job);
    return job;
}

// ---------------------------------------------------------------------------------------------
// Statuses

void QueueService::updateJobStatus(const QUuid& id, const JobStatus& status)
{
    // A status for an ended job is ignored, so the first terminal status wins; the active list is
    // rebuilt only when the new status is terminal.
    queueLog(QStringLiteral("Updating job ") + idText(id) + QStringLiteral(" status to: ") + status.toString());
    const JobPtr target = job(id);
    if (!target)
        return;
    if (target->status().isTerminal()) {
        queueLog(QStringLiteral("Job ") + idText(id) + QStringLiteral(" has already ended (") +
                 target->status().toString() + QStringLiteral("); status ignored"));
        return;
    }
    target->setStatus(status);
    if (status.isTerminal())
        updateActiveJobs();
    publishUpdate();
    emit jobUpdated(target);
}

void QueueService::updateJobStatusForProject(const QString& projectID, int trackID, const JobStatus& status)
{
    // Callable from any thread: off the GUI thread it re-posts itself there, and it is dropped if
    // the service has gone.
    if (!isGuiThread()) {
        QPointer<QueueService> self(this);
        runOnGuiThread([self, projectID, trackID, status] {
            if (self)
                self->updateJobStatusForProject(projectID, trackID, status);
        });
        return;
    }
    queueLog(QStringLiteral("Updating job status for project ") + projectID + QStringLiteral(", track ") +
             QString::number(trackID) + QStringLiteral(" to: ") + status.toString());
    // The engine reports how a transcription ended: that is the outcome of the track's
    // transcription jobs only. A key-moments job of the same track ends with its own outcome (a
    // cancelled transcription still ends it, through the cancel's cascade).
    QList<JobPtr> matching;
    // Every active cloud or local transcription job of the track gets the status, not only the
    // newest one.
    for (const JobPtr& job : std::as_const(m_allJobs)) {
        if (job->projectID == projectID && job->trackID == trackID && job->type != JobType::keyMoments && job->status().isActive())
            matching.append(job);
    }
    if (matching.isEmpty()) {
        queueLog(QStringLiteral("No active jobs found for project ") + projectID + QStringLiteral(", track ") +
                 QString::number(trackID));
        return;
    }
    for (const JobPtr& job : std::as_const(matching)) {
        queueLog(QStringLiteral("Found matching job: ") + job->uuidString() + QStringLiteral(", updating status"));
        updateJobStatus(job->id, status);
    }
}

void QueueService::handleTerminalStatus(const QString& projectID, int trackID,
                                        const TranscriptionTypes::TranscriptionStatus& status)
{
    queueLog(QStringLiteral("Received direct status update from TranscriptionService: ") + projectID + QStringLiteral(", ") +
             QString::number(trackID) + QStringLiteral(", ") + status.toString());
    using Kind = TranscriptionTypes::TranscriptionStatus::Kind;
    // Kinds other than these three change no job.
    switch (status.kind()) {
    case Kind::Completed:
        updateJobStatusForProject(projectID, trackID, JobStatus::completed());
        break;
    case Kind::Failed:
        updateJobStatusForProject(projectID, trackID, JobStatus::failed(status.errorText()));
        break;
    case Kind::Error:
        updateJobStatusForProject(projectID, trackID, JobStatus::failed(status.description()));
        break;
    default:
        break;
    }
}

// Ignored for unknown or ended jobs; any value is stored as a processing status and the active
// list is left alone.
void QueueService::updateJobProgress(const QUuid& id, double progress)
{
    const JobPtr target = job(id);
    if (!target || target->status().isTerminal())
        return;
    target->setStatus(JobStatus::processing(progress));
    publishUpdate();
    emit jobUpdated(target);
}

// Rebuilds m_activeJobs from m_allJobs, keeping only jobs whose status is active; the previous
// list is used only to log what was removed.
void QueueService::updateActiveJobs()
{
    const QList<JobPtr> previous = m_activeJobs;
    QList<JobPtr> active;
    for (const JobPtr& job : std::as_const(m_allJobs)) {
        const JobStatus status = job->status();
        if (status.isActive())
            active.append(job);
        else if (status.isCompleted())
            listLog(QStringLiteral("Removing completed job from active jobs: ") + job->uuidString() + QStringLiteral(" - ") + job->jobKey());
        else
            listLog(QStringLiteral("Removing failed job from active jobs: ") + job->uuidString() + QStringLiteral(" - ") + job->jobKey());
    }
    QList<JobPtr> removed;
    for (const JobPtr& job : previous) {
        if (!active.contains(job))
            removed.append(job);
    }
    if (!removed.isEmpty()) {
        listLog(QStringLiteral("Jobs removed from active list: ") + QString::number(removed.size()));
        for (const JobPtr& job : std::as_const(removed))
            listLog(QStringLiteral("Removed job: ") + job->uuidString() + QStringLiteral(" - ") + job->jobKey() +
                    QStringLiteral(" with status: ") + job->status().toString());
    }
    listLog(QStringLiteral("Active jobs updated: %1 -> %2").arg(previous.size()).arg(active.size()));
    m_activeJobs = active;
    emit activeJobsChanged();
    // The count notification goes out on a later pass, after receivers of activeJobsChanged have
    // run.
    post([this] { postQueueCountUpdate(); });
}

void QueueService::publishUpdate()
{
    post([this] { postQueueCountUpdate(); });
}

// The count is the size of m_activeJobs when the posted work runs, not when it was posted.
void QueueService::postQueueCountUpdate()
{
    m_notifications->post(QString::fromLatin1(updateQueueCountNotification),
                          {{QStringLiteral("count"), static_cast<int>(m_activeJobs.size())}});
}

// ---------------------------------------------------------------------------------------------
// Cancel, retry, clear

bool QueueService::removeFromActive(const QUuid& id)
{
    // Removes the first match only and emits activeJobsChanged; returns true when the job was
    // listed.
    for (qsizetype i = 0; i < m_activeJobs.size(); ++i) {
        if (m_activeJobs[i]->id == id) {
            m_activeJobs.removeAt(i);
            emit activeJobsChanged();
            return true;
        }
    }
    return false;
}

bool QueueService::cancelJob(const QUuid& id)
{
    queueLog(QStringLiteral("Canceling job: ") + idText(id));
    const JobPtr target = job(id);
    if (!target) {
        queueLog(QStringLiteral("Job not found for cancellation: ") + idText(id));
        return false;
    }
    if (target->status().isTerminal()) {
        // The job has ended with its own outcome; a cancel no longer changes it.
        queueLog(QStringLiteral("Job ") + target->uuidString() + QStringLiteral(" has already ended: ") +
                 target->status().toString());
        return false;
    }
    queueLog(QStringLiteral("Found job to cancel: ") + target->uuidString() + QStringLiteral(" - Project: ") +
             target->projectID + QStringLiteral(", Track: ") + QString::number(target->trackID) +
             QStringLiteral(", Type: ") + target->type.rawValue());
    // The flag is set first, so a startStep already posted for this job sees it and skips the run.
    m_settings->setValue(cancellationFlagKey(*target), true);
    target->markCancelled();
    if (target->hasCancellable()) {
        queueLog(QStringLiteral("Cancelling job's cancellable publisher"));
        target->cancelWork();
    } else {
        queueLog(QStringLiteral("Job has no cancellable publisher to cancel"));
    }
    // Set directly rather than through finishRun, so it takes effect whatever run is under way;
    // later reports of that run find the job terminal and isCurrentRun drops them.
    target->setStatus(JobStatus::failed(canceledByUserText()));
    queueLog(QStringLiteral("Updated job status to canceled"));
    if (removeFromActive(id))
        queueLog(QStringLiteral("Removing job from active jobs list"));
    else
        queueLog(QStringLiteral("Job not found in active jobs list"));

    queueLog(QStringLiteral("Posting job cancellation notification"));
    // The notice carries this job's id, so handleJobCancelled passes over this job and cancels the
    // track's other active jobs.
    m_notifications->post(QString::fromLatin1(jobCancelledNotification),
                          {{QStringLiteral("jobID"), QVariant::fromValue(target->id)},
                           {QStringLiteral("projectID"), target->projectID},
                           {QStringLiteral("trackID"), target->trackID}});
    publishUpdate();
    emit jobUpdated(target);
    // Key-moments jobs stop only through their own cancellable; transcription jobs also stop the
    // engine's work on the track.
    if (target->type != JobType::keyMoments)
        m_engine->cancelTranscription(target->projectID, target->trackID);
    // After cancellationFlagLifetime the flag is removed from settings; the captured job pointer
    // keeps the job alive until then.
    m_scheduler->schedule(cancellationFlagLifetime, this, [this, target] { clearCancellationFlag(target); });
    queueLog(QStringLiteral("Job cancellation completed successfully"));
    return true;
}

void QueueService::handleJobCancelled(const Notification& notification)
{
    const QVariant projectValue = notification.userInfo.value(QStringLiteral("projectID"));
    const QVariant trackValue = notification.userInfo.value(QStringLiteral("trackID"));
    // Notices without a string project id and an int track id are ignored.
    if (projectValue.typeId() != QMetaType::QString || trackValue.typeId() != QMetaType::Int)
        return;
    const QString projectID = projectValue.toString();
    const int trackID = trackValue.toInt();
    queueLog(QStringLiteral("Received job cancellation notification for project: ") + projectID +
             QStringLiteral(", track: ") + QString::number(trackID));
    // The engine is told to stop work on the track even when no job of the track is active.
    m_engine->cancelTranscription(projectID, trackID);

    // The job the notice names (it cancels itself); a null id when it names none, which no job has.
    const QVariant jobValue = notification.userInfo.value(QStringLiteral("jobID"));
    const QUuid cancelled = jobValue.typeId() == QMetaType::QUuid ? jobValue.toUuid() : QUuid();
    QList<JobPtr> related;
    for (const JobPtr& job : std::as_const(m_allJobs)) {
        if (job->projectID == projectID && job->trackID == trackID && job->status().isActive())
            related.append(job);
    }
    for (const JobPtr& job : std::as_const(related)) {
        // Each cancel here posts its own notice, which comes back to this handler. cancelJob
        // refuses jobs that have already ended, so the chain of notices stops.
        if (!cancelled.isNull() && cancelled == job->id)
            continue;
        queueLog(QStringLiteral("Cancelling related job: ") + job->uuidString());
        cancelJob(job->id);
    }
}

void QueueService::clearCancellationFlag(const JobPtr& job)
{
    m_settings->remove(cancellationFlagKey(*job));
}

bool QueueService::retryJob(const QUuid& id)
{
    queueLog(QStringLiteral("Retrying job: ") + idText(id));
    const JobPtr target = job(id);
    // Only failed jobs, cancelled ones included, can be retried. If a job's cancellation flag is
    // still set, startStep fails it again as cancelled.
    if (!target || !target->status().isFailed())
        return false;
    target->setStatus(JobStatus::queued());
    updateActiveJobs();
    publishUpdate();
    emit jobUpdated(target);
    processJob(target);
    return true;
}

void QueueService::clearCompletedJobs()
{
    queueLog(QStringLiteral("Clearing completed jobs"));
    // Removes every ended job from allJobs, failed ones included.
    m_allJobs.removeIf([](const JobPtr& job) { return job->status().isTerminal(); });
    emit allJobsChanged();
    publishUpdate();
}

// Passes the request straight to the engine; no job status changes.
bool QueueService::cancelTranscription(const QString& projectID, int trackID)
{
    return m_engine->cancelTranscription(projectID, trackID);
}

bool QueueService::hasActiveJobs(const QString& projectID) const
{
    // Any job that has not ended counts, queued ones included.
    return std::any_of(m_allJobs.cbegin(), m_allJobs.cend(), [&](const JobPtr& job) {
        return job->projectID == projectID && !job->status().isTerminal();
    });
}

ProjectManager::ProjectJobs QueueService::projectJobs()
{
    QPointer<QueueService> self(this);
    // The callbacks hold only a QPointer, so once the service is gone they report no jobs and
    // cancel nothing.
    return {
        [self](const QString& name) { return self && self->hasActiveJobs(name); },
        [self](const QString& name) {
            if (self)
                self->cancelJobsOfProject(name);
        },
    };
}

int QueueService::cancelJobsOfProject(const QString& projectID)
{
    // Collected first because cancelJob changes job statuses, and its notices cancel further jobs
    // of the same track while this loop runs.
    QList<JobPtr> jobs;
    for (const JobPtr& job : std::as_const(m_allJobs)) {
        if (job->projectID == projectID && !job->status().isTerminal())
            jobs.append(job);
    }
    int cancelled = 0;
    for (const JobPtr& job : std::as_const(jobs)) {
        queueLog(QStringLiteral("Cancelling a job of a project that goes: ") + job->uuidString());
        if (cancelJob(job->id))
            ++cancelled;
    }
    // Counts only the cancels that took effect; a job already ended by another job's cancel makes
    // cancelJob return false.
    return cancelled;
}

// ---------------------------------------------------------------------------------------------
// Running jobs

void QueueService::processJob(const JobPtr& job)
{
    // Always deferred: the job starts on a later event-loop pass, never inside the caller.
    post([this, job] { startStep(job); });
}

void QueueService::setProcessing(bool processing)
{
    m_isProcessing = processing;
    emit isProcessingChanged();
}

void QueueService::startStep(const JobPtr& job)
{
    // A job cancelled while it was waiting is failed here; this path emits jobUpdated but does not
    // rebuild the active list.
    if (m_settings->boolValue(cancellationFlagKey(*job))) {
        dispatchLog(QStringLiteral("Job ") + job->uuidString() +
                    QStringLiteral(" was cancelled while waiting in the queue, skipping processing"));
        job->setStatus(JobStatus::failed(canceledByUserText()));
        emit jobUpdated(job);
        return;
    }
    if (job->status().isTerminal()) {
        dispatchLog(QStringLiteral("Job ") + job->uuidString() + QStringLiteral(" is already in terminal state: ") +
                    job->status().toString());
        return;
    }
    setProcessing(true);
    bool listed = false;
    // startStep can be reached again for a job that is already listed, for example after its audio
    // extraction, so the job is appended only once.
    for (const JobPtr& active : std::as_const(m_activeJobs))
        listed = listed || active->id == job->id;
    if (!listed) {
        m_activeJobs.append(job);
        emit activeJobsChanged();
    }
    // Each start takes a fresh run number. Reports carrying an older number are ignored by
    // isCurrentRun, so a late callback of an earlier run cannot end this one.
    const int run = job->beginRun();
    job->setStatus(JobStatus::processing(0.0));
    // The processor is called synchronously and reports back later through the run-checked
    // methods.
    switch (job->type.value()) {
    case JobType::transcription:
        m_cloud->process(job, run);
        break;
    case JobType::keyMoments:
        m_keyMoments->process(job, run);
        break;
    case JobType::localTranscription:
        m_local->process(job, run);
        break;
    }
    emit changed();
}

void QueueService::processNextJob(const QString& projectID, int trackID)
{
    dispatchLog(QStringLiteral("Processing next job for project ") + projectID + QStringLiteral(", track ") +
                QString::number(trackID));
    for (const JobPtr& job : std::as_const(m_allJobs)) {
        // Only the first queued job of the track, in allJobs order, is started.
        if (job->projectID == projectID && job->trackID == trackID && job->status().isQueued()) {
            dispatchLog(QStringLiteral("Found pending job ") + job->uuidString() + QStringLiteral(" for processing"));
            processJob(job);
            return;
        }
    }
    dispatchLog(QStringLiteral("No pending jobs found for project ") + projectID + QStringLiteral(", track ") +
                QString::number(trackID));
}

void QueueService::handleAudioExtractionCompleted(const Notification& notification)
{
    const QVariant projectValue = notification.userInfo.value(QStringLiteral("projectID"));
    const QVariant trackValue = notification.userInfo.value(QStringLiteral("trackID"));
    if (projectValue.typeId() != QMetaType::QString || trackValue.typeId() != QMetaType::Int)
        return;
    const QString projectID = projectValue.toString();
    const int trackID = trackValue.toInt();
    QPointer<QueueService> self(this);
    // The notice may arrive on any thread: it moves to the GUI thread and then posts once more.
    runOnGuiThread([self, projectID, trackID] {
        if (self)
            self->post([self, projectID, trackID] { self->processNextJob(projectID, trackID); });
    });
}

void QueueService::extractAudioForJob(const JobPtr& job, int run)
{
    dispatchLog(QStringLiteral("Extracting audio for transcription job ") + job->uuidString());
    // Without a projectVideoPath callback, every job that needs extraction fails as project not
    // found.
    const std::optional<QString> video = m_deps.projectVideoPath ? m_deps.projectVideoPath(job->projectID) : std::nullopt;
    if (!video) {
        dispatchLog(QStringLiteral("Failed to find project: ") + job->projectID);
        failJob(job, run, QStringLiteral("Project not found"));
        return;
    }
    // A null stream fails the job at once.
    AudioExtractionService::StreamPtr stream = m_engine->extractAudioIfNeeded(*video, job->projectID, job->trackID);
    if (!stream) {
        failJob(job, run, QStringLiteral("Audio extraction failed: the extraction could not start"));
        return;
    }
    QPointer<QueueService> self(this);
    using ExtractionStatus = AudioExtractionService::ExtractionStatus;
    // A run that fails says so with a `failed` value, and may end its stream without an error (or,
    // for a video without an audio track, not end it at all): the value itself fails the job.
    auto fail = [self, job, run](const QString& description) {
        runOnGuiThread([self, job, run, description] {
            if (!self)
                return;
            dispatchLog(QStringLiteral("Audio extraction failed: ") + description);
            self->failJob(job, run, QStringLiteral("Audio extraction failed: ") + description);
        });
    };
    auto onValue = [self, job, fail](const ExtractionStatus& status) {
        if (status.kind() == ExtractionStatus::Kind::Failed) {
            fail(status.error());
            return;
        }
        // Other extraction values, such as progress, are ignored; only Completed and Failed act.
        if (status.kind() != ExtractionStatus::Kind::Completed)
            return;
        runOnGuiThread([self, job] {
            if (!self)
                return;
            dispatchLog(QStringLiteral("Audio extraction completed, proceeding with transcription"));
            // The job is posted to start again, and its next startStep finds the audio extracted.
            // The completion notice then also starts the first queued job of the track.
            self->processJob(job);
            self->m_notifications->post(QString::fromLatin1(audioExtractionCompletedNotification),
                                        {{QStringLiteral("projectID"), job->projectID},
                                         {QStringLiteral("trackID"), job->trackID}});
        });
    };
    // A stream that ends without an error does nothing here; the Completed value has already moved
    // the job on.
    auto onFinish = [fail](const std::optional<StreamError>& error) {
        if (error)
            fail(error->description);
    };
    // The extraction is not the job's own work: a cancel leaves it running to its end, and the
    // start step that follows skips the cancelled job.
    stream->subscribe(onValue, onFinish);
}

// ---------------------------------------------------------------------------------------------
// Reports of the processors

bool QueueService::isCurrentRun(const JobPtr& job, int run) const
{
    // A report belongs to the current run only while the job's run number still matches and the
    // job has not ended.
    return job->run() == run && !job->status().isTerminal();
}

void QueueService::reportProgress(const JobPtr& job, int run, double progress)
{
    if (!isCurrentRun(job, run))
        return;
    job->setStatus(JobStatus::processing(progress));
    emit jobUpdated(job);
}

// Applies the status at once and rebuilds the active list. Unlike completeJob and failJob, it
// neither posts nor fires the job's cancellable.
void QueueService::finishRun(const JobPtr& job, int run, const JobStatus& status)
{
    if (!isCurrentRun(job, run)) {
        dispatchLog(QStringLiteral("Job ") + job->uuidString() + QStringLiteral(" has already ended; ") + status.toString() +
                    QStringLiteral(" ignored"));
        return;
    }
    job->setStatus(status);
    emit jobUpdated(job);
    updateActiveJobs();
    publishUpdate();
}

// Ends the job: sets the status, fires its cancellable, drops it from the active list, appends it
// to the given list and emits that list's signal. The processing flag stays on while other jobs
// are active.
void QueueService::endWithoutRun(const JobPtr& job, const JobStatus& status, QList<JobPtr>& list,
                                 void (QueueService::*signal)())
{
    job->setStatus(status);
    job->cancelWork();
    removeFromActive(job->id);
    list.append(job);
    emit(this->*signal)();
    emit changed();
    setProcessing(!m_activeJobs.isEmpty());
}

void QueueService::completeJob(const JobPtr& job, int run)
{
    dispatchLog(QStringLiteral("Completing job ") + job->uuidString());
    // Posted, so the check runs after any reports already queued. For example, a cancel handled in
    // between leaves the job terminal, and the completion is dropped.
    post([this, job, run] {
        if (!isCurrentRun(job, run)) {
            dispatchLog(QStringLiteral("Job ") + job->uuidString() + QStringLiteral(" has already ended: ") +
                        job->status().toString());
            return;
        }
        endWithoutRun(job, JobStatus::completed(), m_completedJobs, &QueueService::completedJobsChanged);
    });
}

void QueueService::failJob(const JobPtr& job, int run, const QString& error)
{
    dispatchLog(QStringLiteral("Failing job ") + job->uuidString() + QStringLiteral(" with error: ") + error);
    post([this, job, run, error] {
        if (!isCurrentRun(job, run)) {
            dispatchLog(QStringLiteral("Job ") + job->uuidString() + QStringLiteral(" has already ended: ") +
                        job->status().toString());
            return;
        }
        endWithoutRun(job, JobStatus::failed(error), m_failedJobs, &QueueService::failedJobsChanged);
    });
}

// These overloads use whatever run is current at call time, for callers that have no run number.
void QueueService::completeJob(const JobPtr& job)
{
    completeJob(job, job->run());
}

void QueueService::failJob(const JobPtr& job, const QString& error)
{
    failJob(job, job->run(), error);
}

// ---------------------------------------------------------------------------------------------
// Development test jobs: a fixed sequence of statuses, no work behind them. A step that finds
// the job ended (the user cancelled it) changes nothing.

void QueueService::scheduleTestStep(const JobPtr& job, double delay, const JobStatus& status, bool last)
{
    // Each step checks the status when it fires, so a cancel between steps stops the rest of the
    // sequence.
    m_scheduler->schedule(delay, this, [this, job, status, last] {
        if (job->status().isTerminal())
            return;
        job->setStatus(status);
        emit jobUpdated(job);
        if (last) {
            updateActiveJobs();
            publishUpdate();
        }
    });
}

void QueueService::simulateTestJob(const JobPtr& job)
{
    // Half a second after it is added, the job shows 0.3, and 2 seconds later it completes.
    m_scheduler->schedule(0.5, this, [this, job] {
        if (job->status().isTerminal())
            return;
        job->setStatus(JobStatus::processing(0.3));
        emit jobUpdated(job);
        scheduleTestStep(job, 2.0, JobStatus::completed(), true);
    });
}

void QueueService::simulatePersistentTestJob(const JobPtr& job)
{
    m_scheduler->schedule(0.5, this, [this, job] {
        if (job->status().isTerminal())
            return;
        job->setStatus(JobStatus::processing(0.1));
        emit jobUpdated(job);
        // Every step is scheduled from the same moment, when the first step fires at 0.5 s.
        // Progress 0.4, 0.6, 0.8 and 1.0 come 4, 6, 8 and 10 seconds later, and completion comes
        // at 15.
        for (int i = 2; i <= 5; ++i)
            scheduleTestStep(job, 2.0 * i, JobStatus::processing(static_cast<double>(i) * 0.2), false);
        scheduleTestStep(job, 15.0, JobStatus::completed(), true);
    });
}

} // namespace zelvora
