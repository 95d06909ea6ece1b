// Transcription view model: following status updates and queue jobs, completion, errors, queue sync and cancel.
#include "workflow/TranscriptionViewModel.h"

#include "workflow/TranscriptionViewModelDetail.h"

#include "app/AlertPresenter.h"
#include "transcription/TranscriptionError.h"

namespace zelvora {

using detail::isUnfinishedTranscription;
using detail::queueHoldsTranscription;
using detail::toGui;
using detail::toTranscriptLines;
using detail::unfinishedTranscription;
using detail::vmLog;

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
        AlertSpec alert = detail::transcriptionErrorAlert(message);
        QStringList pieces = message.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        if (pieces.size() >= 2) {
            alert.messageText = pieces[0];
            alert.informativeText = pieces[1];
        }
        alert.buttons = {QStringLiteral("OK")};
        // A key the keyring did not give is there once it is unlocked: that failure is tried again.
        const bool keyUnreadable = message.startsWith(TranscriptionError::apiKeyUnreadable().userMessage());
        const bool retryable = keyUnreadable
                               || (!message.contains(QStringLiteral("API key")) && !message.contains(QStringLiteral("Permission denied"))
                                   && !message.contains(QStringLiteral("silent")));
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
    const QList<QueuedJobPtr> jobs = queue().allJobs();
    // The track's latest completed transcription: a failure (a cancel too) whose run began before
    // it is out of date, and its Try Again would replace the newer transcript.
    std::optional<quint64> lastCompletion;
    for (const QueuedJobPtr& job : jobs) {
        const bool transcription = job->type == JobType::transcription || job->type == JobType::localTranscription;
        if (transcription && job->projectID == m_projectID && job->trackID == m_audioTrack && job->status().isCompleted()
            && job->completionSequence() && (!lastCompletion || *job->completionSequence() > *lastCompletion))
            lastCompletion = job->completionSequence();
    }
    for (const QueuedJobPtr& job : jobs) {
        if (job->projectID == m_projectID && job->trackID == m_audioTrack && job->status().isFailed()) {
            if (lastCompletion && job->startSequence() < *lastCompletion)
                continue;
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

} // namespace zelvora
