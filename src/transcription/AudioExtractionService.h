#pragma once

#include "platform/CurrentValueSubject.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace zelvora {

// Turns one audio track of a project's video into an M4A file in the project's folder,
// "extracted_audio_track" + track + ".m4a", checks it for silence, and finds it again.
//
// A run goes on a worker thread: the chosen track is copied as it is when it is AAC, otherwise
// encoded to AAC; progress is reported every 0.5 s while it runs. Every status goes to the
// service-wide `statusSubject` first and then to the run's own stream, which replays its latest
// value and its end to a subscriber that attaches late.
class AudioExtractionService {
public:
    class ExtractionStatus {
    public:
        enum class Kind { Extracting, Completed, Failed, Idle, Starting };

        static ExtractionStatus extracting(double progress);
        static ExtractionStatus completed(const QString& audioPath);
        static ExtractionStatus failed(const QString& error);
        static ExtractionStatus idle();
        static ExtractionStatus starting();

        Kind kind() const { return m_kind; }
        double progress() const { return m_progress; } // extracting: a fraction from 0 to 1
        QString audioPath() const { return m_text; }   // completed
        QString error() const { return m_text; }       // failed
        QString toString() const;

        friend bool operator==(const ExtractionStatus& a, const ExtractionStatus& b);
        friend bool operator!=(const ExtractionStatus& a, const ExtractionStatus& b) { return !(a == b); }

    private:
        Kind m_kind = Kind::Idle;
        double m_progress = 0.0;
        QString m_text;
    };

    using Stream = CurrentValueSubject<ExtractionStatus>;
    using StreamPtr = std::shared_ptr<Stream>;
    // Gives the folder of a project from its identifier (the folder's name under the projects root).
    using ProjectDirectoryResolver = std::function<QString(const QString& projectID)>;

    // What the silence check found.
    struct ContentCheck {
        bool hasContent = true; // true: audible content, or the check itself could not run
        float maxLevel = 0.0f;
        int buffersMeasured = 0;
        QString error; // set when the file could not be read
    };

    static AudioExtractionService& shared();
    // The shared instance finds project folders through `ProjectDirectoryManager::shared()`; the
    // composition root may give it another resolver before the first use of `shared()`.
    static void setSharedProjectDirectoryResolver(ProjectDirectoryResolver resolver);
    // "com.zelvora.audioExtractionCompleted": posted by the job queue when an extraction it
    // started has completed (user info "projectID", "trackID").
    static QString audioExtractionCompletedNotification();

    explicit AudioExtractionService(ProjectDirectoryResolver resolver);
    ~AudioExtractionService();
    AudioExtractionService(const AudioExtractionService&) = delete;
    AudioExtractionService& operator=(const AudioExtractionService&) = delete;

    // The service-wide stream: every run's statuses, as they happen (no replay).
    Stream& statusSubject() { return *m_statusSubject; }

    // Starts extracting `trackIndex` (from 0; clamped to the video's audio tracks) of the video
    // file for the project and returns the run's stream at once.
    StreamPtr extractAudio(const QString& videoPath, const QString& projectID, int trackIndex);
    // `extractAudio` for callers already on a worker thread: blocks until the run ends, passing
    // each progress fraction on, and gives the file's path or the failure text.
    struct Outcome {
        std::optional<QString> audioPath;
        QString error;
    };
    Outcome extractAudioAndWait(const QString& videoPath, const QString& projectID, int trackIndex,
                                const std::function<void(double)>& progress = {});
    // One completed value when the track is already extracted, otherwise `extractAudio`.
    StreamPtr extractAudioIfNeeded(const QString& videoPath, const QString& projectID, int trackIndex);

    // Lookups. One naming rule serves the writer and every lookup; none of them creates folders.
    static QString extractedAudioFileName(int trackIndex);
    QString projectDirectory(const QString& projectID) const; // empty for an unusable identifier
    // The track's extracted file when one exists, else the name the extraction writes.
    QString extractedAudioURL(const QString& projectID, int trackIndex) const;
    bool isAudioExtracted(const QString& projectID, int trackIndex) const;
    std::optional<QString> findExtractedAudioFile(const QString& projectID, int trackIndex) const;
    // The project's "audio" subfolder, created when missing while the project folder exists.
    QString createAudioDirectory(const QString& projectID) const;

    // The silence check: runs on a worker thread and calls `completion` once with true when the
    // file has audible content (or could not be checked), false when it has no audio track or
    // looks silent.
    void verifyAudioContent(const QString& audioPath, int trackIndex, std::function<void(bool)> completion);
    // The check itself, on the calling thread. It judges the whole track: a short one is read
    // from start to end, a long one is sampled at places spread over its whole length (so a video
    // that opens with a long silence is not taken for a silent one), without decoding it all.
    static ContentCheck checkAudioContent(const QString& audioPath);
    static float calculateRMSLevel(const float* samples, qsizetype count);
    // The flag file left beside a file that looks silent: the file's base name with the extension
    // "potentiallysilent". The one name that the extraction writes and a cloud run looks for.
    static QString silenceFlagPath(const QString& audioPath);

    // Cancels every running extraction (their streams end with "Audio extraction was cancelled").
    void cancelAll();
    // Blocks until no run or check of this service is left (tests, shutdown).
    void waitForIdle();
    // The same for at most `timeoutMs`; true when none is left.
    bool waitForIdle(int timeoutMs);

private:
    struct Run;
    void execute(const std::shared_ptr<Run>& run);
    void fail(const std::shared_ptr<Run>& run, const QString& error);
    void send(const std::shared_ptr<Run>& run, const ExtractionStatus& status);
    QStringList lookupCandidates(const QString& directory, int trackIndex) const;

    ProjectDirectoryResolver m_resolver;
    std::unique_ptr<Stream> m_statusSubject;
    std::unique_ptr<QThreadPool> m_pool;
    struct Active;
    std::unique_ptr<Active> m_active;
};

} // namespace zelvora
