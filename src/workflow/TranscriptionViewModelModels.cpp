// Transcription view model: method availability, model checks and downloads, the cloud key and starting a transcription.
#include "workflow/TranscriptionViewModel.h"

#include "workflow/TranscriptionViewModelDetail.h"

#include "app/AlertPresenter.h"
#include "transcription/WhisperBridgeAdapter.h"

namespace zelvora {

using detail::queueHoldsTranscription;
using detail::toGui;
using detail::vmLog;

namespace {

// Enters the cloud transcription a typed key was saved for, when the pane that asked no longer
// shows that track (or is gone): the user asked for that track, so the job runs for it and its
// transcript is stored there. One the queue already holds for the track is not doubled.
void startCloudJobAskedFor(QueueService& queue, const QString& projectID, int track, const QString& projectName)
{
    if (queueHoldsTranscription(queue, projectID, track)) {
        vmLog(QStringLiteral("API KEY"), QStringLiteral("A transcription of project %1, track %2 is already queued").arg(projectID).arg(track));
        return;
    }
    vmLog(QStringLiteral("API KEY"), QStringLiteral("Starting the cloud transcription asked for on project %1, track %2, "
                                                    "which the transcript pane no longer shows")
                                         .arg(projectID)
                                         .arg(track));
    queue.addTranscriptionJob(projectID, track, projectName, TranscriptionOption::cloud);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Starting a transcription

QString TranscriptionViewModel::modelNameFor(TranscriptionOption option, DeviceCapabilityDetector::PerformanceTier tier)
{
    using Tier = DeviceCapabilityDetector::PerformanceTier;
    if (option == TranscriptionOption::fastLocal)
        return tier == Tier::high ? QStringLiteral("whisper-small") : QStringLiteral("whisper-tiny");
    if (option == TranscriptionOption::accurateLocal) {
        switch (tier) {
        case Tier::low:
            return QStringLiteral("whisper-small");
        case Tier::medium:
            return QStringLiteral("whisper-medium");
        case Tier::high:
            return QStringLiteral("whisper-large-v3");
        }
    }
    return {};
}

void TranscriptionViewModel::checkTranscriptionAvailability()
{
    bool anyModel = false;
    if (m_deps.isModelDownloaded) {
        for (const char* name : {"whisper-tiny", "whisper-small", "whisper-medium", "whisper-large-v3"})
            anyModel = anyModel || m_deps.isModelDownloaded(QString::fromLatin1(name));
    }
    m_localModelsAvailable = anyModel;
    m_cloudApiKeyConfigured = m_deps.hasCloudKey && m_deps.hasCloudKey();
    vmLog(QStringLiteral("AVAILABILITY"), QStringLiteral("Local models available: %1, cloud key configured: %2")
                                              .arg(m_localModelsAvailable ? QStringLiteral("true") : QStringLiteral("false"),
                                                   m_cloudApiKeyConfigured ? QStringLiteral("true") : QStringLiteral("false")));
    sendChange();
}

QString TranscriptionViewModel::projectNameFor() const
{
    return m_deps.projectName ? m_deps.projectName(m_projectID) : m_projectID;
}

void TranscriptionViewModel::startTranscription()
{
    if (m_transcriptionInProgress) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Transcription already in progress, ignoring request"));
        return;
    }
    // A reset (a track change broadcasts one) may have cleared the flag while the queue still runs
    // this track's job: the pane shows that job again and no second one starts.
    if (hasQueuedTranscriptionJob()) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Transcription already in progress, ignoring request"));
        setInProgress(true);
        return;
    }
    if (m_isSavingCloudKey) {
        vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("API key still being saved, ignoring request"));
        return;
    }
    vmLog(QStringLiteral("VIEW MODEL"), QStringLiteral("Starting transcription for project %1, track %2 with %3")
                                            .arg(m_projectID)
                                            .arg(m_audioTrack)
                                            .arg(m_selectedOption.displayName()));
    if (m_selectedOption == TranscriptionOption::cloud) {
        if (!(m_deps.hasCloudKey && m_deps.hasCloudKey())) {
            promptForAPIKey();
            return;
        }
    } else if (!m_localModelsAvailable) {
        m_showModelDownloadView = true;
        sendChange();
        return;
    }
    const QueuedJobPtr job = queue().addTranscriptionJob(m_projectID, m_audioTrack, projectNameFor(), m_selectedOption);
    if (!job)
        return;
    m_queuedJobID = job->id;
    m_handedOverJob = job;
    // A new job is followed from its start: an earlier job's handled completion must not hide it.
    m_isCompletionHandled = false;
    m_transcriptionInProgress = true;
    m_followedJobs.insert(job->id);
    sendChange();
}

void TranscriptionViewModel::promptForAPIKey()
{
    // The key is asked for the track shown now; the start it leads to is for that track.
    const int track = m_audioTrack;
    post([this, track] {
        if (!m_deps.alerts)
            return;
        AlertSpec alert;
        alert.style = AlertSpec::Style::warning;
        alert.messageText = QStringLiteral("API Key Required");
        alert.informativeText = QStringLiteral("An AssemblyAI API key is required for transcription. Would you like to enter one now?");
        alert.buttons = {QStringLiteral("Enter API Key"), QStringLiteral("Cancel")};
        if (m_deps.alerts->runModal(alert) == 0)
            askForCloudKey(track);
    });
}

void TranscriptionViewModel::showAPIKeyInput()
{
    askForCloudKey(m_audioTrack);
}

void TranscriptionViewModel::askForCloudKey(int track)
{
    post([this, track] {
        // The entry is masked and the key goes straight to the keyring; no copy is kept here.
        const std::optional<QString> key = m_deps.askForCloudKey ? m_deps.askForCloudKey() : std::nullopt;
        if (!key || key->isEmpty())
            return;
        // The keyring may wait behind an unlock prompt: the key is stored on a worker, and the
        // save shows as under way until the transcription has started.
        m_isSavingCloudKey = true;
        sendChange();
        // The start that follows the save is for this project and track, whatever the pane shows
        // by then; it reaches the queue even when the pane is gone.
        QPointer<TranscriptionViewModel> self(this);
        QPointer<QueueService> jobs(&queue());
        const QString projectID = m_projectID;
        const QString projectName = projectNameFor();
        auto store = [self, jobs, projectID, projectName, track, storeKey = m_deps.storeCloudKey, typed = *key] {
            const bool stored = storeKey && storeKey(typed);
            toGui([self, jobs, projectID, projectName, track, stored] {
                if (!self) {
                    if (stored && jobs)
                        startCloudJobAskedFor(*jobs, projectID, track, projectName);
                    return;
                }
                if (stored) {
                    vmLog(QStringLiteral("API KEY"), QStringLiteral("AssemblyAI API key saved"));
                    self->later(0.5, [self, jobs, projectID, projectName, track] {
                        if (!self)
                            return;
                        self->m_isSavingCloudKey = false;
                        if (track == self->m_audioTrack)
                            self->startTranscription();
                        else if (jobs)
                            startCloudJobAskedFor(*jobs, projectID, track, projectName);
                        self->sendChange();
                    });
                } else {
                    self->m_isSavingCloudKey = false;
                    self->sendChange();
                    self->showErrorAlert(QStringLiteral("Failed to save API key. Please try again."));
                }
            });
        };
        runWork(std::move(store));
    });
}

void TranscriptionViewModel::handleModelDownloadRequired(const Notification& notification)
{
    const QVariant name = notification.userInfo.value(QStringLiteral("modelName"));
    if (name.typeId() != QMetaType::QString)
        return;
    const QString modelName = name.toString();
    QPointer<TranscriptionViewModel> self(this);
    toGui([self, modelName] {
        if (!self)
            return;
        self->m_requiredModelName = modelName;
        self->m_modelDownloadRequired = true;
        self->m_showModelDownloadSheet = true;
        self->sendChange();
    });
}

void TranscriptionViewModel::handleModelDownloaded(const QString& modelName)
{
    vmLog(QStringLiteral("MODEL"), QStringLiteral("Model downloaded: ") + modelName);
    m_localModelsAvailable = true;
    m_showModelDownloadView = false;
    sendChange();
    post([this] {
        // Asked only while the user is at one of the application's windows.
        if (!m_deps.alerts || (m_deps.hasKeyWindow && !m_deps.hasKeyWindow()))
            return;
        AlertSpec alert;
        alert.messageText = QStringLiteral("Model Downloaded Successfully");
        alert.informativeText = QStringLiteral("Would you like to start transcription now?");
        alert.buttons = {QStringLiteral("Start Transcription"), QStringLiteral("Later")};
        if (m_deps.alerts->runModal(alert) == 0)
            startTranscription();
    });
}

void TranscriptionViewModel::handleModelDownloadCompleted()
{
    m_modelDownloadRequired = false;
    m_showModelDownloadSheet = false;
    sendChange();
    startWithModelCheck(m_selectedOption);
}

void TranscriptionViewModel::handleModelDownloadCancelled()
{
    m_modelDownloadRequired = false;
    m_showModelDownloadSheet = false;
    m_transcriptionError = QStringLiteral("Transcription cancelled because required model was not downloaded.");
    m_showError = true;
    sendChange();
}

void TranscriptionViewModel::startWithModelCheck(TranscriptionOption option)
{
    if (option == TranscriptionOption::cloud) {
        if (!(m_deps.hasCloudKey && m_deps.hasCloudKey())) {
            promptForAPIKey();
            return;
        }
        m_selectedOption = TranscriptionOption::cloud;
        startTranscription();
        return;
    }
    const DeviceCapabilityDetector::PerformanceTier tier =
        m_deps.performanceTier ? m_deps.performanceTier() : DeviceCapabilityDetector::PerformanceTier::low;
    const QString modelName = modelNameFor(option, tier);
    if (!(m_deps.isModelDownloaded && m_deps.isModelDownloaded(modelName))) {
        m_requiredModelName = modelName;
        m_modelDownloadRequired = true;
        m_showModelDownloadSheet = true;
        sendChange();
        return;
    }
    if (m_modelCheckRunning)
        return;
    // The engine's test start blocks for up to 15 s: it runs on a worker, its outcome comes back here.
    m_modelCheckRunning = true;
    QPointer<TranscriptionViewModel> self(this);
    auto test = m_deps.testInitialization;
    auto hasEngine = m_deps.hasSpeechEngine;
    auto work = [self, test, hasEngine, modelName, option] {
        // A missing engine is told as such, not as a model that fails to start.
        const bool engineFound = !hasEngine || hasEngine();
        const bool ready = engineFound && test && test(modelName);
        toGui([self, ready, engineFound, option] {
            if (!self)
                return;
            self->m_modelCheckRunning = false;
            if (!ready) {
                self->m_transcriptionError = engineFound ? QStringLiteral("Failed to initialize transcription model")
                                                         : WhisperBridgeAdapter::engineNotFoundMessage();
                self->m_showError = true;
                self->sendChange();
                return;
            }
            self->queueTranscriptionJob(option);
        });
    };
    runWork(std::move(work));
}

void TranscriptionViewModel::queueTranscriptionJob(TranscriptionOption option)
{
    if (m_projectID.isEmpty() || m_audioTrack < 0) {
        m_transcriptionError = QStringLiteral("Invalid project or audio track");
        m_showError = true;
        sendChange();
        return;
    }
    m_handedOverJob = queue().addTranscriptionJob(m_projectID, m_audioTrack, projectNameFor(), option);
    m_isCompletionHandled = false;
    setInProgress(true);
}

} // namespace zelvora
