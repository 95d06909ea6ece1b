/*
 * Declares the adapter that meets the queue's engine interface with the real services. It holds
 * optional services and a directory hook that callers can give in place of the shared instances.
 */
#pragma once

#include "queue/TranscriptionEngine.h"

namespace zelvora {

class AudioExtractionService;
class TranscriptionService;
class WhisperModelManager;
class WhisperModelSelector;
class WhisperService;

// The job queue's view of the real engine: the shared transcription, extraction and on-device
// services, or the ones given.
class TranscriptionEngineAdapter final : public TranscriptionEngine {
public:
    // Every member is optional: a null pointer or empty hook makes the adapter use the shared
    // service for that part. The adapter never deletes what it is given, so given services must
    // outlive it.
    struct Services {
        TranscriptionService* transcription = nullptr;
        AudioExtractionService* extraction = nullptr;
        WhisperService* whisper = nullptr;
        const WhisperModelSelector* models = nullptr;
        // Read only by isModelDownloaded, to check whether a model's file is in the store.
        const WhisperModelManager* modelStore = nullptr;
        // The folder of a project from its id (the shared directory manager when empty).
        std::function<QString(const QString&)> projectDirectory;
    };

    // Null services are the shared ones, looked up at first use.
    TranscriptionEngineAdapter();
    // Takes the set by value and stores it as is; no pointer is checked or resolved here.
    explicit TranscriptionEngineAdapter(Services services);

    bool isTranscribing(const QString& projectID, int track) override;
    TranscriptionStatusPublisher transcribeExtractedAudio(const QString& audioPath, const QString& projectID,
                                                         int track) override;
    TranscriptionStatusPublisher startTranscription(const QString& videoPath, const QString& projectID,
                                                   int track) override;
    bool cancelTranscription(const QString& projectID, int track) override;
    Token subscribeTerminalStatuses(StatusHandler handler) override;
    void unsubscribeTerminalStatuses(Token token) override;

    QString projectDirectory(const QString& projectID) override;
    bool isAudioExtracted(const QString& projectID, int track) override;
    QString extractedAudioURL(const QString& projectID, int track) override;
    std::optional<QString> findExtractedAudioFile(const QString& projectID, int track) override;
    AudioExtractionService::StreamPtr extractAudioIfNeeded(const QString& videoPath, const QString& projectID,
                                                           int track) override;

    void verifyModelAvailability(TranscriptionOption option,
                                 const std::function<void(bool, std::optional<QString>)>& completion) override;
    QString modelName(TranscriptionOption option) override;
    bool isModelDownloaded(const QString& modelName) override;
    bool initializeWhisper(const QString& modelName) override;
    WhisperBridgeAdapter::ProgressStreamPtr transcribeLocally(const QString& audioPath, const QString& projectID,
                                                             int track) override;
    std::optional<QString> saveTranscript(const Transcript& transcript) override;

private:
    // Each resolves to the given service or the shared one on every call. The reference returned
    // lives only as long as the object behind it.
    TranscriptionService& transcription();
    AudioExtractionService& extraction();
    WhisperService& whisper();
    const WhisperModelSelector& models();

    // Set at construction and never changed, so which given services are used stays fixed for the
    // adapter's life.
    Services m_services;
};

} // namespace zelvora
