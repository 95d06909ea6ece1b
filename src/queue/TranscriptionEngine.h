#pragma once

#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionOption.h"
#include "transcription/TranscriptionStatusPublisher.h"
#include "transcription/TranscriptionTypes.h"
#include "transcription/WhisperBridgeAdapter.h"

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// What the job queue uses of the transcription engine: the cloud service, audio extraction, the
// on-device engine and the model check. `TranscriptionEngineAdapter` forwards to the shared
// services; tests give the queue a fake.
class TranscriptionEngine {
public:
    using Status = TranscriptionTypes::TranscriptionStatus;
    using Transcript = TranscriptionTypes::Transcript;
    // One terminal status (completed, failed, error) of some project and track.
    using StatusHandler = std::function<void(const QString& projectID, int track, const Status& status)>;
    using Token = unsigned long long;

    virtual ~TranscriptionEngine() = default;

    // --- Cloud jobs. The streams returned hold that one job's statuses and end after its
    // terminal status; they may deliver on any thread.
    virtual bool isTranscribing(const QString& projectID, int track) = 0;
    virtual TranscriptionStatusPublisher transcribeExtractedAudio(const QString& audioPath, const QString& projectID,
                                                                 int track) = 0;
    virtual TranscriptionStatusPublisher startTranscription(const QString& videoPath, const QString& projectID,
                                                           int track) = 0;
    virtual bool cancelTranscription(const QString& projectID, int track) = 0;
    // Every terminal status the engine publishes, on the thread that published it.
    virtual Token subscribeTerminalStatuses(StatusHandler handler) = 0;
    virtual void unsubscribeTerminalStatuses(Token token) = 0;

    // --- Project folders and extracted audio.
    virtual QString projectDirectory(const QString& projectID) = 0;
    virtual bool isAudioExtracted(const QString& projectID, int track) = 0;
    virtual QString extractedAudioURL(const QString& projectID, int track) = 0;
    virtual std::optional<QString> findExtractedAudioFile(const QString& projectID, int track) = 0;
    // Delivers `completed` with the file at once when the track is already extracted.
    virtual AudioExtractionService::StreamPtr extractAudioIfNeeded(const QString& videoPath, const QString& projectID,
                                                                   int track) = 0;

    // --- On-device jobs.
    // Calls `completion` once, before it returns.
    virtual void verifyModelAvailability(TranscriptionOption option,
                                         const std::function<void(bool, std::optional<QString>)>& completion) = 0;
    // The model name a method uses on this machine ("" for the cloud).
    virtual QString modelName(TranscriptionOption option) = 0;
    // Whether that model's file is in the model store (an unavailable model may also be a
    // downloaded one whose engine is missing or does not start).
    virtual bool isModelDownloaded(const QString& modelName) = 0;
    virtual bool initializeWhisper(const QString& modelName) = 0;
    // Progress in percent; ends normally or with an error.
    virtual WhisperBridgeAdapter::ProgressStreamPtr transcribeLocally(const QString& audioPath, const QString& projectID,
                                                                     int track) = 0;
    // Stores a finished on-device transcript; none on success, else why it was not stored.
    virtual std::optional<QString> saveTranscript(const Transcript& transcript) = 0;
};

} // namespace zelvora
