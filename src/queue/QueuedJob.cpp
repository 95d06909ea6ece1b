/*
 * Gives each job an id, a process-wide order of events and a stop handle for its running work. One
 * atomic counter numbers creations, run starts and completions of all jobs together, so numbers
 * from different jobs can be compared. Each run gets a fresh cancellation flag and sequence
 * number.
 */
#include "queue/QueuedJob.h"

namespace zelvora {

namespace {

quint64 nextSequence()
{
    // Atomic, so concurrent callers never get the same number; the first value handed out is 1.
    static std::atomic<quint64> sequence{0};
    return ++sequence;
}

} // namespace

QueuedJob::QueuedJob(JobType type, QString projectID, int trackID, QString projectName,
                     std::optional<QString> userContext, std::optional<TranscriptionOption> transcriptionOption,
                     QDateTime createdAt)
    : id(QUuid::createUuid())
    , type(type)
    , projectID(std::move(projectID))
    , trackID(trackID)
    , projectName(std::move(projectName))
    , userContext(std::move(userContext))
    , transcriptionOption(transcriptionOption)
    , createdAt(std::move(createdAt))
    , m_cancelled(std::make_shared<std::atomic<bool>>(false))
    , m_startSequence(nextSequence())
{
}

QueuedJob::~QueuedJob()
{
    cancelWork();
}

QString QueuedJob::uuidString() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString QueuedJob::jobKey() const
{
    return projectID + QLatin1Char('_') + QString::number(trackID);
}

void QueuedJob::setStatus(const JobStatus& status)
{
    m_status = status;
    // Only a completed status takes a new number; a failure keeps the earlier completion number.
    if (status.isCompleted())
        m_completionSequence = nextSequence();
    emit statusChanged();
}

void QueuedJob::setCancellable(std::function<void()> cancel)
{
    cancelWork();
    m_cancellable = std::move(cancel);
}

void QueuedJob::cancelWork()
{
    if (!m_cancellable)
        return;
    // Moved out and cleared before it runs, so a callback that re-enters cancelWork finds nothing,
    // and each stop runs once.
    auto cancel = std::move(m_cancellable);
    m_cancellable = nullptr;
    cancel();
}

int QueuedJob::beginRun()
{
    // A new flag object rather than a reset, so work of an earlier run keeps its own flag.
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    m_startSequence = nextSequence();
    return ++m_run;
}

} // namespace zelvora
