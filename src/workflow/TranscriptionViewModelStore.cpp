// Transcription view model: loading, checking and refreshing the stored transcript, track changes and export.
#include "workflow/TranscriptionViewModel.h"

#include "workflow/TranscriptionViewModelDetail.h"

#include "app/AlertPresenter.h"

#include <QFileInfo>
#include <QSaveFile>

namespace zelvora {

using detail::toTranscriptLines;
using detail::vmLog;

// ---------------------------------------------------------------------------------------------
// Loading

void TranscriptionViewModel::loadTranscript()
{
    // The load is skipped only when the same project and track were loaded last and lines are on
    // show; an empty line list always reloads.
    if (m_lastLoadedProject == m_projectID && m_lastLoadedTrack == m_audioTrack && !m_transcriptLines.isEmpty()) {
        logLine(QStringLiteral("🔄 [TRANSCRIPT] Skipping redundant load for already displayed transcript: %1, track %2")
                    .arg(m_projectID)
                    .arg(m_audioTrack));
        // The shown lines are this track's: nothing is loading any more.
        if (m_isLoadingTranscript) {
            m_isLoadingTranscript = false;
            sendChange();
        }
        return;
    }
    vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loading transcript data for project ") + m_projectID);
    m_isLoadingTranscript = true;
    // Answer keeps existence apart from content, so the GUI side can tell "no transcript" from
    // "failed to format it".
    struct Answer {
        bool exists = false;
        std::optional<DisplayLines> lines;
    };
    // The dependencies and identifiers are copied, so the worker lambda never reads the model; the
    // result is recorded against these captured values, not against whatever track is current when
    // it lands.
    auto exists = m_deps.transcriptExists;
    auto fetch = m_deps.getFormattedTranscript;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<Answer>(
        [exists, fetch, projectID, track] {
            Answer answer;
            // A missing existence dependency counts as no transcript, and a missing fetch
            // dependency counts as a failed load.
            answer.exists = exists && exists(projectID, track);
            if (answer.exists) {
                vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loading transcript from service"));
                answer.lines = fetch ? fetch(projectID, track) : std::nullopt;
            }
            return answer;
        },
        [this, projectID, track](Answer answer) {
            // Both outcomes clear the lines and hasTranscript, but the last-loaded markers stay,
            // so a later successful load is not skipped because of them.
            if (!answer.exists || !answer.lines) {
                vmLog(QStringLiteral("TRANSCRIPT"), answer.exists ? QStringLiteral("Failed to load formatted transcript")
                                                                   : QStringLiteral("No transcript data to load"));
                m_hasTranscript = false;
                m_transcriptLines.clear();
                m_isLoadingTranscript = false;
                sendChange();
                return;
            }
            m_transcriptLines = toTranscriptLines(*answer.lines);
            m_hasTranscript = true;
            // Lines in the store mean the job is over, so the in-progress flag ends here.
            m_transcriptionInProgress = false;
            m_isLoadingTranscript = false;
            m_status = Status::completed(projectID, track);
            // These markers are what lets the redundant-load check at the top skip the next call.
            m_lastLoadedProject = projectID;
            m_lastLoadedTrack = track;
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Loaded %1 transcript lines").arg(m_transcriptLines.size()));
            sendChange();
        },
        [this] {
            // This load was for the track before; the new track's own check decides what shows.
            m_isLoadingTranscript = false;
            sendChange();
        });
}

void TranscriptionViewModel::forceRefresh()
{
    vmLog(QStringLiteral("REFRESH"), QStringLiteral("Forcing UI refresh for project ") + m_projectID);
    // Re-entry is refused while the flag is set; the flag is cleared only forceRefreshGuard after
    // a refresh ends, so calls inside that window do nothing.
    if (m_isForceRefreshing)
        return;
    m_isForceRefreshing = true;
    m_isLoadingTranscript = true;
    sendChange();
    auto resetCache = m_deps.resetTranscriptCache;
    auto exists = m_deps.transcriptExists;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    auto endGuard = [this] {
        QPointer<TranscriptionViewModel> self(this);
        // The delayed clear goes through a QPointer, so it is skipped if the model is gone by
        // then.
        later(forceRefreshGuard, [self] {
            if (self)
                self->m_isForceRefreshing = false;
        });
    };
    inBackground<bool>(
        [resetCache, exists, projectID, track] {
            // The cache is reset before asking, so existence is answered from the store and not
            // from an earlier answer.
            if (resetCache)
                resetCache(projectID, track);
            const bool found = exists && exists(projectID, track);
            vmLog(QStringLiteral("REFRESH"), QStringLiteral("Transcript exists: ") + (found ? QStringLiteral("true") : QStringLiteral("false")));
            return found;
        },
        [this, projectID, track, endGuard](bool found) {
            if (found && !m_hasTranscript)
                vmLog(QStringLiteral("REFRESH"), QStringLiteral("Found completed transcript that wasn't reflected in UI state, updating"));
            m_hasTranscript = found;
            m_transcriptionInProgress = false;
            // A load stopped by its guard (the lines are shown) leaves nothing loading.
            m_isLoadingTranscript = false;
            if (found) {
                m_status = Status::completed(projectID, track);
                // loadTranscript sets the loading flag again; its own skip path or its result
                // clears it.
                loadTranscript();
            } else {
                m_status = Status::idle();
            }
            sendChange();
            endGuard();
        },
        [this, endGuard] {
            m_isLoadingTranscript = false;
            sendChange();
            endGuard();
        });
}

void TranscriptionViewModel::updateTrack(int track)
{
    // The same track is a no-op, so no generation bump, no status change and no checks run.
    if (track == m_audioTrack)
        return;
    vmLog(QStringLiteral("TRACK"), QStringLiteral("Updating track index from %1 to %2").arg(m_audioTrack).arg(track));
    m_audioTrack = track;
    // Work started for the previous track is dropped when it comes back.
    ++m_trackGeneration;
    // A job started for the previous track goes on for that track: a cancel in this pane is for
    // the track it now shows.
    m_queuedJobID.reset();
    // Until the store answers for the new track, nothing says it has a transcript; the previous
    // track's lines stay (unshown) until a load replaces them.
    m_hasTranscript = false;
    m_status = Status::idle();
    // Both checks run on workers and answer later; until then the pane shows idle with the loading
    // flag set by checkForExistingTranscript.
    checkForExistingTranscript();
    checkAudioExtraction();
    // The status stream follows the new track.
    subscribeToStatusUpdates();
    sendChange();
}

void TranscriptionViewModel::checkForExistingTranscript()
{
    vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Checking for existing transcript for project ") + m_projectID);
    // The store answers on a worker; meanwhile the pane shows that the transcript is loading.
    m_isLoadingTranscript = true;
    sendChange();
    auto exists = m_deps.transcriptExists;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    // With no existence dependency, the answer is "not found".
    inBackground<bool>([exists, projectID, track] { return exists && exists(projectID, track); }, [this](bool found) {
        if (found) {
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Transcript found, loading data"));
            m_hasTranscript = true;
            m_status = Status::completed(m_projectID, m_audioTrack);
            sendChange();
            // The loading flag stays set here, and loadTranscript clears it once the lines arrive
            // or fail.
            loadTranscript();
            return;
        }
        vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("No transcript found"));
        m_isLoadingTranscript = false;
        // A job still queued for this track keeps the pane in the transcribing state even though
        // no transcript is stored yet.
        if (hasQueuedTranscriptionJob()) {
            vmLog(QStringLiteral("TRANSCRIPT"), QStringLiteral("Active job found in queue - preserving transcription in progress state"));
            m_transcriptionInProgress = true;
            m_hasTranscript = false;
            m_status = Status::transcribing(QStringLiteral("Transcribing audio..."));
        } else {
            m_hasTranscript = false;
            m_transcriptionInProgress = false;
            m_status = Status::idle();
        }
        sendChange();
    });
}

void TranscriptionViewModel::checkAudioExtraction()
{
    vmLog(QStringLiteral("CHECK"), QStringLiteral("Checking audio extraction status for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
    auto extracted = m_deps.isAudioExtracted;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<bool>([extracted, projectID, track] { return extracted && extracted(projectID, track); }, [this](bool found) {
        vmLog(QStringLiteral("CHECK"), QStringLiteral("Audio extracted: ") + (found ? QStringLiteral("true") : QStringLiteral("false")));
        // A change is sent only when the answer differs from the current flag.
        if (found == m_isAudioExtracted)
            return;
        m_isAudioExtracted = found;
        sendChange();
    });
}

void TranscriptionViewModel::refreshTranscript()
{
    m_isLoadingTranscript = true;
    sendChange();
    // Each call takes a new generation, so of several calls within refreshDebounce, only the last
    // one's timer proceeds; calls taking generations 1 and then 2 leave the first timer returning
    // early.
    const quint64 generation = ++m_refreshGeneration;
    later(refreshDebounce, [this, generation] {
        if (generation != m_refreshGeneration)
            return; // a later request replaced this one
        logLine(QStringLiteral("🔄 [TRANSCRIPT] Refreshing transcript for project %1, track %2").arg(m_projectID).arg(m_audioTrack));
        // The last-loaded markers are cleared, so the load that follows cannot take the
        // redundant-load skip.
        m_lastLoadedProject.reset();
        m_lastLoadedTrack.reset();
        const QString projectID = m_projectID;
        const int track = m_audioTrack;
        auto invalidateExistence = m_deps.invalidateExistenceCache;
        auto invalidateFormatting = m_deps.invalidateFormattingCache;
        auto forgetAnswer = m_deps.forgetTranscriptAnswer;
        inBackground<bool>(
            [invalidateExistence, invalidateFormatting, forgetAnswer, projectID, track] {
                // All three caches for this project and track are cleared on a worker before
                // loadTranscript runs on the GUI thread, so the reload reads the store afresh.
                if (invalidateExistence)
                    invalidateExistence(projectID, track);
                if (forgetAnswer)
                    forgetAnswer(projectID, track);
                if (invalidateFormatting)
                    invalidateFormatting(projectID, track);
                return true;
            },
            [this](bool) { loadTranscript(); });
    });
}

void TranscriptionViewModel::updateUIWithDebounce()
{
    const double now = m_clock->monotonicSeconds();
    // With an interval of 0.5 and a last update at 10.0, a call at 10.2 schedules one update for
    // later, further calls return while it is pending, and a call at 10.5 or after sends at once
    // and bumps the generation, so the pending timer does nothing.
    if (now - m_lastUIUpdateTime >= minUpdateInterval) {
        ++m_delayedUpdateGeneration; // an immediate update replaces a delayed one
        logLine(QStringLiteral("🔄 [DEBOUNCE] Executing immediate UI update for project ") + m_projectID);
        m_lastUIUpdateTime = now;
        m_pendingUIUpdate = false;
        sendChange();
        return;
    }
    if (m_pendingUIUpdate)
        return;
    m_pendingUIUpdate = true;
    const quint64 generation = ++m_delayedUpdateGeneration;
    later(minUpdateInterval, [this, generation] {
        if (generation != m_delayedUpdateGeneration)
            return;
        logLine(QStringLiteral("🔄 [DEBOUNCE] Executing delayed UI update for project ") + m_projectID);
        m_lastUIUpdateTime = m_clock->monotonicSeconds();
        m_pendingUIUpdate = false;
        sendChange();
    });
}

// ---------------------------------------------------------------------------------------------
// Export

void TranscriptionViewModel::exportTranscript()
{
    // Without a transcript, export does nothing and shows no message.
    if (!m_hasTranscript)
        return;
    // The text is built from the whole stored transcript and written on a worker; the save panel
    // and the outcome are the GUI thread's.
    auto content = m_deps.formattedTranscriptContent;
    const QString projectID = m_projectID;
    const int track = m_audioTrack;
    inBackground<std::optional<QString>>(
        [content, projectID, track] { return content ? content(projectID, track) : std::nullopt; },
        [this](std::optional<QString> text) {
            if (!text) {
                showErrorAlert(QStringLiteral("Failed to generate transcript content for export"));
                return;
            }
            // The suggested name is "<projectID>_transcript.txt"; a cancelled or empty choice ends
            // the export silently.
            const std::optional<QString> path =
                m_deps.chooseExportFile ? m_deps.chooseExportFile(m_projectID + QStringLiteral("_transcript.txt")) : std::nullopt;
            if (!path || path->isEmpty())
                return;
            const QString target = *path;
            const QByteArray bytes = text->toUtf8();
            inBackground<QString>(
                [target, bytes] {
                    // QSaveFile writes to a temporary file and replaces the target only on commit,
                    // so a failed or short write leaves any existing file unchanged and counts as
                    // an error.
                    QSaveFile file(target);
                    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
                        return QString();
                    // An empty string means success to reportExport, so a failure with no error
                    // text is given a non-empty message.
                    return file.errorString().isEmpty() ? QStringLiteral("Unknown error") : file.errorString();
                },
                [this, target](QString error) { reportExport(target, error); });
        });
}

void TranscriptionViewModel::reportExport(const QString& path, const QString& error)
{
    // The outcome is always logged, even when no alert presenter is set.
    if (error.isEmpty())
        log(LogKind::Success, QStringLiteral("Transcript exported successfully to ") + path);
    else
        log(LogKind::Failure, QStringLiteral("Failed to export transcript: ") + error);
    if (!m_deps.alerts)
        return;
    if (error.isEmpty()) {
        AlertSpec alert;
        alert.messageText = QStringLiteral("Transcript Exported");
        alert.informativeText = QStringLiteral("Transcript was successfully exported to ") + QFileInfo(path).fileName();
        alert.buttons = {QStringLiteral("OK"), QStringLiteral("Show in Folder")};
        // runModal returns the pressed button's index, and index 1 is "Show in Folder", which
        // reveals the file if a revealFile dependency exists.
        if (m_deps.alerts->runModal(alert) == 1 && m_deps.revealFile)
            m_deps.revealFile(path);
    } else {
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("Export Failed");
        alert.informativeText = QStringLiteral("Could not export transcript: ") + error;
        m_deps.alerts->runModal(alert);
    }
}

} // namespace zelvora
