/*
 * Keeps the interface's copies of the queue's job lists in step with the queue service, and turns
 * each change into a throttled `refreshed` signal. The constructor connects to the service's list
 * and per-job signals, then loads the current lists. Each list change or job update goes through
 * updateUI, which sends a refresh at once when half a second has passed since the last one;
 * otherwise it schedules a single delayed refresh on the scheduler. A job reaching a terminal
 * state forces a refresh and is checked again after a delay. Static helpers format a job's status,
 * title and age for the rows.
 */
#include "queue/QueueViewModel.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "queue/JobScheduler.h"
#include "queue/QueueJobListModel.h"
#include "queue/QueueService.h"

#include <QTextBoundaryFinder>

namespace zelvora {

namespace {

void modelLog(const QString& message)
{
    logLine(QStringLiteral("🔔 [QueueViewModel] ") + message);
}

void uiLog(const QString& message)
{
    logLine(QStringLiteral("🔄 [QUEUE UI] ") + message);
}

// The first `count` user-perceived characters of the text, or none when it has no more than that.
std::optional<QString> graphemePrefix(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // seen counts the graphemes passed so far, and end keeps the position just after the count-th
    // one.
    int seen = 0;
    qsizetype end = 0;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        if (seen == count)
            end = finder.position();
        // Only a grapheme beyond count proves the text is longer. With count 30, a 45-grapheme
        // text reaches seen 31 and returns its first 30 graphemes. A text of exactly 30 ends the
        // loop and gets nullopt.
        if (seen > count)
            return text.left(end);
    }
    return std::nullopt;
}

} // namespace

QueueViewModel& QueueViewModel::shared()
{
    // Built once on the first call and kept for the rest of the process, over the shared service,
    // the system clock and the timer scheduler.
    static QueueViewModel* instance = new QueueViewModel(QueueService::shared(), Clock::system(), JobScheduler::timers());
    return *instance;
}

QueueViewModel::QueueViewModel(QueueService& queue, std::shared_ptr<Clock> clock, JobScheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_queue(queue)
    , m_clock(clock ? std::move(clock) : Clock::system())
    , m_scheduler(scheduler)
{
    // Starting the interval now puts the constructor's own two updateUI calls inside it. The first
    // schedules a delayed refresh half a second later, and the second finds that refresh pending.
    m_lastUIUpdateTime = m_clock->monotonicSeconds();
    // The list model reads through this view model, so it is created before any list is loaded.
    m_model = new QueueJobListModel(*this, this);
    modelLog(QStringLiteral("Initializing and connecting to QueueService"));
    // The lambdas re-read the lists from the service when the signal arrives, rather than taking
    // them from the signal.
    connect(&m_queue, &QueueService::allJobsChanged, this, [this] { receiveAllJobs(m_queue.allJobs()); });
    connect(&m_queue, &QueueService::activeJobsChanged, this, [this] { receiveActiveJobs(m_queue.activeJobs()); });
    connect(&m_queue, &QueueService::jobUpdated, this, &QueueViewModel::handleJobUpdate);
    if (!m_queue.activeJobs().isEmpty())
        modelLog(QStringLiteral("Initial active jobs check: ") + QString::number(m_queue.activeJobs().size()));
    // Loads the current state, since the connections only report later changes.
    receiveAllJobs(m_queue.allJobs());
    receiveActiveJobs(m_queue.activeJobs());
}

QueueViewModel::~QueueViewModel()
{
    // Cancels a delayed refresh still waiting, so performDelayedUpdate is not called after
    // destruction.
    if (m_debounceWorkItem)
        m_scheduler.cancel(m_debounceWorkItem);
}

QDateTime QueueViewModel::now() const
{
    return m_clock->now();
}

double QueueViewModel::elapsed() const
{
    return m_clock->monotonicSeconds() - m_lastUIUpdateTime;
}

void QueueViewModel::setPanelExpanded(bool expanded)
{
    // Emits even when the value is unchanged; the three list setters below do the same.
    m_isPanelExpanded = expanded;
    emit isPanelExpandedChanged();
}

void QueueViewModel::setAllJobs(const QList<QueuedJobPtr>& jobs)
{
    m_allJobs = jobs;
    emit allJobsChanged();
}

void QueueViewModel::setActiveJobs(const QList<QueuedJobPtr>& jobs)
{
    m_activeJobs = jobs;
    emit activeJobsChanged();
}

void QueueViewModel::setHasActiveJobs(bool value)
{
    m_hasActiveJobs = value;
    emit hasActiveJobsChanged();
}

void QueueViewModel::receiveAllJobs(const QList<QueuedJobPtr>& jobs)
{
    setAllJobs(jobs);
    modelLog(QStringLiteral("All jobs updated - count: ") + QString::number(jobs.size()));
    // A single job in a terminal state is enough to set the flag, and an empty list gives false.
    // The signal is emitted on every list change, whether or not the flag changed.
    m_hasCompletedJobs = std::any_of(jobs.begin(), jobs.end(), [](const QueuedJobPtr& job) { return job->status().isTerminal(); });
    emit hasCompletedJobsChanged();
    updateUI(false);
}

void QueueViewModel::receiveActiveJobs(const QList<QueuedJobPtr>& jobs)
{
    modelLog(QStringLiteral("Active jobs updated - count: ") + QString::number(jobs.size()));
    setActiveJobs(jobs);
    setHasActiveJobs(!jobs.isEmpty());
    modelLog(QStringLiteral("Active jobs count changed to: ") + QString::number(jobs.size()));
    updateUI(false);
}

void QueueViewModel::handleJobUpdate(const QueuedJobPtr& job)
{
    modelLog(QStringLiteral("Received individual job update: ") + job->uuidString() + QStringLiteral(" - Status: ") +
             statusText(*job));
    // Non-terminal progress goes through the throttle like any other change.
    if (!job->status().isTerminal()) {
        updateUI(false);
        return;
    }
    modelLog(QStringLiteral("JOB REACHED TERMINAL STATE: ") + job->uuidString() + QStringLiteral(" - forcing immediate UI update"));
    updateUI(true);
    // A terminal job must leave the active list; if it is still there half a second later, one
    // more forced refresh is sent. The lambda holds the job pointer, which keeps the job alive
    // until the lambda runs, and it is scheduled with this object as context.
    m_scheduler.schedule(terminalFollowUpDelay, this, [this, job] {
        for (const QueuedJobPtr& active : std::as_const(m_activeJobs)) {
            if (active->id == job->id) {
                logLine(QStringLiteral("🚨 [QueueViewModel] WARNING: Completed job still in active jobs list - forcing cleanup"));
                updateUI(true);
                return;
            }
        }
    });
}

void QueueViewModel::sendRefresh()
{
    // Restarts the throttle interval and clears the pending flag, whichever path sent the refresh.
    m_lastUIUpdateTime = m_clock->monotonicSeconds();
    m_pendingUIUpdate = false;
    emit refreshed();
}

void QueueViewModel::updateUI(bool force)
{
    // A forced refresh skips the interval. It leaves any scheduled delayed refresh in place, and
    // that one still sends later.
    if (force) {
        uiLog(QStringLiteral("Executing FORCED immediate UI update - Active jobs: ") + QString::number(m_activeJobs.size()));
        sendRefresh();
        return;
    }
    // Example: the last refresh was at 10.0 s. A call at 10.6 s cancels any waiting delayed
    // refresh and sends now. A call at 10.2 s schedules one for 10.7 s, and a further call at 10.4
    // s returns below without scheduling.
    if (elapsed() >= minUpdateInterval) {
        if (m_debounceWorkItem) {
            m_scheduler.cancel(m_debounceWorkItem);
            m_debounceWorkItem = 0;
        }
        uiLog(QStringLiteral("Executing immediate UI update - Active jobs: ") + QString::number(m_activeJobs.size()));
        sendRefresh();
        return;
    }
    if (m_pendingUIUpdate)
        return; // the delayed refresh already scheduled carries this request
    m_pendingUIUpdate = true;
    m_debounceWorkItem = m_scheduler.schedule(minUpdateInterval, this, [this] { performDelayedUpdate(); });
}

void QueueViewModel::performDelayedUpdate()
{
    // The scheduler has already fired this handle, so it is cleared before refreshing; later code
    // then never cancels a spent handle.
    m_debounceWorkItem = 0;
    uiLog(QStringLiteral("Executing delayed UI update - Active jobs: ") + QString::number(m_activeJobs.size()));
    sendRefresh();
}

bool QueueViewModel::cancelJob(const QueuedJobPtr& job)
{
    logLine(QStringLiteral("🔴 [QUEUE] Canceling job: ") + job->uuidString() + QStringLiteral(" - ") + job->type.rawValue() +
            QStringLiteral(" for project ") + job->projectID);
    // Both cancellations are attempted: a transcription is also stopped in the service even when
    // the queue found nothing to cancel.
    const bool queueCancelled = m_queue.cancelJob(job->id);
    bool serviceCancelled = false;
    if (job->type == JobType::transcription) {
        serviceCancelled = m_queue.cancelTranscription(job->projectID, job->trackID);
        if (serviceCancelled)
            logLine(QStringLiteral("🔴 [QUEUE] Successfully canceled transcription in TranscriptionService"));
    }
    // When nothing was cancelled, no refresh is sent and the caller gets false.
    if (!queueCancelled && !serviceCancelled)
        return false;
    updateUI(true);
    return true;
}

QString QueueViewModel::statusText(const QueuedJob& job)
{
    return statusText(job.status());
}

QString QueueViewModel::statusText(const JobStatus& status)
{
    switch (status.kind()) {
    case JobStatus::Kind::processing:
        return QStringLiteral("Processing (%1%)").arg(status.progressPercent());
    case JobStatus::Kind::failed: {
        // Errors longer than 30 graphemes are cut at a grapheme boundary, so a combined character
        // is never split. A 45-grapheme error shows its first 30 followed by "...", while a
        // 30-grapheme one appears whole.
        const std::optional<QString> shortened = graphemePrefix(status.error(), 30);
        return QStringLiteral("Failed: ") + (shortened ? *shortened + QStringLiteral("...") : status.error());
    }
    case JobStatus::Kind::queued:
        return QStringLiteral("Queued");
    case JobStatus::Kind::completed:
        return QStringLiteral("Completed");
    }
    // Reached only for a kind value outside the listed cases, and gives an empty text.
    return {};
}

QString QueueViewModel::jobTitle(const QueuedJob& job)
{
    // Tracks are shown counted from 1, so trackID 0 reads "Track 1". The id is widened to 64 bits
    // before adding, so the sum cannot overflow int.
    return job.type.rawValue() + QStringLiteral(" - ") + job.projectName + QStringLiteral(" (Track ") +
           QString::number(static_cast<qint64>(job.trackID) + 1) + QLatin1Char(')');
}

QString QueueViewModel::ageText(const QDateTime& createdAt, const QDateTime& now)
{
    // The value is negative when createdAt lies after now; that case, and anything under a second,
    // reads "now".
    const qint64 seconds = createdAt.secsTo(now);
    if (seconds < 1)
        return QStringLiteral("now");
    if (seconds < 60)
        return QStringLiteral("%1 sec. ago").arg(seconds);
    // Integer division rounds down: 119 s reads "1 min. ago" and 7199 s reads "1 hr. ago".
    if (seconds < 3600)
        return QStringLiteral("%1 min. ago").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 hr. ago").arg(seconds / 3600);
    const qint64 days = seconds / 86400;
    // From 86400 to 172799 s the text is "1 day ago"; 3 days and 5 hours reads "3 days ago".
    return days == 1 ? QStringLiteral("1 day ago") : QStringLiteral("%1 days ago").arg(days);
}

} // namespace zelvora
