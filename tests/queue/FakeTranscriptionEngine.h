#pragma once

#include "queue/TranscriptionEngine.h"

#include <QSet>
#include <QThread>
#include <QStringList>

#include <map>
#include <vector>

namespace zelvora::testing {

// The transcription engine as the queue sees it, driven by the test: every started cloud or
// on-device job gets a fresh stream the test sends on; terminal statuses go to the queue's
// subscription only when the test (or a cancel of a running cloud job) publishes them.
class FakeTranscriptionEngine final : public TranscriptionEngine {
public:
    using StatusSubject = CurrentValueSubject<Status>;

    struct CloudStart {
        QString source; // audio or video path
        QString projectID;
        int track = 0;
        bool fromVideo = false;
        std::shared_ptr<StatusSubject> stream;
    };
    struct LocalStart {
        QString audioPath;
        QString projectID;
        int track = 0;
        WhisperBridgeAdapter::ProgressStreamPtr stream;
    };

    static QString key(const QString& projectID, int track) { return projectID + QLatin1Char('_') + QString::number(track); }

    // --- Cloud
    bool isTranscribing(const QString& projectID, int track) override { return transcribing.contains(key(projectID, track)); }
    TranscriptionStatusPublisher transcribeExtractedAudio(const QString& audioPath, const QString& projectID, int track) override
    {
        return startCloud(audioPath, projectID, track, false);
    }
    TranscriptionStatusPublisher startTranscription(const QString& videoPath, const QString& projectID, int track) override
    {
        return startCloud(videoPath, projectID, track, true);
    }
    bool cancelTranscription(const QString& projectID, int track) override
    {
        cancelCalls << key(projectID, track);
        if (!transcribing.remove(key(projectID, track)))
            return false;
        // A running cloud job ends as the real service ends it: on its stream and on the shared
        // stream of terminal statuses.
        const Status canceled = Status::failed(QStringLiteral("Transcription canceled by user"));
        for (CloudStart& start : cloudStarts) {
            if (start.projectID == projectID && start.track == track && !start.stream->isFinished()) {
                start.stream->send(canceled);
                start.stream->finish();
            }
        }
        publishTerminal(projectID, track, canceled);
        return true;
    }
    Token subscribeTerminalStatuses(StatusHandler handler) override
    {
        const Token token = m_next++;
        m_handlers.emplace(token, std::move(handler));
        return token;
    }
    void unsubscribeTerminalStatuses(Token token) override { m_handlers.erase(token); }
    void publishTerminal(const QString& projectID, int track, const Status& status)
    {
        const auto handlers = m_handlers;
        for (const auto& [token, handler] : handlers)
            handler(projectID, track, status);
    }

    // --- Folders and audio
    QString projectDirectory(const QString& projectID) override { return projectsRoot + QLatin1Char('/') + projectID; }
    bool isAudioExtracted(const QString& projectID, int track) override { return extracted.contains(key(projectID, track)); }
    QString extractedAudioURL(const QString& projectID, int track) override
    {
        return projectDirectory(projectID) + QStringLiteral("/extracted_audio_track%1.m4a").arg(track);
    }
    std::optional<QString> findExtractedAudioFile(const QString& projectID, int track) override
    {
        if (!extracted.contains(key(projectID, track)) || missingExtractedFile)
            return std::nullopt;
        return extractedAudioURL(projectID, track);
    }
    AudioExtractionService::StreamPtr extractAudioIfNeeded(const QString& videoPath, const QString& projectID, int track) override
    {
        extractionVideos << videoPath;
        auto stream = std::make_shared<AudioExtractionService::Stream>(AudioExtractionService::ExtractionStatus::starting());
        extractions.push_back(stream);
        extractionKeys << key(projectID, track);
        return stream;
    }
    // Ends the last extraction successfully (the track now counts as extracted).
    void completeExtraction(std::size_t index)
    {
        extracted.insert(extractionKeys.at(static_cast<qsizetype>(index)));
        extractions.at(index)->send(AudioExtractionService::ExtractionStatus::completed(QStringLiteral("/tmp/audio.m4a")));
        extractions.at(index)->finish();
    }

    // --- On-device
    void verifyModelAvailability(TranscriptionOption option,
                                 const std::function<void(bool, std::optional<QString>)>& completion) override
    {
        checkedOptions << option.rawValue();
        completion(modelAvailable, modelMessage);
    }
    QString modelName(TranscriptionOption option) override
    {
        if (option == TranscriptionOption::cloud)
            return {};
        return option == TranscriptionOption::fastLocal ? QStringLiteral("whisper-tiny") : QStringLiteral("whisper-medium");
    }
    // The model file is there unless said otherwise; by default, as available as the model check says.
    bool isModelDownloaded(const QString&) override { return modelDownloaded.value_or(modelAvailable); }
    bool initializeWhisper(const QString& modelName) override
    {
        initializedModels << modelName;
        return initializeSucceeds;
    }
    // As the real bridge does, a new job of a track cancels the one of that track still running:
    // it says "Cancelled" with its reason and ends without an error or a transcript.
    WhisperBridgeAdapter::ProgressStreamPtr transcribeLocally(const QString& audioPath, const QString& projectID, int track) override
    {
        for (LocalStart& start : localStarts) {
            if (start.projectID == projectID && start.track == track && !start.stream->isFinished()) {
                TranscriptionProgressUpdate cancelled;
                cancelled.stage = QStringLiteral("Cancelled");
                cancelled.errorMessage = QStringLiteral("Transcription was cancelled");
                start.stream->send(cancelled);
                start.stream->finish();
            }
        }
        TranscriptionProgressUpdate first;
        first.stage = QStringLiteral("Initializing");
        auto stream = std::make_shared<WhisperBridgeAdapter::ProgressStream>(first);
        localStarts.push_back({audioPath, projectID, track, stream});
        return stream;
    }
    std::optional<QString> saveTranscript(const Transcript& transcript) override
    {
        saveThread = QThread::currentThread();
        if (duringSave)
            duringSave();
        savedTranscripts.push_back(transcript);
        // The real service publishes the save's outcome as the track's terminal status.
        if (publishesSaveStatus)
            publishTerminal(transcript.projectID, transcript.audioTrack,
                        saveError ? Status::failed(*saveError) : Status::completed(transcript.projectID, transcript.audioTrack));
        return saveError;
    }

    // Test controls and records.
    QString projectsRoot = QStringLiteral("/nonexistent");
    QSet<QString> transcribing;
    QSet<QString> extracted;
    bool missingExtractedFile = false;
    QStringList cancelCalls;
    std::vector<CloudStart> cloudStarts;
    QStringList extractionVideos;
    QStringList extractionKeys;
    std::vector<AudioExtractionService::StreamPtr> extractions;
    bool modelAvailable = true;
    std::optional<QString> modelMessage;
    std::optional<bool> modelDownloaded; // the model file is there (none: as available as the check says)
    QStringList checkedOptions;
    bool initializeSucceeds = true;
    QStringList initializedModels;
    std::vector<LocalStart> localStarts;
    std::optional<QString> saveError;
    bool publishesSaveStatus = true;
    std::vector<Transcript> savedTranscripts;
    // Runs inside every save (on the thread that saves), before it is recorded.
    std::function<void()> duringSave;
    QThread* saveThread = nullptr;

private:
    TranscriptionStatusPublisher startCloud(const QString& source, const QString& projectID, int track, bool fromVideo)
    {
        transcribing.insert(key(projectID, track));
        auto stream = std::make_shared<StatusSubject>(Status::idle());
        cloudStarts.push_back({source, projectID, track, fromVideo, stream});
        return TranscriptionStatusPublisher(stream);
    }

    std::map<Token, StatusHandler> m_handlers;
    Token m_next = 1;
};

} // namespace zelvora::testing
