// Transcription view model: private helpers shared by the files that implement the view model.
#pragma once

#include "workflow/TranscriptionViewModel.h"

#include "app/AlertPresenter.h"
#include "platform/Log.h"
#include "queue/QueueService.h"

#include <QCoreApplication>
#include <QPointer>

namespace zelvora {

namespace detail {

inline const QString kResetAll = QStringLiteral("Zelvora.ResetAllTranscriptions");

inline QList<TranscriptionViewModel*>& registry()
{
    static QList<TranscriptionViewModel*> instances;
    return instances;
}

// The warning that a transcription failed, with `message` as its explanation.
inline AlertSpec transcriptionErrorAlert(const QString& message)
{
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Transcription Error");
    alert.informativeText = message;
    return alert;
}

inline void vmLog(const QString& tag, const QString& message)
{
    logLine(QStringLiteral("🔴 [") + tag + QStringLiteral("] ") + message);
}

inline QList<TranscriptLine> toTranscriptLines(const DisplayLines& lines)
{
    QList<TranscriptLine> result;
    result.reserve(lines.size());
    for (const DisplayLine& line : lines)
        result.append(TranscriptLine(line.text, line.timestamp));
    return result;
}

// Runs work on the GUI thread on a later turn, from any thread.
inline void toGui(std::function<void()> work)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

// A transcription of a project's track, cloud or on-device, that the queue has not finished:
// waiting to start or running. Key-moments jobs are not transcriptions.
inline bool isUnfinishedTranscription(const QueuedJob& job, const QString& projectID, int track)
{
    return job.type != JobType::keyMoments && job.projectID == projectID && job.trackID == track && job.status().isActive();
}

inline QueuedJobPtr unfinishedTranscription(const QueueService& queue, const QString& projectID, int track)
{
    for (const QList<QueuedJobPtr>& jobs : {queue.allJobs(), queue.activeJobs()}) {
        for (const QueuedJobPtr& job : jobs) {
            if (isUnfinishedTranscription(*job, projectID, track))
                return job;
        }
    }
    return nullptr;
}

inline bool queueHoldsTranscription(const QueueService& queue, const QString& projectID, int track)
{
    return unfinishedTranscription(queue, projectID, track) != nullptr;
}

} // namespace detail

template <typename Result>
void TranscriptionViewModel::inBackground(std::function<Result()> work, std::function<void(Result)> apply,
                                          std::function<void()> dropped)
{
    QPointer<TranscriptionViewModel> self(this);
    const quint64 generation = m_trackGeneration;
    const int track = m_audioTrack;
    runWork([self, generation, track, work = std::move(work), apply = std::move(apply), dropped = std::move(dropped)] {
        Result result = work();
        detail::toGui([self, generation, track, result = std::move(result), apply, dropped] {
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

} // namespace zelvora
