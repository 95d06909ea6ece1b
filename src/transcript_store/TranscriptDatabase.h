#pragma once

#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "transcript_store/KeyMomentRow.h"
#include "transcript_store/SqliteConnection.h"
#include "transcript_store/TranscriptSegment.h"
#include "transcript_store/TranscriptSegmentCache.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>

class QObject;
class QTimer;

namespace zelvora {

class SettingsStore;
class DatabaseConnectionPool;
class ProjectDirectoryManager;

// The per-project SQLite transcript store. Each project folder holds one "transcripts.db" with the
// tables "transcripts", "full_transcripts" and "key_moments". A project is named by its id (its
// folder name, one safe path component) and a track by its audio track number; times are seconds.
//
// Every database operation runs on the serial queue "com.zelvora.database"; work already running on
// it calls other operations inline, so nothing waits on itself. Connections are cached per project
// and track, at most `maxOpenConnections` at a time (least recently used closed first).
class TranscriptDatabase {
public:
    // What a sweep over the project folders found.
    struct SweepSummary {
        int folders = 0;         // project folders looked at
        int databases = 0;       // databases opened, migrated and closed again
        int withoutDatabase = 0; // folders with no "transcripts.db" (left alone)
        int failed = 0;          // databases that could not be opened
    };

    struct Dependencies {
        // The folder of a project (projects root + id); the folder need not exist.
        std::function<QString(const QString& projectId)> projectDirectory;
        // The projects root in force.
        std::function<QString()> projectsDirectory;
        // The folder that may hold the legacy central database "Zelvora_Transcripts.db".
        QString documentsDirectory;
        std::shared_ptr<Clock> clock;
        SettingsStore* settings = nullptr;
        NotificationCenter* notifications = nullptr; // nullptr: no observation
        DatabaseConnectionPool* connectionPool = nullptr;
        std::size_t maxOpenConnections = 16;
        // Bounds of the cache of read transcripts (least recently read dropped first).
        TranscriptSegmentCache::Limits segmentCacheLimits;
        // Start the legacy migration and the schema sweep at construction (the shared instance
        // does). They run in the background on the database queue, one project folder at a time,
        // so the constructing thread never waits for them.
        bool runStartupTasks = true;
        // Told on the GUI thread when the start-up tasks have ended.
        std::function<void(const SweepSummary&)> startupTasksFinished;
        // Schedule the 300 s maintenance timer (needs an event loop on the constructing thread).
        bool startMaintenanceTimer = true;
    };

    // Whether a connection is wanted for reading or for writing. Writing creates a missing
    // database file in an existing project folder; a read of a project without them finds
    // nothing. Only project creation makes a project's folder, so a write into a missing one (a
    // deleted project) fails; the one exception is Migrate, which carries a project's rows out of
    // the old shared database into the project's own folder and makes that folder when needed.
    enum class Access { Read, Write, Migrate };

    static TranscriptDatabase& shared();
    // What the shared instance is built with: project folders and the projects root come from
    // `directories` (so a custom projects folder is honoured), the legacy database from Documents,
    // and "ProjectDirectoryChanged" is observed on `notifications`.
    static Dependencies sharedDependencies(ProjectDirectoryManager& directories, NotificationCenter& notifications);
    explicit TranscriptDatabase(Dependencies dependencies);
    ~TranscriptDatabase();
    TranscriptDatabase(const TranscriptDatabase&) = delete;
    TranscriptDatabase& operator=(const TranscriptDatabase&) = delete;

    // Segments and full texts.
    std::optional<QString> getRawTranscript(const QString& projectId, int track);
    TranscriptSegments getTranscriptSegments(const QString& projectId, int track);
    bool saveTranscriptSegments(const QString& projectId, int track, const TranscriptSegments& segments);
    bool saveFullTranscript(const QString& projectId, int track, const QString& text);

    // Key moments. The reads tell a track without moments (a count of 0, an empty list; also when
    // the project has no database yet) from a store that could not be read (none).
    bool hasKeyMoments(const QString& projectId, int track);
    std::optional<qint64> countKeyMoments(const QString& projectId, int track);
    std::optional<QList<KeyMomentRow>> getKeyMoments(const QString& projectId, int track);
    bool saveKeyMoment(const QString& projectId, int track, const QString& section, double startTime,
                       double endTime, const QString& summary, const std::optional<QString>& internalTags);
    bool deleteKeyMoments(const QString& projectId, int track);
    // Replaces all key moments of the track in one transaction (the ids of `moments` are ignored).
    bool replaceKeyMoments(const QString& projectId, int track, const QList<KeyMomentRow>& moments);

    // Existence, counts and deletion.
    bool deleteTranscript(const QString& projectId, int track);
    bool hasTranscript(const QString& projectId, int track);
    // Throws SqliteError when a count fails.
    bool countTranscriptRows(const QString& projectId, int track);

    // Files of a project's database.
    bool deleteAllDatabaseFiles(const QString& projectId);
    // After a project was renamed: moves what is left in the old folder and rewrites the project id
    // in every table of the database, in one transaction.
    bool updateProjectID(const QString& oldProjectId, const QString& newProjectId);
    void checkpointAndCloseAllConnections();

    // Diagnostics and paths.
    void runDiagnostics(const QString& projectId, int track);
    // The project's "transcripts.db"; creates nothing. Empty for an unsafe id.
    QString databasePath(const QString& projectId) const;
    // Drops cached connections whose file is not where the project's database now lives.
    // Returns at once; later database work runs after it.
    void validateDatabasePaths();

    // Connections.
    std::shared_ptr<SqliteConnection> getConnection(const QString& projectId, int track, Access access = Access::Write);
    // Rebuilds a damaged database file: only after a complete backup, with every connection to the
    // file closed first. Returns the new connection (cached under `connectionKey`) or nothing.
    std::shared_ptr<SqliteConnection> recoverDatabase(const QString& databaseFilePath, const QString& connectionKey);
    QString connectionKey(const QString& projectId, int track) const;
    bool isDirectoryWritable(const QString& directory) const;

    // Caches and connection resets.
    // A refresh request from outside; repeated requests for the same project and track within 5 s
    // are skipped. (Writes of this store always drop the affected cache entry themselves.)
    void resetTranscriptCache(const QString& projectId, std::optional<int> track = std::nullopt);
    void closeAllConnections();            // returns at once
    void resetConnections(const QString& projectId);
    void resetAllConnections();            // returns at once
    void performConnectionMaintenance();   // returns at once

    // Sweeps.
    void clearAllDatabaseFiles();
    // Opens, migrates and closes again the database of every project folder; returns when done.
    SweepSummary migrateAllProjectDatabases();
    void migrateFromCentralizedDatabase();
    // Whether the start-up tasks (if any were started) have ended.
    bool startupTasksFinished() const;
    // Waits until the start-up tasks have ended (never call it from the database queue).
    void waitForStartupTasks();

    // Schema, on a connection of one project (callers run on the database queue).
    bool tableExists(SqliteConnection& connection, const QString& table);
    bool columnExists(SqliteConnection& connection, const QString& table, const QString& column);
    void createTranscriptsTable(SqliteConnection& connection, const QString& projectId = {});
    void createKeyMomentsTable(SqliteConnection& connection);
    void migrateDatabase(SqliteConnection& connection, const QString& projectId);
    void ensureJSONFilesExist(SqliteConnection& connection, const QString& projectId);

    // Idle connections are closed by the maintenance only while this is false.
    void setKeepConnectionsPersistent(bool keep);

    // For tests and tools.
    SerialQueue& databaseQueue() { return *m_queue; }
    std::size_t openConnectionCount();
    QStringList cachedConnectionKeys();
    bool hasCachedSegments(const QString& projectId, int track);
    // Waits until all work posted to the database queue so far has run (never call it from the queue).
    void waitForPendingWork();

    static QString legacyDatabaseFileName() { return QStringLiteral("Zelvora_Transcripts.db"); }
    static QString databaseFileName() { return QStringLiteral("transcripts.db"); }

private:
    struct CachedConnection {
        std::shared_ptr<SqliteConnection> connection;
        QDateTime lastUsed;
        quint64 useOrder = 0;
        quint64 device = 0;
        quint64 inode = 0;
    };

    // Runs `work` on the database queue and waits for it. Once the queue has stopped (the store is
    // going) the work is not run and the answer is the operation's failure: false, none, empty.
    template <typename F>
    auto onQueue(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        try {
            return m_queue->sync(std::forward<F>(work));
        } catch (const SerialQueue::Stopped&) {
            logRefusedWork();
            if constexpr (!std::is_void_v<R>)
                return R{};
        }
    }
    void logRefusedWork() const;

    std::shared_ptr<SqliteConnection> openConnection(const QString& projectId, int track, Access access);
    std::shared_ptr<SqliteConnection> cachedConnection(const QString& key);
    void storeConnection(const QString& key, const std::shared_ptr<SqliteConnection>& connection);
    void touchConnection(const QString& key);
    // Closes this store's cached connections to the file and, unless told otherwise, the pool's.
    // With `keepLog` they close without a checkpoint, leaving the "-wal" untouched.
    void closeConnectionsToFile(const QString& databaseFilePath, bool keepLog = false, bool includePooled = true);
    void closeAllCachedConnections(bool checkpoint);
    void configureConnection(SqliteConnection& connection);
    void ensureTables(SqliteConnection& connection, const QString& projectId);
    bool prepareProjectFolder(const QString& folder, Access access);
    bool backupDatabase(const QString& databaseFilePath, const QString& backupPath);
    void rebuildTranscriptsTable(SqliteConnection& connection, const QString& projectId);
    // Runs `work` inside one transaction; on any failure rolls back and rethrows the first error.
    static void inTransaction(SqliteConnection& connection, const std::function<void()>& work);
    // On the database queue: runs `work` on the track's connection. A connection that cannot be
    // opened, or an SQLite error (logged after `errorText`), answers false.
    bool withTrackConnection(const QString& projectId, int track, Access access, const QString& errorText,
                             const std::function<void(SqliteConnection&)>& work);
    void invalidateSegmentCache(const QString& projectId, std::optional<int> track);
    void scheduleRecovery(const QString& projectId, int track);
    // The start-up sweep: the folders to visit (creating a missing projects root), one folder's
    // visit on the database queue, and the end.
    QStringList sweepFolders();
    void sweepProject(const QString& projectId, SweepSummary& summary);
    void startStartupTasks();
    void finishStartupTasks(const SweepSummary& summary);
    void closePooledConnectionsForPath(const QString& path);
    void closeAllPooledConnections();
    QString projectDirectory(const QString& projectId) const;
    // A safe project id whose database file does not exist: nothing has been stored for it yet.
    bool hasNoDatabaseYet(const QString& projectId) const;
    QString projectsDirectory() const;
    QString nowText() const;
    qint64 nowSeconds() const;

    Dependencies m_deps;
    std::shared_ptr<Clock> m_clock;

    // Confined to the database queue.
    std::map<QString, CachedConnection> m_connections;
    quint64 m_useCounter = 0;
    TranscriptSegmentCache m_transcriptSegmentsCache;
    bool m_keepConnectionsPersistent = true;
    std::optional<QString> m_lastResetProjectId;
    std::optional<int> m_lastResetTrack;
    std::optional<double> m_resetTimestamp; // monotonic seconds

    // Start-up tasks: set when they have ended (or were never started).
    mutable std::mutex m_startupMutex;
    std::condition_variable m_startupEnded;
    bool m_startupFinished = true;
    // Set by the destructor: a sweep still under way stops at its next folder.
    std::atomic<bool> m_stopping{false};

    NotificationObservation m_directoryObservation;
    std::unique_ptr<QObject> m_timerContext;
    // Declared last: destroyed first, so queued work never outlives the state it uses.
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace zelvora
