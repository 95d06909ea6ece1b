#pragma once

#include "queue/JobStatus.h"
#include "queue/JobType.h"
#include "transcription/TranscriptionOption.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace zelvora {

// One unit of long work on one audio track of one project. Every holder shares the one object
// (held by `std::shared_ptr`); lookups compare `id`. Only `status` and the running work change
// after creation, and only on the GUI thread.
//
// Each start of the job begins a new run. Work started for a run reports with the run's number;
// the queue drops a report whose run is over (the job ended, or was started again), so a job ends
// once per run, with that run's own outcome.
class QueuedJob : public QObject {
    Q_OBJECT
public:
    QueuedJob(JobType type, QString projectID, int trackID, QString projectName,
              std::optional<QString> userContext = std::nullopt,
              std::optional<TranscriptionOption> transcriptionOption = std::nullopt,
              QDateTime createdAt = QDateTime::currentDateTimeUtc());
    ~QueuedJob() override;

    const QUuid id;
    const JobType type;
    const QString projectID;
    const int trackID;
    const QString projectName;
    const std::optional<QString> userContext;
    const std::optional<TranscriptionOption> transcriptionOption;
    const QDateTime createdAt;

    // The job's id as text, upper case without braces (names its cancel flag).
    QString uuidString() const;
    // Project id, "_" and track, e.g. "Interview_0".
    QString jobKey() const;

    JobStatus status() const { return m_status; }
    // Every assignment notifies, including one that does not change the value.
    void setStatus(const JobStatus& status);

    // The job's place among the events of every job of this process: when it was made or its
    // latest run began, and when it last completed (none before that). A failure whose run began
    // before a later completion of its track is out of date.
    quint64 startSequence() const { return m_startSequence; }
    std::optional<quint64> completionSequence() const { return m_completionSequence; }

    // The stop handle of the work that drives the current run; replacing it stops the earlier work.
    void setCancellable(std::function<void()> cancel);
    bool hasCancellable() const { return static_cast<bool>(m_cancellable); }
    // Stops the running work (if any) and clears the handle.
    void cancelWork();

    // The current run: a new number at every start; work of an older run is stale.
    int run() const { return m_run; }
    int beginRun();
    // Set when the user cancels the job; work running off the GUI thread reads it before it
    // stores anything. A new run gets a fresh flag.
    std::shared_ptr<const std::atomic<bool>> cancellationFlag() const { return m_cancelled; }
    void markCancelled() { m_cancelled->store(true); }

signals:
    void statusChanged();

private:
    JobStatus m_status;
    std::function<void()> m_cancellable;
    int m_run = 0;
    std::shared_ptr<std::atomic<bool>> m_cancelled;
    quint64 m_startSequence = 0;
    std::optional<quint64> m_completionSequence;
};

using QueuedJobPtr = std::shared_ptr<QueuedJob>;

} // namespace zelvora
