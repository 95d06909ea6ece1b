/*
 * Tests DatabaseConnectionPool through its public calls: adding SQLite connections under file
 * paths, counting them, closing them for one path or for all, idle maintenance driven by a fake
 * clock, the maintenance timer, and the debug lines it logs. Each test gets a fresh temporary
 * folder. openWithWal makes real WAL databases with a pending row, so a close can be checked by
 * the "-wal" file's size dropping to zero. LogCapture collects the pool's messages so that tests
 * can match exact lines and their order.
 */
#include "transcript_store/DatabaseConnectionPool.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

using namespace zelvora;
using zelvora::testing::LogCapture;

namespace {

// Prefix of the pool's own debug lines; the "No connections found" line carries a different
// prefix, so it is written out in full.
const QString kSwimmer = QStringLiteral("DEBUG: \U0001F3CA\u2642\uFE0F ");

class DatabaseConnectionPoolTest : public ::testing::Test {
protected:
    // Every path is built under m_dir, so the later file checks mean nothing without it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString dbPath(const QString& name = QStringLiteral("transcripts.db")) const { return m_dir.filePath(name); }

    // An open connection to a WAL database with one written row, so a checkpoint has work.
    sqlite3* openWithWal(const QString& path)
    {
        sqlite3* db = nullptr;
        // EXPECT rather than ASSERT, since ASSERT macros can only be used in functions returning
        // void.
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // The INSERT leaves its page in the "-wal" file, so a checkpoint on close has work to do
        // and the WAL size visibly falls to 0.
        EXPECT_EQ(sqlite3_exec(db,
                               "PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t(x);"
                               "INSERT INTO t VALUES (1);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        return db;
    }

    std::unique_ptr<DatabaseConnectionPool> makePool()
    {
        // At most 5 connections per file and a 300 s idle limit, as the first log line echoes; the
        // shared fake clock lets tests advance time by hand.
        return std::make_unique<DatabaseConnectionPool>(5, 300.0, 30000, m_clock);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<zelvora::testing::FakeClock> m_clock = std::make_shared<zelvora::testing::FakeClock>();
    LogCapture m_log;
};

} // namespace

TEST_F(DatabaseConnectionPoolTest, EmptyPoolOnlyLogs)
{
    auto pool = makePool();
    EXPECT_TRUE(m_log.lines().contains(
        kSwimmer + QStringLiteral("Initializing database connection pool with maxConnections=5, maxIdleTime=300.0s")));
    m_log.clear();

    pool->closeAllConnections();
    // The "/./" segment is gone in the logged path, so the path is standardised before the lookup.
    pool->closeConnectionsForPath(QStringLiteral("/data/Trip/./transcripts.db"));
    pool->performMaintenance();
    pool->waitForPendingWork();

    // Exact lines in order: closing with nothing pooled still logs its start and end lines, and
    // maintenance reports zero counts.
    EXPECT_EQ(m_log.lines(),
              (QStringList{
                  kSwimmer + QStringLiteral("Closing all connections in the pool"),
                  kSwimmer + QStringLiteral("All connections closed"),
                  kSwimmer + QStringLiteral("Closing all connections for /data/Trip/transcripts.db"),
                  QStringLiteral("DEBUG: ℹ️ No connections found for /data/Trip/transcripts.db"),
                  kSwimmer + QStringLiteral("Performing connection pool maintenance"),
                  kSwimmer + QStringLiteral("Maintenance complete: closed 0 idle connections, 0 connections remaining"),
              }));
}

TEST_F(DatabaseConnectionPoolTest, EquivalentPathsAddressOnePool)
{
    // Standardising drops a trailing slash and "." segments, resolves "..", and expands "~" to the
    // home folder.
    EXPECT_EQ(DatabaseConnectionPool::standardizePath(QStringLiteral("/a/b/")), QStringLiteral("/a/b"));
    EXPECT_EQ(DatabaseConnectionPool::standardizePath(QStringLiteral("/a/./b")), QStringLiteral("/a/b"));
    EXPECT_EQ(DatabaseConnectionPool::standardizePath(QStringLiteral("/a/c/../b")), QStringLiteral("/a/b"));
    EXPECT_EQ(DatabaseConnectionPool::standardizePath(QStringLiteral("~/x.db")), QDir::homePath() + QStringLiteral("/x.db"));

    auto pool = makePool();
    const QString path = dbPath();
    ASSERT_TRUE(pool->addConnection(path, openWithWal(path)));
    // A second handle to the same file, under a differently spelled path, lands in the same pool,
    // giving a count of 2.
    ASSERT_TRUE(pool->addConnection(m_dir.path() + QStringLiteral("/sub/../transcripts.db"), openWithWal(path)));
    EXPECT_EQ(pool->connectionCount(m_dir.path() + QStringLiteral("/./transcripts.db")), 2);

    // A doubled slash is normalised too, so this one call closes both connections.
    pool->closeConnectionsForPath(m_dir.path() + QStringLiteral("//transcripts.db"));
    EXPECT_EQ(pool->connectionCount(), 0);
}

TEST_F(DatabaseConnectionPoolTest, ClosingCheckpointsTheWriteAheadLog)
{
    auto pool = makePool();
    const QString path = dbPath();
    ASSERT_TRUE(pool->addConnection(path, openWithWal(path)));
    const QFileInfo wal(path + QStringLiteral("-wal"));
    // Guards that the WAL really holds data before the close.
    ASSERT_GT(wal.size(), 0);

    pool->closeConnectionsForPath(path);
    pool->waitForPendingWork();
    // After the pending work finishes, a size of 0 shows the close checkpointed the WAL into the
    // main file.
    EXPECT_EQ(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
    EXPECT_TRUE(m_log.lines().contains(kSwimmer + QStringLiteral("Closed connection for ") + path));
    EXPECT_TRUE(m_log.lines().contains(kSwimmer + QStringLiteral("All connections closed for ") + path));
    EXPECT_EQ(pool->connectionCount(), 0);

    // The data written before the close is in the main file.
    sqlite3* db = nullptr;
    // Reopening shows the row survived the checkpoint.
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(DatabaseConnectionPoolTest, CloseAllEmptiesEveryPool)
{
    auto pool = makePool();
    ASSERT_TRUE(pool->addConnection(dbPath("a.db"), openWithWal(dbPath("a.db"))));
    // The third argument marks the connection as in use; closeAllConnections closes it anyway and
    // still checkpoints its WAL.
    ASSERT_TRUE(pool->addConnection(dbPath("b.db"), openWithWal(dbPath("b.db")), true));
    EXPECT_EQ(pool->connectionCount(), 2);
    pool->closeAllConnections();
    EXPECT_EQ(pool->connectionCount(), 0);
    EXPECT_EQ(QFileInfo(dbPath("b.db") + QStringLiteral("-wal")).size(), 0);
}

TEST_F(DatabaseConnectionPoolTest, MaintenanceRetiresOnlyIdleConnectionsPastTheLimit)
{
    auto pool = makePool();
    const QString busyPath = dbPath("busy.db");
    const QString idlePath = dbPath("idle.db");
    const QString freshPath = dbPath("fresh.db");
    ASSERT_TRUE(pool->addConnection(busyPath, openWithWal(busyPath), /*inUse=*/true));
    ASSERT_TRUE(pool->addConnection(idlePath, openWithWal(idlePath)));
    ASSERT_TRUE(pool->addConnection(freshPath, openWithWal(freshPath)));

    // Exactly at the limit nothing is retired.
    m_clock->advance(300.0);
    pool->markUsed(nullptr, false); // unknown connection: ignored
    // At exactly 300 s idle nothing is retired, so a connection must be idle longer than the
    // limit.
    pool->performMaintenance();
    EXPECT_EQ(pool->connectionCount(), 3);

    // Past the limit the idle one goes; the busy one stays however long it is held, and a
    // connection used recently stays too.
    sqlite3* fresh = openWithWal(freshPath);
    // Timeline: idle.db and the first fresh.db connection date from t=0 and are idle 300.5 s at
    // the next pass, so both are closed; this second one is marked used at t=300.5 and stays. Busy
    // stays too, hence "closed 2, 2 remaining".
    ASSERT_TRUE(pool->addConnection(freshPath, fresh));
    m_clock->advance(0.5);
    pool->markUsed(fresh, false);
    m_log.clear();
    pool->performMaintenance();
    pool->waitForPendingWork();
    EXPECT_EQ(pool->connectionCount(busyPath), 1);
    EXPECT_EQ(pool->connectionCount(idlePath), 0);
    EXPECT_EQ(pool->connectionCount(freshPath), 1);
    const QStringList lines = m_log.lines();
    EXPECT_TRUE(lines.contains(kSwimmer + QStringLiteral("Closed idle connection for ") + idlePath));
    // Only idle.db's pool empties; fresh.db's pool still holds its second connection.
    EXPECT_TRUE(lines.contains(kSwimmer + QStringLiteral("Removed empty pool for ") + idlePath));
    EXPECT_TRUE(lines.contains(
        kSwimmer + QStringLiteral("Maintenance complete: closed 2 idle connections, 2 connections remaining")));
}

TEST_F(DatabaseConnectionPoolTest, PoolStaysBoundedPerFile)
{
    // Limit of 2 per file: the third connection is refused, and so is a null handle.
    DatabaseConnectionPool pool(2, 300.0, 30000, m_clock);
    const QString path = dbPath();
    EXPECT_TRUE(pool.addConnection(path, openWithWal(path)));
    EXPECT_TRUE(pool.addConnection(path, openWithWal(path)));
    EXPECT_FALSE(pool.addConnection(path, openWithWal(path)));
    EXPECT_FALSE(pool.addConnection(path, nullptr));
    EXPECT_EQ(pool.connectionCount(path), 2);
}

TEST_F(DatabaseConnectionPoolTest, RestartingTheTimerKeepsOneTimer)
{
    auto pool = makePool();
    // Starting the timer twice still leaves one child QTimer, repeating every 60000 ms.
    pool->startMaintenanceTimer();
    pool->startMaintenanceTimer();
    const auto timers = pool->findChildren<QTimer*>();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers.front()->isActive());
    EXPECT_FALSE(timers.front()->isSingleShot());
    EXPECT_EQ(timers.front()->interval(), 60000);
}

TEST_F(DatabaseConnectionPoolTest, DestructionClosesEverything)
{
    const QString path = dbPath();
    {
        // The pool is destroyed at the end of this scope; its destructor closes the connection and
        // checkpoints the WAL.
        auto pool = makePool();
        ASSERT_TRUE(pool->addConnection(path, openWithWal(path)));
    }
    EXPECT_TRUE(m_log.lines().contains(kSwimmer + QStringLiteral("All connections closed")));
    EXPECT_EQ(QFileInfo(path + QStringLiteral("-wal")).size(), 0);
}
