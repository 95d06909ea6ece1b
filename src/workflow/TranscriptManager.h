#pragma once

#include "platform/Clock.h"
#include "transcript_store/TranscriptSegment.h"
#include "workflow/DisplayLine.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class SettingsStore;
class TranscriptDatabase;
}
class QThreadPool;
namespace zelvora {

// Loads, caches and shapes a project's stored transcripts for display, stores completed cloud
// replies (segments, full text, the raw reply file and a text backup) and exports transcripts.
//
// Every time it stores or hands out is in seconds: word and utterance times of a cloud reply
// (milliseconds) are converted once, where segments are built from them.
//
// Files kept in a project folder, per audio track N: the raw cloud reply "transcript_trackN.json"
// (an older "transcript.json" is read as track 0's reply only) and the text backup
// "transcript_backup_trackN.txt". Both are written through a temporary file.
//
// Thread-safe: the existence cache and the reset cooldowns are guarded by one lock; the
// transcript store orders its own work.
class TranscriptManager {
public:
    struct Dependencies {
        TranscriptDatabase* database = nullptr;                  // the shared store when null
        std::function<QString(const QString& projectID)> projectDirectory; // the shared projects root when empty
        SettingsStore* settings = nullptr;                       // the shared user defaults when null
        std::shared_ptr<Clock> clock;                            // the system clock when null
        std::function<QString()> documentsDirectory;             // the user's Documents when empty
        // Runs work off the caller's thread (the global thread pool when empty).
        std::function<void(std::function<void()>)> runInBackground;
    };

    // A sentence built from a reply's words, in seconds.
    struct TimedSentence {
        QString text;
        double start = 0.0;
        double end = 0.0;
    };

    static constexpr double existenceCacheLifetime = 2.0;  // seconds
    static constexpr double resetCooldown = 5.0;           // seconds
    static constexpr double duplicateWindow = 60.0;        // seconds
    static constexpr double groupingWindow = 0.1;          // seconds
    static constexpr double emergencySegmentEnd = 300.0;   // seconds

    static TranscriptManager& shared();
    TranscriptManager();
    explicit TranscriptManager(Dependencies dependencies);
    // Waits for the background imports this manager started.
    ~TranscriptManager();
    TranscriptManager(const TranscriptManager&) = delete;
    TranscriptManager& operator=(const TranscriptManager&) = delete;

    // --- Existence, display lines and caches
    bool hasValidTranscript(const QString& projectID, int audioTrack);
    std::optional<DisplayLines> getFormattedTranscript(const QString& projectID, int audioTrack);
    TranscriptSegments loadSegments(const QString& projectID, int audioTrack);
    void resetCache(const QString& projectID);
    void invalidateFormattingCache(const QString& projectID, int audioTrack, bool critical = false);
    // Drops the track's existence answer at once (no cooldown): for writers that reach the store
    // directly, such as the engine saving an on-device result.
    void forgetAnswer(const QString& projectID, int audioTrack);
    // The grouping of stored segments into display lines (linear in the number of segments).
    static DisplayLines groupSegments(const TranscriptSegments& segments);

    // --- A completed cloud reply
    bool saveAndProcessFullTranscript(const QString& projectID, int audioTrack, const QJsonObject& reply);
    static QList<TimedSentence> createSegmentsFromWords(const QJsonArray& words);
    bool saveSegments(const QString& projectID, int audioTrack, const QList<TimedSentence>& sentences);
    bool saveFullTranscript(const QString& projectID, int audioTrack, const QString& text);

    // --- Reply and backup files, import
    bool saveRawTranscriptJSON(const QString& projectID, int audioTrack, const QJsonObject& reply,
                               const QString& fileType = QStringLiteral("transcript"));
    std::optional<QJsonObject> loadTranscriptJSON(const QString& projectID, int audioTrack);
    bool importJSONTranscript(const QString& projectID, int audioTrack);
    void attemptJSONTranscriptImport(const QString& projectID, int audioTrack);
    static std::optional<TranscriptSegments> parseUtterances(const QJsonObject& reply);
    // Whether a reply carries usable words, utterances or text.
    static bool replyHasContent(const QJsonObject& reply);
    // File names in the project folder.
    static QString replyFileName(int audioTrack, const QString& fileType = QStringLiteral("transcript"));
    static QString backupFileName(int audioTrack);
    // The reply file a reader uses: the track's own, else (track 0 only) the legacy one; empty
    // when neither exists or the project id is unusable.
    QString existingReplyPath(const QString& projectID, int audioTrack) const;

    // --- Export
    std::optional<QString> formattedTranscriptContent(const QString& projectID, int audioTrack);
    std::optional<QString> exportTranscript(const QString& projectID, int audioTrack);
    std::optional<QString> exportRawTranscript(const QString& projectID, int audioTrack, const QString& text);

    // --- Renames and deletion
    void resetDatabaseConnections(const QString& projectID);
    bool updateProjectID(const QString& oldProjectID, const QString& newProjectID);

    // For tests: whether an existence answer is cached for the track.
    bool hasCachedAnswer(const QString& projectID, int audioTrack) const;

private:
    struct CachedResult {
        bool hasTranscript = false;
        double timestamp = 0.0; // monotonic seconds
    };

    TranscriptDatabase& database() const;
    SettingsStore& settings() const;
    QString projectFolder(const QString& projectID) const;
    void storeAnswer(const QString& key, bool answer);
    void removeProjectAnswers(const QString& projectID);
    bool saveFullText(const QString& projectID, int audioTrack, const QString& text, bool replaceSegments);
    std::optional<DisplayLines> chooseTimedLines(const QString& projectID, int audioTrack, bool estimate);
    QString timedExportText(const QString& projectID, int audioTrack, const DisplayLines& lines) const;
    std::optional<QString> writeExport(const QString& fileName, const QString& text, bool raw);
    QString nowDescription() const;

    Dependencies m_deps;
    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_cacheMutex;
    std::map<QString, CachedResult> m_existenceCache;
    std::map<QString, double> m_lastCacheReset;
    std::unique_ptr<QThreadPool> m_imports; // background imports, when no runner is given
};

} // namespace zelvora
