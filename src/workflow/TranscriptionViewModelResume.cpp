// Transcription view model: global resets, resuming interrupted cloud jobs and their status checks.
#include "workflow/TranscriptionViewModel.h"

#include "workflow/TranscriptionViewModelDetail.h"

#include "platform/SettingsStore.h"
#include "transcription/AssemblyAIService.h"

namespace zelvora {

using detail::kResetAll;
using detail::registry;
using detail::toGui;
using detail::vmLog;

namespace {

// Every message from the forced status-check path gets a fixed tag in front, so those lines stand
// apart from the regular view-model log.
void forceLog(const QString& message)
{
    logLine(QStringLiteral("🔄 [FORCE] ") + message);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Resets

void TranscriptionViewModel::handleGlobalReset(const Notification& notification)
{
    vmLog(QStringLiteral("RESET"), QStringLiteral("Global reset for project ") + m_projectID);
    // The notification may carry a "preserveJobs" string list; when it names this model's active
    // job key, the job is resumed through partialReset instead of being wiped, and any other value
    // or a missing key leads to a full reset.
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
    // Only the model whose project was the previous one reacts; a missing key, a non-string value
    // or another project's ID leaves this model untouched.
    const QVariant previous = notification.userInfo.value(QStringLiteral("previousProjectID"));
    if (previous.typeId() != QMetaType::QString || previous.toString() != m_projectID)
        return;
    vmLog(QStringLiteral("RESET"), QStringLiteral("Project changed away from ") + m_projectID);
    forceResetAllState();
}

void TranscriptionViewModel::forceResetAllState()
{
    // Unlike resetState, this also clears m_isCompletionHandled and then checks once more after a
    // 0.2 delay, clearing the in-progress flag again through setInProgress if something set it in
    // between.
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
    // A lighter reset: the completion-handled flag is kept and no follow-up check is scheduled.
    vmLog(QStringLiteral("STATE RESET"), QStringLiteral("Resetting state for project ") + m_projectID);
    m_transcriptionInProgress = false;
    m_status = Status::idle();
    sendChange();
}

void TranscriptionViewModel::resetAllInstances(const QStringList& preserveKeys)
{
    // The loop walks a snapshot, so the registry can change while models reset; the check below
    // re-reads the live registry for each model.
    const QList<TranscriptionViewModel*> instances = registry();
    vmLog(QStringLiteral("RESET"), QStringLiteral("Resetting %1 transcription view models").arg(instances.size()));
    for (TranscriptionViewModel* model : instances) {
        if (!registry().contains(model))
            continue; // released by an earlier reset's effects
        // Each model is matched by its own active job key, so only the listed jobs keep running
        // and every other model gets a full reset.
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
    // Only posts kResetAll; no model's state is changed by this call itself.
    notifications.post(kResetAll);
}

// ---------------------------------------------------------------------------------------------
// Interrupted cloud jobs

void TranscriptionViewModel::partialReset()
{
    // A non-empty stored job ID under this model's key means a cloud job was left running; the
    // pane shows it as resuming at once, and resumeTranscription asks the service for its status.
    // With no ID, everything is reset.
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
    // The stored ID is read again here, so a missing or empty record ends the resume quietly
    // without touching state.
    if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) {
        vmLog(QStringLiteral("RESUME"), QStringLiteral("No active transcription ID found to resume"));
        return;
    }
    const QString transcriptID = stored.toString();
    vmLog(QStringLiteral("RESUME"), QStringLiteral("Checking status of transcript ") + transcriptID);
    // The answer arrives later on the GUI thread and goes to handleResumedJobStatus.
    checkTranscriptStatus(transcriptID, &TranscriptionViewModel::handleResumedJobStatus);
}

void TranscriptionViewModel::resumeInterruptedCloudJob()
{
    // Without a resumePolling dependency, earlier jobs are not picked up.
    if (!m_deps.resumePolling)
        return;
    // Every track of the project: the view opens on one track, the job may be of another.
    const QString prefix = QStringLiteral("active_transcription_") + m_projectID + QLatin1Char('_');
    for (const QString& key : settings().keys()) {
        if (!key.startsWith(prefix))
            continue;
        bool isTrack = false;
        // The key suffix must be a whole number: with project "P", the key
        // "active_transcription_P_2" gives track 2, while a suffix such as "2x" fails toInt and
        // the key is skipped, as is any value that isValidTranscriptId rejects.
        const int track = key.mid(prefix.size()).toInt(&isTrack);
        const QVariant stored = settings().value(key);
        if (!isTrack || stored.typeId() != QMetaType::QString || !AssemblyAIService::isValidTranscriptId(stored.toString()))
            continue;
        const QString transcriptID = stored.toString();
        vmLog(QStringLiteral("RESUME"), QStringLiteral("Picking up transcript %1 of track %2 from an earlier run").arg(transcriptID).arg(track));
        // Only the track this pane shows changes its status here; jobs of other tracks are polled
        // without touching this model's state.
        if (track == m_audioTrack) {
            m_transcriptionInProgress = true;
            m_status = Status::transcribing(QStringLiteral("Transcribing audio (status: resuming)..."));
            sendChange();
        }
        // The service polls it (not twice, when a job of that track already runs here) and
        // publishes its statuses on the track's stream, which the track's view model follows.
        m_deps.resumePolling(transcriptID, m_projectID, track);
    }
}

void TranscriptionViewModel::checkTranscriptStatus(const QString& transcriptID, StatusHandler handler)
{
    if (!m_deps.checkTranscriptStatus)
        return;
    // The QPointer drops a reply that arrives after this model is gone; toGui moves the call onto
    // the GUI thread, and handler is a member function called on the surviving model.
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
        // The pane goes back to idle whether or not the record was removed.
        forceResetAllState();
        return;
    }
    const QJsonValue statusValue = result.reply->value(QStringLiteral("status"));
    if (!statusValue.isString()) {
        vmLog(QStringLiteral("RESUME"), QStringLiteral("No status found in response"));
        // A reply without a string status is treated as final, and the record is removed.
        settings().remove(activeJobKey());
        forceResetAllState();
        return;
    }
    const QString status = statusValue.toString();
    vmLog(QStringLiteral("RESUME"), QStringLiteral("Transcript %1 reports status %2").arg(transcriptID, status));
    if (status == QLatin1String("completed")) {
        // On completion, processing is handed to the dependency with this pane's current track,
        // and the in-progress flag stays set until that processing updates the model.
        setStatus(Status::transcribing(QStringLiteral("Processing completed transcript...")));
        if (m_deps.processCompletedTranscription)
            m_deps.processCompletedTranscription(transcriptID, m_projectID, m_audioTrack);
    } else if (status == QLatin1String("error")) {
        // An error status removes the record, so a later resume does not ask about this job again.
        settings().remove(activeJobKey());
        m_status = Status::failed(QStringLiteral("Error in transcription"));
        m_transcriptionInProgress = false;
        sendChange();
    } else {
        // Any other status, such as a queue or processing state, is shown in its own words, and
        // polling resumes for this pane's track.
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
        // With no stored ID, only a stale in-progress flag is cleared; an idle pane is left as it
        // is.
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
    // Unlike the resume path, a failed request shows a failed status and keeps the stored record.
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
        // After handing off the completed transcript, a refresh one unit later reloads the store,
        // so the pane shows the processed lines.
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
    // The start time is stored per job as a QDateTime; a missing value or one of another type
    // counts as not long-running.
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
    // Elapsed whole seconds are clamped at zero for a start time in the future; for example, 125
    // seconds gives "02:05", and minutes are not capped, so 3700 seconds gives "61:40".
    const qint64 seconds = std::max<qint64>(0, start.toDateTime().msecsTo(m_clock->now()) / 1000);
    return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace zelvora
