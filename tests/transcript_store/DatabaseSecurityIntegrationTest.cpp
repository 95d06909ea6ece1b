#include "transcript_store/DatabaseSecurityIntegration.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/DatabaseSearchOptimizer.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

using namespace zelvora;

// Termination really closes the pooled connection (its log is folded into the file and removed)
// and asks the search cache to empty itself.
TEST(DatabaseSecurityIntegrationTest, TerminationClosesPooledConnectionsAndClearsTheSearchCache)
{
    zelvora::testing::LogCapture log;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("transcripts.db"));
    DatabaseConnectionPool pool(5, 300.0, 30000, std::make_shared<zelvora::testing::FakeClock>());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(QFileInfo::exists(path + QStringLiteral("-wal")));
    ASSERT_TRUE(pool.addConnection(path, db));
    auto optimizer = std::make_unique<DatabaseSearchOptimizer>(pool);
    DatabaseSecurityIntegration integration(pool, *optimizer);

    integration.handleAppWillTerminate();
    pool.waitForPendingWork();
    optimizer.reset(); // finishes the clean-up queued on the cache's queue

    EXPECT_EQ(pool.connectionCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal"))); // the last connection to the file is gone
    EXPECT_TRUE(log.hasLine(QStringLiteral("DEBUG: 🔒 Cleaning up database security components")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("DEBUG: 🧹 Cleared search cache")));
}
