#include "transcript_store/DatabaseSecurityIntegration.h"

#include "platform/Log.h"
#include "support/FakeClock.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/DatabaseSearchOptimizer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>

using namespace zelvora;

TEST(DatabaseSecurityIntegrationTest, TerminationClosesPooledConnectionsAndClearsTheSearchCache)
{
    std::mutex mutex;
    QStringList lines;
    setLogSink([&](const QString& line) {
        std::lock_guard lock(mutex);
        lines << line;
    });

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
    setLogSink({});

    std::lock_guard lock(mutex);
    EXPECT_TRUE(lines.contains(QStringLiteral("DEBUG: 🔒 Cleaning up database security components")));
    EXPECT_TRUE(lines.contains(QStringLiteral("DEBUG: 🧹 Cleared search cache")));
}
