/*
 * Forwards each engine call to a transcription, extraction, on-device or model service. It uses
 * the one given in the Services set when that pointer or hook is set, and the shared instance
 * otherwise, choosing again on every call. Most methods are one-line forwards. Status
 * subscriptions adapt the service's update record to the queue's three-argument handler, and
 * saving a transcript turns the status the service publishes into an optional error text.
 */
#include "queue/TranscriptionEngineAdapter.h"

#include "projects/ProjectDirectoryManager.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"

namespace zelvora {

TranscriptionEngineAdapter::TranscriptionEngineAdapter()
    : TranscriptionEngineAdapter(Services{})
{
}

TranscriptionEngineAdapter::TranscriptionEngineAdapter(Services services)
    : m_services(std::move(services))
{
}

// Each accessor checks its pointer on every call, so a null member falls back to the shared
// service at use, not at construction.
TranscriptionService& TranscriptionEngineAdapter::transcription()
{
    return m_services.transcription ? *m_services.transcription : TranscriptionService::shared();
}

AudioExtractionService& TranscriptionEngineAdapter::extraction()
{
    return m_services.extraction ? *m_services.extraction : AudioExtractionService::shared();
}

WhisperService& TranscriptionEngineAdapter::whisper()
{
    return m_services.whisper ? *m_services.whisper : WhisperService::shared();
}

const WhisperModelSelector& TranscriptionEngineAdapter::models()
{
    return m_services.models ? *m_services.models : WhisperModelSelector::shared();
}

bool TranscriptionEngineAdapter::isTranscribing(const QString& projectID, int track)
{
    return transcription().isTranscribing(projectID, track);
}

TranscriptionStatusPublisher TranscriptionEngineAdapter::transcribeExtractedAudio(const QString& audioPath,
                                                                                 const QString& projectID, int track)
{
    return transcription().transcribeExtractedAudio(audioPath, projectID, track);
}

TranscriptionStatusPublisher TranscriptionEngineAdapter::startTranscription(const QString& videoPath,
                                                                           const QString& projectID, int track)
{
    return transcription().startTranscription(videoPath, projectID, track);
}

bool TranscriptionEngineAdapter::cancelTranscription(const QString& projectID, int track)
{
    return transcription().cancelTranscription(projectID, track);
}

TranscriptionEngine::Token TranscriptionEngineAdapter::subscribeTerminalStatuses(StatusHandler handler)
{
    // The handler is moved into the wrapper. The service's token is returned unchanged, and it is
    // what unsubscribeTerminalStatuses passes back.
    return transcription().subscribeStatusUpdates([handler = std::move(handler)](const TranscriptionService::StatusUpdate& update) {
        handler(update.projectID, update.track, update.status);
    });
}

void TranscriptionEngineAdapter::unsubscribeTerminalStatuses(Token token)
{
    transcription().unsubscribeStatusUpdates(token);
}

QString TranscriptionEngineAdapter::projectDirectory(const QString& projectID)
{
    if (m_services.projectDirectory)
        return m_services.projectDirectory(projectID);
    return ProjectDirectoryManager::shared().getProjectDirectory(projectID);
}

bool TranscriptionEngineAdapter::isAudioExtracted(const QString& projectID, int track)
{
    return extraction().isAudioExtracted(projectID, track);
}

QString TranscriptionEngineAdapter::extractedAudioURL(const QString& projectID, int track)
{
    return extraction().extractedAudioURL(projectID, track);
}

std::optional<QString> TranscriptionEngineAdapter::findExtractedAudioFile(const QString& projectID, int track)
{
    return extraction().findExtractedAudioFile(projectID, track);
}

AudioExtractionService::StreamPtr TranscriptionEngineAdapter::extractAudioIfNeeded(const QString& videoPath,
                                                                                   const QString& projectID, int track)
{
    return extraction().extractAudioIfNeeded(videoPath, projectID, track);
}

void TranscriptionEngineAdapter::verifyModelAvailability(TranscriptionOption option,
                                                         const std::function<void(bool, std::optional<QString>)>& completion)
{
    transcription().verifyModelAvailability(option, completion);
}

QString TranscriptionEngineAdapter::modelName(TranscriptionOption option)
{
    return models().selectModel(option);
}

bool TranscriptionEngineAdapter::isModelDownloaded(const QString& modelName)
{
    // A name the selector cannot map to a size gives false without asking the store, so an unknown
    // model name never counts as downloaded.
    const std::optional<WhisperModelSelector::ModelSize> size = WhisperModelSelector::modelSize(modelName);
    // The model store has no accessor of its own, so the same given-or-shared choice is made
    // inline here.
    const WhisperModelManager& store = m_services.modelStore ? *m_services.modelStore : WhisperModelManager::shared();
    return size && store.isModelDownloaded(*size);
}

bool TranscriptionEngineAdapter::initializeWhisper(const QString& modelName)
{
    return whisper().initialize(modelName);
}

WhisperBridgeAdapter::ProgressStreamPtr TranscriptionEngineAdapter::transcribeLocally(const QString& audioPath,
                                                                                     const QString& projectID, int track)
{
    return whisper().transcribe(audioPath, projectID, track);
}

std::optional<QString> TranscriptionEngineAdapter::saveTranscript(const Transcript& transcript)
{
    // The service tells how the save went only through the terminal status it publishes for the
    // track, on this thread, before it returns: listen for exactly that status.
    std::optional<TranscriptionService::TranscriptionStatus> outcome;
    TranscriptionService& service = transcription();
    // The listener keeps only the first status for this transcript's project and track. Updates
    // for other tracks, and later ones for the same track, are ignored.
    const auto token = service.subscribeStatusUpdates([&outcome, &transcript](const TranscriptionService::StatusUpdate& update) {
        if (!outcome && update.projectID == transcript.projectID && update.track == transcript.audioTrack)
            outcome = update.status;
    });
    service.saveTranscript(transcript);
    // Unsubscribing comes first because the listener captures outcome and transcript by reference,
    // and both are gone once this method returns.
    service.unsubscribeStatusUpdates(token);
    // With no status the result of the save is unknown, and that is reported as a failure, not as
    // success.
    if (!outcome)
        return QStringLiteral("Failed to save transcript: the transcription service did not report the save");
    // Completed means stored. An Error status gives its description, and any other kind gives its
    // error text as the reason.
    switch (outcome->kind()) {
    case TranscriptionService::TranscriptionStatus::Kind::Completed:
        return std::nullopt;
    case TranscriptionService::TranscriptionStatus::Kind::Error:
        return outcome->description();
    default:
        return outcome->errorText();
    }
}

} // namespace zelvora
