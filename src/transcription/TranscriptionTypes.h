#pragma once

// The value types of a transcription job, shared by the whole engine without pulling in the
// service itself. `TranscriptionService` derives from `TranscriptionTypes`, so these are also
// reachable as `TranscriptionService::TranscriptionStatus` and `TranscriptionService::Transcript`.

#include <QList>
#include <QString>

#include "transcript_store/TranscriptSegment.h"

#include <optional>

namespace zelvora {

// "Interview" and track 1 give "Interview_1": keys every per-job table and the
// "active_transcription_" settings key.
QString transcriptionJobKey(const QString& projectID, int audioTrack);
// "Interview" and track 1 give "Interview-1": keys the transcript existence cache.
QString transcriptionExistenceKey(const QString& projectID, int audioTrack);

struct TranscriptionTypes {
    // The state of one transcription job.
    class TranscriptionStatus {
    public:
        enum class Kind { ExtractingAudio, Transcribing, Completed, Failed, Error, Idle, UploadingAudio };

        TranscriptionStatus()
            : m_kind(Kind::Idle)
        {
        }

        // Export progress, a fraction from 0 to 1.
        static TranscriptionStatus extractingAudio(double progress);
        static TranscriptionStatus transcribing(const QString& description);
        static TranscriptionStatus completed(const QString& projectID, int audioTrack);
        // The job ended with a failure; the text is meant for the user.
        static TranscriptionStatus failed(const QString& error);
        // The job was ended by the time-out.
        static TranscriptionStatus error(const QString& description, const QString& projectID, int audioTrack);
        static TranscriptionStatus idle();
        static TranscriptionStatus uploadingAudio();

        Kind kind() const { return m_kind; }
        // Only completed, failed and error end a job.
        bool isTerminal() const;

        double progress() const { return m_progress; }          // extractingAudio
        QString description() const { return m_text; }          // transcribing, error
        QString errorText() const { return m_text; }            // failed
        QString projectID() const { return m_projectID; }       // completed, error
        int audioTrack() const { return m_audioTrack; }         // completed, error

        // The case name with its labelled payload, e.g. "completed(projectID: p, audioTrack: 0)".
        QString toString() const;

        friend bool operator==(const TranscriptionStatus& a, const TranscriptionStatus& b);
        friend bool operator!=(const TranscriptionStatus& a, const TranscriptionStatus& b) { return !(a == b); }

    private:
        Kind m_kind;
        double m_progress = 0.0;
        QString m_text;
        QString m_projectID;
        int m_audioTrack = 0;
    };

    // A finished transcript of one track; segment times are in seconds.
    struct Transcript {
        QString text;
        QList<TranscriptSegment> segments;
        QString projectID;
        int audioTrack = 0;

        friend bool operator==(const Transcript&, const Transcript&) = default;
    };
};

// One progress report of an on-device transcription.
struct TranscriptionProgressUpdate {
    double progress = 0.0; // percent, 0 to 100
    QString stage;
    std::optional<QString> partialTranscript;
    std::optional<QList<TranscriptSegment>> completedSegments;
    bool isComplete = false;
    std::optional<TranscriptionTypes::Transcript> finalTranscript;
    std::optional<QString> errorMessage;
};

} // namespace zelvora
