#include "transcript_store/TranscriptDatabase.h"

#include "platform/Log.h"
#include "platform/ProjectPath.h"
#include "platform/SettingsStore.h"
#include "projects/FolderPermissions.h"
#include "projects/ProjectDirectoryManager.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/CacheKeySelection.h"
#include "transcript_store/ProjectIdCheck.h"
#include "transcript_store/TranscriptDatabaseLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>

namespace zelvora {

namespace {

// A cache reset for the same project, and the same track or all tracks, within this many monotonic
// seconds of the last reset is skipped by resetTranscriptCache.
constexpr double kResetCooldownSeconds = 5.0;
// Maintenance closes a cached connection whose last use is more than this many seconds ago, unless
// connections are kept persistent.
constexpr double kIdleConnectionSeconds = 600.0;
// 300 * 1000 ms, so maintenance runs every five minutes.
constexpr int kMaintenanceIntervalMs = 300 * 1000;

// The configuration every connection gets, run one by one in this order.
const char* const kConnectionPragmas[] = {
    "PRAGMA busy_timeout = 30000;",
    "PRAGMA journal_mode = WAL;",
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA temp_store = MEMORY;",
    "PRAGMA mmap_size = 30000000;",
    "PRAGMA cache_size = 5000;",
    "PRAGMA locking_mode = NORMAL;",
    "PRAGMA foreign_keys = ON;",
};

// Reads the device and inode of the file at `path`, which stay the same while the same file is
// there and change when it is deleted and made anew. Returns false, with the outputs unchanged,
// when stat fails.
bool fileIdentity(const QString& path, quint64& device, quint64& inode)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    device = quint64(info.st_dev);
    inode = quint64(info.st_ino);
    return true;
}

// Used only when no projectsDirectory dependency was given.
QString defaultProjectsRoot()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(documents).filePath(QStringLiteral("Zelvora_Projects"));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

TranscriptDatabase::Dependencies TranscriptDatabase::sharedDependencies(ProjectDirectoryManager& directories,
                                                                       NotificationCenter& notifications)
{
    // The lambdas capture `directories` by reference, so the directory manager must outlive the
    // database built from these dependencies. Settings and the connection pool are not filled in
    // here; shared() adds them.
    Dependencies deps;
    deps.projectsDirectory = [&directories] { return directories.getProjectsDirectory(); };
    deps.projectDirectory = [&directories](const QString& projectId) {
        return directories.getProjectDirectory(projectId, "TranscriptDatabase");
    };
    // An empty standard Documents location falls back to a "Documents" folder under the home
    // directory.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::home().filePath(QStringLiteral("Documents"));
    deps.documentsDirectory = documents;
    deps.clock = Clock::system();
    deps.notifications = &notifications;
    return deps;
}

// The function-local static is built once, on first call, and the language makes that
// initialisation thread-safe.
TranscriptDatabase& TranscriptDatabase::shared()
{
    // The instance is never deleted, so its destructor does not run for the shared database.
    static TranscriptDatabase* instance = [] {
        Dependencies deps = sharedDependencies(ProjectDirectoryManager::shared(), NotificationCenter::shared());
        deps.settings = &SettingsStore::shared();
        deps.connectionPool = &DatabaseConnectionPool::shared();
        return new TranscriptDatabase(std::move(deps)); // lives for the whole process
    }();
    return *instance;
}

// The clock falls back to the system clock when none is injected; the queue is created before any
// startup task or timer can post to it.
TranscriptDatabase::TranscriptDatabase(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_clock(m_deps.clock ? m_deps.clock : Clock::system())
    , m_transcriptSegmentsCache(m_deps.segmentCacheLimits)
    , m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.zelvora.database")))
{
    // A limit of zero is raised to one, so the eviction loop in storeConnection always leaves room
    // for the connection it just stored.
    if (m_deps.maxOpenConnections == 0)
        m_deps.maxOpenConnections = 1;
    dbLog(QStringLiteral("🚀 [CRITICAL] TranscriptDatabase INITIALIZING!"));
    dbLog(QStringLiteral("📂 [CRITICAL] Projects directory path: ") + projectsDirectory());

    // Startup tasks are optional so a database built for other uses can skip them.
    if (m_deps.runStartupTasks)
        startStartupTasks();
    if (m_deps.startMaintenanceTimer) {
        // The timer is owned by m_timerContext: destroying that object in the destructor deletes
        // the timer and drops the connection, so no timeout can reach a half-destroyed database.
        m_timerContext = std::make_unique<QObject>();
        auto* timer = new QTimer(m_timerContext.get());
        timer->setInterval(kMaintenanceIntervalMs);
        // The timeout only calls performConnectionMaintenance, which posts its work to the queue
        // rather than running it on the timer's thread.
        QObject::connect(timer, &QTimer::timeout, m_timerContext.get(), [this] { performConnectionMaintenance(); });
        timer->start();
        dbLog(QStringLiteral("⏱️ Set up connection maintenance timer"));
    }
    // The observation is kept in a member so the destructor can end it before teardown; a change
    // of the projects folder makes every cached connection point at the old location.
    if (m_deps.notifications) {
        m_directoryObservation = NotificationObservation(*m_deps.notifications, QStringLiteral("ProjectDirectoryChanged"),
                                                         [this](const Notification&) { resetAllConnections(); });
    }
    dbLog(QStringLiteral("✅ [CRITICAL] TranscriptDatabase initialization complete"));
}

// Teardown order: stop new triggers (flag, notification, timer), stop the queue, then close
// connections without the queue.
TranscriptDatabase::~TranscriptDatabase()
{
    // Set first, before any teardown, so work arriving during teardown can see the store is
    // closing.
    m_stopping = true;
    m_directoryObservation.reset();
    m_timerContext.reset();
    // From here on database work fails at once instead of waiting; what was queued before runs
    // first, and then nothing but this thread touches the queue's state.
    m_queue->stop();
    m_transcriptSegmentsCache.clear();
    for (auto& [key, entry] : m_connections)
        entry.connection->close();
    m_connections.clear();
}

void TranscriptDatabase::logRefusedWork() const
{
    dbLog(QStringLiteral("❌ Database work refused: the transcript store is closing"));
}

// ---------------------------------------------------------------------------------------------
// Small helpers

QString TranscriptDatabase::projectDirectory(const QString& projectId) const
{
    // Ids that isSafeProjectId rejects yield an empty path; openConnection treats an empty folder
    // as failure.
    if (!isSafeProjectId(projectId))
        return {};
    if (m_deps.projectDirectory)
        return m_deps.projectDirectory(projectId);
    return ProjectPath::folder(projectsDirectory(), projectId);
}

QString TranscriptDatabase::projectsDirectory() const
{
    // The injected provider wins; otherwise a "Zelvora_Projects" folder under Documents.
    return m_deps.projectsDirectory ? m_deps.projectsDirectory() : defaultProjectsRoot();
}

QString TranscriptDatabase::nowText() const
{
    // Always UTC with milliseconds, so the text does not depend on the machine's time zone.
    return m_clock->now().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

qint64 TranscriptDatabase::nowSeconds() const
{
    // Whole seconds, used to make backup and set-aside file names distinct.
    return m_clock->now().toSecsSinceEpoch();
}

// Unlike openConnection this only builds and logs the path; it neither checks nor creates anything
// on disk.
QString TranscriptDatabase::databasePath(const QString& projectId) const
{
    if (!isSafeProjectId(projectId)) {
        dbLog(QStringLiteral("❌ [DB-PATH] Refusing unsafe project id: \"%1\"").arg(projectId));
        return {};
    }
    const QString path = QDir(projectDirectory(projectId)).filePath(databaseFileName());
    dbLog(QStringLiteral("💾 [DB-PATH] Database path requested for project ") + projectId + QStringLiteral(": ") + path);
    return path;
}

// The folder hash makes a key change when the project's folder changes, so a connection to an old
// location is not found under the new one. Example: project "abc", track 2, hash 1234567 gives
// 34567 and the key "abc_2_34567".
QString TranscriptDatabase::connectionKey(const QString& projectId, int track) const
{
    const QString folder = projectDirectory(projectId);
    // qHash returns an unsigned size; cast to qint64 it can be negative. Example: hash -7 gives
    // -(-7 + 1) + 1 = 7, then 7 % 100000 = 7. For the most negative value, -(hash + 1) is the
    // largest qint64 and adding one in quint64 gives 2^63 without overflow.
    const qint64 hash = qint64(qHash(folder, 0));
    // |hash| mod 100000, defined also for the most negative value.
    const quint64 magnitude = hash < 0 ? quint64(-(hash + 1)) + 1u : quint64(hash);
    const quint64 directoryHash = magnitude % 100000u;
    dbLog(QStringLiteral("🔑 [CRITICAL] Creating connection key for project %1, track %2, directory hash: %3")
              .arg(projectId)
              .arg(track)
              .arg(directoryHash));
    return projectId + QLatin1Char('_') + QString::number(track) + QLatin1Char('_') + QString::number(directoryHash);
}

// Proves the folder allows create, write, rename, read and delete by doing each with a uniquely
// named file. Any failed step gives false; a read-back mismatch is only logged.
bool TranscriptDatabase::isDirectoryWritable(const QString& directory) const
{
    dbLog(QStringLiteral("🔍 [CRITICAL] Checking if directory is writable: ") + directory);
    const QString name = QStringLiteral("write_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".tmp");
    const QString path = QDir(directory).filePath(name);
    const QString temporary = path + QStringLiteral(".part");
    // Cleans up only the ".part" file; once renamed, the test file is at `path`, so the read
    // failure below removes it itself before calling this.
    auto failed = [&](const QString& reason) {
        dbLog(QStringLiteral("❌ [CRITICAL] Directory write test failed: ") + reason);
        dbLog(QStringLiteral("🔍 [CRITICAL] Error details: ") + reason + QStringLiteral(" (") + path + QLatin1Char(')'));
        QFile::remove(temporary);
        return false;
    };
    // A missing folder or a plain file fails before anything is written.
    if (!QFileInfo(directory).isDir())
        return failed(QStringLiteral("The folder \"%1\" does not exist.").arg(directory));
    {
        // Scoped so the file is closed before the rename below.
        QFile file(temporary);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("test", 4) != 4)
            return failed(file.errorString());
        file.close();
    }
    // A folder that allows writing but not renaming fails here.
    if (!QFile::rename(temporary, path))
        return failed(QStringLiteral("Could not move the test file into place."));
    dbLog(QStringLiteral("✅ [CRITICAL] Successfully wrote test file: ") + path);
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            const QString reason = file.errorString();
            QFile::remove(path);
            return failed(reason);
        }
        // A mismatch does not change the result; only failures to open or remove count.
        if (file.readAll() == "test")
            dbLog(QStringLiteral("✅ [CRITICAL] Successfully read test file"));
        else
            dbLog(QStringLiteral("⚠️ [CRITICAL] Test file read verification failed"));
    }
    // A test file that cannot be removed counts as not writable, since it would stay behind in the
    // project folder.
    if (!QFile::remove(path))
        return failed(QStringLiteral("Could not remove the test file."));
    dbLog(QStringLiteral("✅ [CRITICAL] Successfully removed test file"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Connection map (confined to the database queue)

std::shared_ptr<SqliteConnection> TranscriptDatabase::cachedConnection(const QString& key)
{
    // Returns the cached connection only if it is open, its path still names the same file (device
    // and inode) and "SELECT 1" runs. Otherwise the entry is erased and the connection closed, and
    // nullptr tells openConnection to open anew.
    auto it = m_connections.find(key);
    if (it == m_connections.end())
        return nullptr;
    CachedConnection& entry = it->second;
    bool valid = entry.connection && entry.connection->isOpen();
    QString reason;
    QString details;
    if (valid) {
        // A file that was deleted or replaced behind our back must not keep receiving writes.
        quint64 device = 0;
        quint64 inode = 0;
        if (!fileIdentity(entry.connection->path(), device, inode) || device != entry.device || inode != entry.inode) {
            valid = false;
            reason = QStringLiteral("the database file was removed or replaced");
        }
    }
    if (valid) {
        try {
            entry.connection->scalar(QStringLiteral("SELECT 1"));
        } catch (const SqliteError& error) {
            valid = false;
            reason = error.message();
            details = error.details();
        }
    }
    if (!valid) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Existing connection is invalid, will create a new one. Error: ") + reason);
        if (!details.isEmpty())
            dbLog(QStringLiteral("🔍 [CRITICAL] SQL Error code: ") + details);
        // Copied before the erase, which destroys the entry `entry` refers to.
        auto connection = entry.connection;
        m_connections.erase(it);
        if (connection)
            connection->close();
        return nullptr;
    }
    // A hit counts as a use, moving the connection away from LRU eviction and idle closing.
    touchConnection(key);
    return entry.connection;
}

// Two separate marks: lastUsed is wall-clock time for the idle check in maintenance, useOrder a
// counter for least-recently-used eviction, which still works if the clock jumps.
void TranscriptDatabase::touchConnection(const QString& key)
{
    auto it = m_connections.find(key);
    if (it == m_connections.end())
        return;
    it->second.lastUsed = m_clock->now();
    it->second.useOrder = ++m_useCounter;
}

// Records a connection with its file identity and current use, then evicts least recently used
// entries down to maxOpenConnections.
void TranscriptDatabase::storeConnection(const QString& key, const std::shared_ptr<SqliteConnection>& connection)
{
    CachedConnection entry;
    entry.connection = connection;
    entry.lastUsed = m_clock->now();
    entry.useOrder = ++m_useCounter;
    // The result is ignored: if stat fails, the identity stays at the entry's defaults, and
    // cachedConnection compares against those on the next lookup.
    fileIdentity(connection->path(), entry.device, entry.inode);
    auto previous = m_connections.find(key);
    // A different connection already under this key is closed first; storing the same connection
    // again only refreshes its use marks.
    if (previous != m_connections.end() && previous->second.connection != connection) {
        previous->second.connection->close();
        m_connections.erase(previous);
    }
    m_connections[key] = entry;
    // Keep the number of open files bounded: close the least recently used connections.
    while (m_connections.size() > m_deps.maxOpenConnections) {
        auto oldest = std::min_element(m_connections.begin(), m_connections.end(), [](const auto& a, const auto& b) {
            return a.second.useOrder < b.second.useOrder;
        });
        // The entry just stored has the highest useOrder, so it is picked only if it is alone; the
        // check stops the loop rather than evicting it. Example: limit 2, entries with orders 3
        // and 5, new one 6: size 3 exceeds 2, so order 3 goes.
        if (oldest == m_connections.end() || oldest->first == key)
            break;
        dbLog(QStringLiteral("🔄 Closing least recently used connection: ") + oldest->first);
        auto old = oldest->second.connection;
        m_connections.erase(oldest);
        old.reset(); // closes unless an operation still holds it
    }
}

// Matches on absolute paths, so relative and absolute spellings of the same file both match;
// keepLog chooses closeKeepingLog over close, and includePooled also closes the pool's connections
// to that path.
void TranscriptDatabase::closeConnectionsToFile(const QString& databaseFilePath, bool keepLog, bool includePooled)
{
    const QString wanted = QFileInfo(databaseFilePath).absoluteFilePath();
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->second.connection && QFileInfo(it->second.connection->path()).absoluteFilePath() == wanted) {
            dbLog(QStringLiteral("🔒 Closing connection to ") + wanted + QStringLiteral(": ") + it->first);
            if (keepLog)
                it->second.connection->closeKeepingLog();
            else
                it->second.connection->close();
            // erase returns the next iterator, so the loop continues without a dangling one.
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
    if (includePooled)
        closePooledConnectionsForPath(databaseFilePath);
}

// With `checkpoint`, each open connection is optimised, its log checkpointed and truncated, and
// synchronous raised to FULL, each in its own try so one failure does not skip the others. Every
// entry is then interrupted, closed and dropped.
void TranscriptDatabase::closeAllCachedConnections(bool checkpoint)
{
    for (auto& [key, entry] : m_connections) {
        if (checkpoint && entry.connection && entry.connection->isOpen()) {
            try {
                entry.connection->execute(QStringLiteral("PRAGMA optimize"));
            } catch (const SqliteError& error) {
                dbLog(QStringLiteral("⚠️ Error optimizing connection ") + key + QStringLiteral(": ") + error.message());
            }
            try {
                entry.connection->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            } catch (const SqliteError& error) {
                dbLog(QStringLiteral("⚠️ Error checkpointing connection ") + key + QStringLiteral(": ") + error.message());
            }
            try {
                entry.connection->execute(QStringLiteral("PRAGMA synchronous = FULL"));
            } catch (const SqliteError& error) {
                dbLog(QStringLiteral("⚠️ Error setting synchronous mode: ") + error.message());
            }
        }
        if (entry.connection) {
            // interrupt asks any statement still running on this connection to stop before the
            // handle is closed.
            entry.connection->interrupt();
            entry.connection->close();
        }
        dbLog(QStringLiteral("🔄 Closed connection: ") + key);
    }
    m_connections.clear();
}

// Read through onQueue because the map may only be touched on the database queue.
std::size_t TranscriptDatabase::openConnectionCount()
{
    return onQueue([this] { return m_connections.size(); });
}

QStringList TranscriptDatabase::cachedConnectionKeys()
{
    return onQueue([this] {
        QStringList keys;
        for (const auto& entry : m_connections)
            keys.append(entry.first);
        return keys;
    });
}

bool TranscriptDatabase::hasCachedSegments(const QString& projectId, int track)
{
    // Same key form as invalidateSegmentCache builds: projectId_track_segments.
    const QString key = projectId + QLatin1Char('_') + QString::number(track) + QStringLiteral("_segments");
    return onQueue([&] { return m_transcriptSegmentsCache.contains(key); });
}

void TranscriptDatabase::waitForPendingWork()
{
    m_queue->drain();
}

void TranscriptDatabase::setKeepConnectionsPersistent(bool keep)
{
    // Set on the queue, where maintenance reads it.
    onQueue([&] { m_keepConnectionsPersistent = keep; });
}

// ---------------------------------------------------------------------------------------------
// Opening a connection

std::shared_ptr<SqliteConnection> TranscriptDatabase::getConnection(const QString& projectId, int track, Access access)
{
    // Public entry point: runs openConnection on the queue and waits for its result, which is
    // nullptr on any failure.
    return onQueue([&] { return openConnection(projectId, track, access); });
}

void TranscriptDatabase::configureConnection(SqliteConnection& connection)
{
    for (const char* pragma : kConnectionPragmas)
        connection.execute(QString::fromLatin1(pragma));
}

// Creates both tables, then counts tables; fewer than two makes it run both creations once more. A
// failing count is only logged, so the connection is still stored.
void TranscriptDatabase::ensureTables(SqliteConnection& connection, const QString& projectId)
{
    createTranscriptsTable(connection, projectId);
    createKeyMomentsTable(connection);
    try {
        const qint64 count =
            connection.scalarInteger(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")).value_or(0);
        dbLog(QStringLiteral("✅ [CRITICAL] Database has %1 tables").arg(count));
        if (count < 2) {
            dbLog(QStringLiteral("⚠️ [CRITICAL] Some tables might be missing, attempting to create them again"));
            createTranscriptsTable(connection, projectId);
            createKeyMomentsTable(connection);
        }
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Could not verify tables: ") + error.message());
    }
}

// Returns whether the folder can serve `access`. Read never creates, moves or writes anything;
// Write needs an existing folder; only Migrate may create a missing one. A plain file in the
// folder's place is moved aside for Write and Migrate.
bool TranscriptDatabase::prepareProjectFolder(const QString& folder, Access access)
{
    const QFileInfo info(folder);
    // A dangling symlink does not "exist" but counts as present here, so it is not created through
    // and goes to the not-a-directory branch instead.
    if (!info.exists() && !info.isSymLink()) {
        if (access == Access::Read) {
            dbLog(QStringLiteral("🔍 [CRITICAL] No project folder at ") + folder + QStringLiteral(", nothing to read"));
            return false;
        }
        // A project's folder is made only when the project is created. A missing folder means
        // the project was deleted (or never made): writing must not bring it back.
        if (access != Access::Migrate) {
            dbLog(QStringLiteral("❌ [CRITICAL] Project folder does not exist, nothing is written: ") + folder);
            return false;
        }
        if (!QDir().mkpath(folder)) {
            dbLog(QStringLiteral("❌ [CRITICAL] Error creating/verifying project directory: could not create ") + folder);
            return false;
        }
        dbLog(QStringLiteral("✅ [CRITICAL] Created project directory: ") + folder);
    } else if (!info.isDir()) {
        dbLog(QStringLiteral("❌ [CRITICAL] Path exists but is not a directory: ") + folder);
        if (access == Access::Read)
            return false;
        // For example the folder path followed by ".file." and the current seconds; if that name
        // is already taken the function gives up rather than overwrite it.
        const QString aside = folder + QStringLiteral(".file.") + QString::number(nowSeconds());
        if (QFileInfo::exists(aside) || !QFile::rename(folder, aside)) {
            dbLog(QStringLiteral("❌ [CRITICAL] Error creating/verifying project directory: could not move ") + folder
                  + QStringLiteral(" aside"));
            return false;
        }
        dbLog(QStringLiteral("🔄 [CRITICAL] Moved existing file to: ") + aside);
        if (!QDir().mkpath(folder)) {
            dbLog(QStringLiteral("❌ [CRITICAL] Error creating/verifying project directory: could not create ") + folder);
            return false;
        }
    } else {
        // The permission flags are logged in hexadecimal.
        dbLog(QStringLiteral("📁 [CRITICAL] Project directory exists: ") + folder
              + QStringLiteral(" (permissions %1)").arg(uint(info.permissions()), 0, 16));
    }

    // The write test puts a file into the folder: only opening for writing needs it. A read
    // leaves the folder as it found it.
    if (access == Access::Read)
        return true;
    // Tries once, then adds owner rights and tries a second time before giving up.
    if (isDirectoryWritable(folder))
        return true;
    dbLog(QStringLiteral("🔄 [CRITICAL] Attempting to fix directory permissions"));
    // Only the owner's rights are added: the folder is never opened up to group or others.
    QString permissionError;
    const bool changed = FolderPermissions::addOwnerAccess(folder, &permissionError);
    dbLog(QStringLiteral("🔄 [CRITICAL] Permission change completed: ")
          + (changed ? QStringLiteral("ok") : QStringLiteral("failed ") + permissionError));
    if (!isDirectoryWritable(folder)) {
        dbLog(QStringLiteral("❌ [CRITICAL] Permission test still failed after fixing: ") + folder);
        dbLog(QStringLiteral("❌ [CRITICAL] Database directory is not writable: ") + folder);
        return false;
    }
    dbLog(QStringLiteral("✅ [CRITICAL] Permission test succeeded after fixing permissions"));
    return true;
}

// Returns a ready connection or nullptr. Missing files are created only for Write and Migrate
// access, and only confirmed corruption at open, configure or test time leads to recoverDatabase.
std::shared_ptr<SqliteConnection> TranscriptDatabase::openConnection(const QString& projectId, int track, Access access)
{
    if (!isSafeProjectId(projectId)) {
        dbLog(QStringLiteral("❌ [CRITICAL] Refusing unsafe project id: \"%1\"").arg(projectId));
        return nullptr;
    }
    // The key is built first so a cached, still-valid connection skips all file checks below.
    const QString key = connectionKey(projectId, track);
    if (auto cached = cachedConnection(key))
        return cached;

    const QString folder = projectDirectory(projectId);
    if (folder.isEmpty())
        return nullptr;
    dbLog(QStringLiteral("📁 [CRITICAL] Using project directory: ") + folder);
    if (!prepareProjectFolder(folder, access))
        return nullptr;

    const QString path = QDir(folder).filePath(databaseFileName());
    dbLog(QStringLiteral("💾 [CRITICAL] Database path: ") + path);
    const QFileInfo file(path);
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // A zero-byte main file is handled in three ways: left alone if another cached connection uses
    // it, removed if it has no log, or backed up together with its log before opening.
    if (file.exists()) {
        dbLog(QStringLiteral("📊 [CRITICAL] Database file size: %1 bytes").arg(file.size()));
        if (file.size() == 0) {
            const bool walHasPages = wal.exists() && wal.size() > 0;
            bool liveConnection = false;
            // Compares path strings exactly, so only a connection opened with the same spelling of
            // the path counts.
            for (const auto& [otherKey, entry] : m_connections)
                liveConnection = liveConnection || (entry.connection && entry.connection->path() == path);
            if (liveConnection) {
                // Another track's connection is using it: a database that is simply still new.
            } else if (!walHasPages) {
                dbLog(QStringLiteral("⚠️ [CRITICAL] Database file exists but has 0 bytes, may be corrupted"));
                // With no log there is nothing to lose; removal lets the open below start a fresh
                // file.
                if (QFile::remove(path))
                    dbLog(QStringLiteral("🔄 [CRITICAL] Removed empty database file"));
            } else {
                // Until its first checkpoint a new database keeps every page in its log. Opened
                // cold, SQLite drops a log that sits beside an empty main file: copy the pair first.
                const QString backupPath = path + QStringLiteral(".backup.") + QString::number(nowSeconds());
                // Fails if the backup name is taken or either copy fails; the partial main copy is
                // removed and the originals are left untouched.
                if (QFileInfo::exists(backupPath) || !QFile::copy(path, backupPath)
                    || !QFile::copy(wal.filePath(), backupPath + QStringLiteral("-wal"))) {
                    dbLog(QStringLiteral("❌ [CRITICAL] Could not back up the empty database and its log; leaving them untouched"));
                    QFile::remove(backupPath);
                    return nullptr;
                }
                dbLog(QStringLiteral("✅ [CRITICAL] Created timestamped backup at: ") + backupPath);
            }
        }
    } else if (access == Access::Read) {
        dbLog(QStringLiteral("🔍 [CRITICAL] No database yet for project ") + projectId);
        return nullptr;
    }
    if (wal.exists())
        dbLog(QStringLiteral("💾 [CRITICAL] WAL file exists"));
    if (QFileInfo::exists(path + QStringLiteral("-shm")))
        dbLog(QStringLiteral("💾 [CRITICAL] SHM file exists"));

    std::shared_ptr<SqliteConnection> connection;
    dbLog(QStringLiteral("🔄 [CRITICAL] Connecting to database"));
    try {
        // For reading, an existing file only: a file removed meanwhile is not made anew.
        connection = access == Access::Read ? SqliteConnection::openExisting(path) : SqliteConnection::open(path);
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] Error connecting to database at ") + path + QStringLiteral(": ") + error.message());
        dbLog(QStringLiteral("🔍 [CRITICAL] SQLite error details: ") + error.details());
        // Other open errors, such as permissions, return nullptr and leave the file as it is.
        if (error.isConfirmedCorruption())
            return recoverDatabase(path, key);
        return nullptr;
    }
    try {
        configureConnection(*connection);
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] Error configuring database at ") + path + QStringLiteral(": ") + error.message());
        dbLog(QStringLiteral("🔍 [CRITICAL] SQLite error details: ") + error.details());
        connection->closeKeepingLog(); // a damaged file's log is left for the backup
        connection.reset();
        if (error.isConfirmedCorruption()) {
            dbLog(QStringLiteral("🔄 [CRITICAL] Potential database corruption or access issue detected, attempting recovery..."));
            return recoverDatabase(path, key);
        }
        return nullptr;
    }
    try {
        const qint64 answer = connection->scalarInteger(QStringLiteral("SELECT 1")).value_or(-1);
        dbLog(QStringLiteral("✅ [CRITICAL] Database connection verified with test query: %1").arg(answer));
    } catch (const SqliteError& error) {
        connection->closeKeepingLog(); // a damaged file's log is left for the backup
        connection.reset();
        dbLog(QStringLiteral("⚠️ [CRITICAL] Database connection verification failed: ") + error.message());
        dbLog(QStringLiteral("🔍 [CRITICAL] SQLite error details: ") + error.details());
        if (error.isConfirmedCorruption())
            return recoverDatabase(path, key);
        return nullptr;
    }
    // Tables are created before storing, so a cached connection has already had its table creation
    // tried.
    ensureTables(*connection, projectId);
    storeConnection(key, connection);
    dbLog(QStringLiteral("✅ [CRITICAL] Database connection successfully established and configured"));
    return connection;
}

// ---------------------------------------------------------------------------------------------
// Recovery of a damaged file

bool TranscriptDatabase::backupDatabase(const QString& databaseFilePath, const QString& backupPath)
{
    // First choice: SQLite's online backup, which reads committed pages from the log as well.
    try {
        // The source is opened read-only so the damaged file is not changed by the backup.
        auto source = SqliteConnection::openReadOnly(databaseFilePath);
        auto target = SqliteConnection::open(backupPath);
        // A null handle leaves rc at SQLITE_ERROR, so the file copy below is used.
        sqlite3_backup* backup = sqlite3_backup_init(target->handle(), "main", source->handle(), "main");
        int rc = SQLITE_ERROR;
        if (backup) {
            // A page count of -1 copies every page in one step; only SQLITE_DONE means the whole
            // database was copied.
            rc = sqlite3_backup_step(backup, -1);
            // Called in every case, to free the backup handle.
            sqlite3_backup_finish(backup);
        }
        if (rc == SQLITE_DONE) {
            target->close();
            dbLog(QStringLiteral("✅ [CRITICAL] Created timestamped backup at: ") + backupPath);
            return true;
        }
        dbLog(QStringLiteral("⚠️ [CRITICAL] Online backup failed (%1), copying the files instead")
                  .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Online backup failed (%1), copying the files instead").arg(error.message()));
    }
    // Removes whatever the failed online attempt may have left at the backup path, so the copies
    // start clean.
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")})
        QFile::remove(backupPath + suffix);

    // Second choice: the file itself together with its write-ahead log.
    if (!QFile::copy(databaseFilePath, backupPath)) {
        dbLog(QStringLiteral("❌ [CRITICAL] Failed to create timestamped backup: could not copy ") + databaseFilePath);
        QFile::remove(backupPath);
        return false;
    }
    const QString wal = databaseFilePath + QStringLiteral("-wal");
    // A missing log is fine; a log that exists but cannot be copied makes the whole backup fail,
    // and both copies are removed.
    if (QFileInfo::exists(wal) && !QFile::copy(wal, backupPath + QStringLiteral("-wal"))) {
        dbLog(QStringLiteral("❌ [CRITICAL] Failed to create timestamped backup: could not copy ") + wal);
        QFile::remove(backupPath);
        QFile::remove(backupPath + QStringLiteral("-wal"));
        return false;
    }
    dbLog(QStringLiteral("✅ [CRITICAL] Created timestamped backup at: ") + backupPath);
    return true;
}

// Runs on the queue: closes connections to the file, backs it up, removes or sets aside the file
// and its log, then creates, configures and caches an empty database under `connectionKey`.
// Returns nullptr, leaving the damaged file, if the backup fails.
std::shared_ptr<SqliteConnection> TranscriptDatabase::recoverDatabase(const QString& databaseFilePath,
                                                                      const QString& connectionKey)
{
    return onQueue([&]() -> std::shared_ptr<SqliteConnection> {
        const QString path = QFileInfo(databaseFilePath).absoluteFilePath();
        const qint64 stamp = nowSeconds();
        // The name gets "-1", "-2" and so on while taken; with stamp 1000 and ".backup.1000"
        // present, it becomes ".backup.1000-1".
        QString backupPath = path + QStringLiteral(".backup.") + QString::number(stamp);
        for (int n = 1; QFileInfo::exists(backupPath) || QFileInfo::exists(backupPath + QStringLiteral("-wal")); ++n)
            backupPath = path + QStringLiteral(".backup.%1-%2").arg(stamp).arg(n);
        dbLog(QStringLiteral("🔄 [CRITICAL] Starting database recovery process for: ") + path);

        // Nothing may keep writing to the file that is about to be replaced. No checkpoint on the
        // way out: the backup must see the log as it is, not folded into a damaged file.
        closeConnectionsToFile(path, true);

        dbLog(QStringLiteral("💾 [CRITICAL] Will create backup at: ") + backupPath);
        if (QFileInfo::exists(path)) {
            dbLog(QStringLiteral("🔍 [CRITICAL] Database file exists, proceeding with backup"));
            // Without a complete backup nothing is deleted.
            if (!backupDatabase(path, backupPath)) {
                dbLog(QStringLiteral("❌ [CRITICAL] Recovery aborted: no complete backup, the damaged database is left in place"));
                return nullptr;
            }
            // The old log and shared-memory files are removed once backed up, so the new database
            // does not start with the damaged file's log.
            for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                const QString companion = path + suffix;
                const QString kind = suffix.mid(1).toUpper();
                if (!QFileInfo::exists(companion))
                    continue;
                if (QFile::remove(companion))
                    dbLog(QStringLiteral("✅ [CRITICAL] Removed %1 file: ").arg(kind) + companion);
                else
                    dbLog(QStringLiteral("⚠️ [CRITICAL] Failed to remove %1 file: ").arg(kind) + companion);
            }
            // One retry after two seconds on the injected clock; if the file still cannot be
            // removed it is renamed aside instead.
            bool removed = QFile::remove(path);
            bool removedAfterDelay = false;
            if (!removed) {
                dbLog(QStringLiteral("⚠️ [CRITICAL] Failed to remove corrupt database: ") + path);
                dbLog(QStringLiteral("⏱️ [CRITICAL] Waiting 2 seconds before retrying..."));
                m_clock->sleepFor(2.0);
                removed = removedAfterDelay = QFile::remove(path);
                if (!removed)
                    dbLog(QStringLiteral("❌ [CRITICAL] Failed to remove corrupt database after delay: ") + path);
            }
            if (!removed) {
                // Numbered like the backup name: ".corrupt.<stamp>", then "-1", "-2" while taken.
                QString aside = path + QStringLiteral(".corrupt.") + QString::number(stamp);
                for (int n = 1; QFileInfo::exists(aside); ++n)
                    aside = path + QStringLiteral(".corrupt.%1-%2").arg(stamp).arg(n);
                if (!QFile::rename(path, aside)) {
                    dbLog(QStringLiteral("❌ [CRITICAL] Failed to rename corrupt database: ") + path);
                    return nullptr;
                }
                dbLog(QStringLiteral("✅ [CRITICAL] Renamed corrupt database to: ") + aside);
            } else if (removedAfterDelay) {
                dbLog(QStringLiteral("✅ [CRITICAL] Successfully removed database file after delay"));
            } else {
                dbLog(QStringLiteral("✅ [CRITICAL] Removed corrupt database file: ") + path);
            }
        } else {
            dbLog(QStringLiteral("🔍 [CRITICAL] Database file doesn't exist, will create a new one"));
        }

        // Recovery never creates the project folder; a missing folder ends it with nullptr.
        const QString folder = QFileInfo(path).absolutePath();
        // The database lives in its project's folder, which only project creation makes.
        if (!QFileInfo(folder).isDir()) {
            dbLog(QStringLiteral("❌ [CRITICAL] Project folder does not exist, no database is created: ") + folder);
            return nullptr;
        }
        if (!isDirectoryWritable(folder)) {
            dbLog(QStringLiteral("❌ [CRITICAL] Database directory is not writable: ") + folder);
            return nullptr;
        }
        dbLog(QStringLiteral("🔄 [CRITICAL] Creating new database at: ") + path);
        std::shared_ptr<SqliteConnection> connection;
        // A failure here returns nullptr; the backup stays in place.
        try {
            connection = SqliteConnection::open(path);
            configureConnection(*connection);
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("❌ [CRITICAL] Failed to recover database: ") + error.details());
            return nullptr;
        }
        dbLog(QStringLiteral("✅ [CRITICAL] Successfully created new database with optimized settings"));
        // The key names the project first; keys of ids with "_" still parse (last two fields dropped).
        QStringList parts = connectionKey.split(QLatin1Char('_'));
        // Example: key "my_proj_2_34567" splits into four parts; dropping the last two gives
        // "my_proj". A key with fewer than three parts gives an empty id.
        const QString projectId = parts.size() > 2 ? parts.mid(0, parts.size() - 2).join(QLatin1Char('_')) : QString();
        createTranscriptsTable(*connection, projectId);
        createKeyMomentsTable(*connection);
        try {
            const qint64 count =
                connection->scalarInteger(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'")).value_or(0);
            dbLog(QStringLiteral("✅ [CRITICAL] Created %1 tables in the new database").arg(count));
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("⚠️ [CRITICAL] Could not verify table creation: ") + error.message());
        }
        // Stored under the key it was asked for, so the next openConnection for that project and
        // track finds it.
        storeConnection(connectionKey, connection);
        // The rows now live only in the backup: nothing cached may show them as current.
        if (!projectId.isEmpty())
            invalidateSegmentCache(projectId, std::nullopt);
        dbLog(QStringLiteral("✅ [CRITICAL] Successfully recovered from database corruption"));
        // The old rows are not copied back; the log only says where the backup is.
        if (QFileInfo::exists(backupPath)) {
            dbLog(QStringLiteral("🔄 [CRITICAL] Attempting to restore data from backup..."));
            dbLog(QStringLiteral("ℹ️ [CRITICAL] Backup exists but data restoration is not implemented"));
            dbLog(QStringLiteral("ℹ️ [CRITICAL] The previous contents are kept in the backup at ") + backupPath);
        }
        return connection;
    });
}

// Posts recovery without waiting; path and key are captured by value so the job does not depend on
// the caller's strings.
void TranscriptDatabase::scheduleRecovery(const QString& projectId, int track)
{
    const QString path = QDir(projectDirectory(projectId)).filePath(databaseFileName());
    const QString key = connectionKey(projectId, track);
    m_queue->post([this, path, key] { recoverDatabase(path, key); });
}

// ---------------------------------------------------------------------------------------------
// Caches and resets

void TranscriptDatabase::invalidateSegmentCache(const QString& projectId, std::optional<int> track)
{
    // With a track only that track's entry goes; without one, every key cacheKeysWithPrefix picks
    // for the project. Called on the queue.
    if (track) {
        m_transcriptSegmentsCache.remove(projectId + QLatin1Char('_') + QString::number(*track) + QStringLiteral("_segments"));
        return;
    }
    for (const QString& key : cacheKeysWithPrefix(m_transcriptSegmentsCache.keys(), projectId))
        m_transcriptSegmentsCache.remove(key);
}

// Clears cached segments on the queue, skipping a repeat within the cooldown, then closes pooled
// connections to the project's file only if the reset ran.
void TranscriptDatabase::resetTranscriptCache(const QString& projectId, std::optional<int> track)
{
    const QString trackText = track ? QString::number(*track) : QStringLiteral("all");
    const bool ran = onQueue([&] {
        const double now = m_clock->monotonicSeconds();
        // Skips when the project matches, the last reset named a track, the request is for all
        // tracks or that same track, and under 5 s have passed. Example: track 1 at t=10, then
        // track 1 or all tracks at t=13 are skipped; track 2 runs; track 1 at t=16 runs.
        if (m_lastResetProjectId && m_lastResetTrack && m_resetTimestamp && *m_lastResetProjectId == projectId
            && (!track || *track == *m_lastResetTrack) && now - *m_resetTimestamp < kResetCooldownSeconds) {
            logLine(QStringLiteral("🔴 [DB] Skipping redundant cache reset for project ") + projectId + QStringLiteral(", track ")
                    + trackText + QStringLiteral(" (within cooldown period)"));
            return false;
        }
        logLine(QStringLiteral("🔴 [DB] Resetting transcript cache for project ") + projectId + QStringLiteral(", track: ") + trackText);
        invalidateSegmentCache(projectId, track);
        m_lastResetProjectId = projectId;
        m_lastResetTrack = track;
        m_resetTimestamp = now;
        if (track)
            logLine(QStringLiteral("🔴 [DB] Cache reset for project ") + projectId + QStringLiteral(", track ") + trackText);
        else
            logLine(QStringLiteral("🔴 [DB] Cache reset for all tracks in project ") + projectId);
        return true;
    });
    // Done after the queue job returns, and only for ids isSafeProjectId accepts.
    if (ran && isSafeProjectId(projectId))
        closePooledConnectionsForPath(QDir(projectDirectory(projectId)).filePath(databaseFileName()));
}

// Posted without waiting, and only the pool is closed; the cached connection map is left as it is.
void TranscriptDatabase::closeAllConnections()
{
    dbLog(QStringLiteral("🔄 Closing all database connections (public method)"));
    m_queue->post([this] {
        closeAllPooledConnections();
        dbLog(QStringLiteral("✅ Closed all database connections"));
    });
}

void TranscriptDatabase::resetConnections(const QString& projectId)
{
    dbLog(QStringLiteral("🔄 Resetting connections for project: ") + projectId);
    if (!isSafeProjectId(projectId)) {
        dbLog(QStringLiteral("❌ Refusing unsafe project id: \"%1\"").arg(projectId));
        return;
    }
    const QString path = QDir(projectDirectory(projectId)).filePath(databaseFileName());
    // Waits on the queue, so on return the project's cached connections are closed and its
    // segments dropped.
    onQueue([&] {
        closeConnectionsToFile(path);
        invalidateSegmentCache(projectId, std::nullopt);
    });
    dbLog(QStringLiteral("✅ Reset connections for project ") + projectId);
}

void TranscriptDatabase::resetAllConnections()
{
    dbLog(QStringLiteral("🔄 [CRITICAL] Project directory changed, resetting all database connections"));
    // Posted without waiting. Cached connections are closed without a checkpoint, and the whole
    // segment cache is cleared since every folder may have moved.
    m_queue->post([this] {
        closeAllPooledConnections();
        closeAllCachedConnections(false);
        m_transcriptSegmentsCache.clear();
        dbLog(QStringLiteral("✅ [CRITICAL] All database connections reset due to project directory change"));
        dbLog(QStringLiteral("📂 [CRITICAL] New projects directory path: ") + projectsDirectory());
    });
}

void TranscriptDatabase::performConnectionMaintenance()
{
    dbLog(QStringLiteral("🧹 Performing connection maintenance"));
    // Runs on the queue like every other change to the map.
    m_queue->post([this] {
        const QDateTime now = m_clock->now();
        int closed = 0;
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            // Wall-clock idle time in seconds from lastUsed to now.
            const double idle = double(it->second.lastUsed.msecsTo(now)) / 1000.0;
            // With persistent connections on, nothing is closed, however long idle.
            if (m_keepConnectionsPersistent || idle <= kIdleConnectionSeconds) {
                ++it;
                continue;
            }
            // If optimize fails the connection stays open and is tried again on the next run.
            try {
                it->second.connection->execute(QStringLiteral("PRAGMA optimize"));
            } catch (const SqliteError& error) {
                dbLog(QStringLiteral("⚠️ Error optimizing connection before closing: ") + error.message());
                ++it;
                continue;
            }
            it->second.connection->close();
            it = m_connections.erase(it);
            ++closed;
        }
        if (closed > 0)
            dbLog(QStringLiteral("🧹 Closed %1 idle connections").arg(closed));
    });
}

void TranscriptDatabase::checkpointAndCloseAllConnections()
{
    dbLog(QStringLiteral("🔒 Closing all database connections"));
    // Waits on the queue: every cached connection is checkpointed and closed and all cached
    // segments dropped before this returns; pooled connections are not touched here.
    onQueue([this] {
        closeAllCachedConnections(true);
        m_transcriptSegmentsCache.clear();
    });
    dbLog(QStringLiteral("✅ Closed all database connections"));
}

} // namespace zelvora
