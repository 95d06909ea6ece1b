#pragma once

#include "queue/QueuedJob.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <memory>

namespace zelvora {

class Clock;
class JobScheduler;
class QueueJobListModel;
class QueueService;

// The user interface's mirror of the job queue: its two job lists, two flags derived from them,
// and refresh signals for the views, at most one every half second except when a job ends.
// Supplies the texts of a job row and cancels a job on the user's request. GUI thread only.
class QueueViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasActiveJobs READ hasActiveJobs NOTIFY hasActiveJobsChanged)
    Q_PROPERTY(bool hasCompletedJobs READ hasCompletedJobs NOTIFY hasCompletedJobsChanged)
    Q_PROPERTY(bool isPanelExpanded READ isPanelExpanded WRITE setPanelExpanded NOTIFY isPanelExpandedChanged)
public:
    static constexpr double minUpdateInterval = 0.5;    // seconds between two unforced refreshes
    static constexpr double terminalFollowUpDelay = 0.5; // seconds

    // The one instance, over the shared queue (created on first use, GUI thread).
    static QueueViewModel& shared();

    QueueViewModel(QueueService& queue, std::shared_ptr<Clock> clock, JobScheduler& scheduler, QObject* parent = nullptr);
    ~QueueViewModel() override;

    QList<QueuedJobPtr> allJobs() const { return m_allJobs; }
    QList<QueuedJobPtr> activeJobs() const { return m_activeJobs; }
    bool hasActiveJobs() const { return m_hasActiveJobs; }
    bool hasCompletedJobs() const { return m_hasCompletedJobs; }
    bool isPanelExpanded() const { return m_isPanelExpanded; }
    void setPanelExpanded(bool expanded);

    // Assignments the panel makes when it finds the view model out of step with the queue.
    void setAllJobs(const QList<QueuedJobPtr>& jobs);
    void setActiveJobs(const QList<QueuedJobPtr>& jobs);
    void setHasActiveJobs(bool value);

    QueueService& queueService() const { return m_queue; }
    // The rows of the queue panel.
    QueueJobListModel* jobListModel() const { return m_model; }
    // The current time (for the rows' ages).
    QDateTime now() const;

    // Asks for a refresh signal; forced ones are sent at once.
    void updateUI(bool force);
    // Cancels the job in the queue and, for a cloud transcription, in the transcription service;
    // true when either cancelled something.
    bool cancelJob(const QueuedJobPtr& job);

    // "Processing (45%)", "Failed: " + the error (30 characters at most, then "..."), "Queued",
    // "Completed".
    static QString statusText(const QueuedJob& job);
    static QString statusText(const JobStatus& status);
    // "Transcription - Interview (Track 1)": tracks counted from 1.
    static QString jobTitle(const QueuedJob& job);
    // The age of a job, abbreviated: "now", "12 sec. ago", "3 min. ago", "2 hr. ago", "4 days ago".
    static QString ageText(const QDateTime& createdAt, const QDateTime& now);

signals:
    void allJobsChanged();
    void activeJobsChanged();
    void hasActiveJobsChanged();
    void hasCompletedJobsChanged();
    void isPanelExpandedChanged();
    // The views read the jobs' states again.
    void refreshed();

private:
    void receiveAllJobs(const QList<QueuedJobPtr>& jobs);
    void receiveActiveJobs(const QList<QueuedJobPtr>& jobs);
    void handleJobUpdate(const QueuedJobPtr& job);
    void performDelayedUpdate();
    void sendRefresh();
    double elapsed() const;

    QueueService& m_queue;
    std::shared_ptr<Clock> m_clock;
    JobScheduler& m_scheduler;
    QueueJobListModel* m_model = nullptr;

    QList<QueuedJobPtr> m_allJobs;
    QList<QueuedJobPtr> m_activeJobs;
    bool m_isPanelExpanded = false;
    bool m_hasActiveJobs = false;
    bool m_hasCompletedJobs = false;
    double m_lastUIUpdateTime = 0.0; // monotonic seconds
    bool m_pendingUIUpdate = false;
    unsigned long long m_debounceWorkItem = 0;
};

} // namespace zelvora
