#include "transcript_store/DatabaseSecurityIntegration.h"

#include "support/FakeClock.h"
#include "support/LogCapture.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/DatabaseSearchOptimizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace zelvora;

TEST(DatabaseSecurityIntegrationTest, TerminationClosesPooledConnectionsAndClearsTheSearchCache)
{
    zelvora::testing::LogCapture log;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("transcripts.db"));
    DatabaseConnectionPool pool(5, 300.0, 30000, std::make_shared<zelvora::testing::FakeClock>());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_TRUE(pool.addConnection(path, db));
    DatabaseSearchOptimizer optimizer(pool);
    DatabaseSecurityIntegration integration(pool, optimizer);

    integration.handleAppWillTerminate();
    EXPECT_EQ(pool.connectionCount(), 0);
    EXPECT_EQ(optimizer.cachedQueryCount(), 0);

    EXPECT_TRUE(log.hasLine(QStringLiteral("DEBUG: 🔒 Cleaning up database security components")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("DEBUG: 🧹 Cleared search cache")));
}
