/*
 * Holds search results keyed by query text beside a timestamp map. Both maps are read and changed
 * only inside tasks on a private serial queue, so callers never take a lock.
 */
#include "transcript_store/DatabaseSearchOptimizer.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"

namespace zelvora {

DatabaseSearchOptimizer::DatabaseSearchOptimizer(DatabaseConnectionPool& connectionPool, double cacheExpirationTime)
    : m_cacheExpirationTime(cacheExpirationTime)
    , m_connectionPool(connectionPool)
    , m_cacheQueue(std::make_unique<SerialQueue>(QStringLiteral("com.zelvora.database.searchCache")))
{
}

DatabaseSearchOptimizer::~DatabaseSearchOptimizer()
{
    m_cacheQueue.reset(); // finishes queued work while the caches still exist
}

void DatabaseSearchOptimizer::clearCache()
{
    // The task captures this, so the queue must not outlive the object; the destructor releases it
    // first for that reason.
    m_cacheQueue->post([this] {
        m_searchResultsCache.clear();
        m_cacheTimestamps.clear();
        logLine(QStringLiteral("DEBUG: 🧹 Cleared search cache"));
    });
}

int DatabaseSearchOptimizer::cachedQueryCount() const
{
    // sync runs after the tasks already posted, so a clear posted earlier is reflected in the
    // count.
    return m_cacheQueue->sync([this] { return static_cast<int>(m_searchResultsCache.size()); });
}

} // namespace zelvora
