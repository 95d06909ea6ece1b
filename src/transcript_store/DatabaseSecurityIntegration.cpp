/*
 * Ties the store's shutdown together: on termination it logs under the security kind, then hands
 * off to the connection pool and the search cache.
 */
#include "transcript_store/DatabaseSecurityIntegration.h"

#include "platform/Log.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/DatabaseSearchOptimizer.h"

namespace zelvora {

DatabaseSecurityIntegration::DatabaseSecurityIntegration(DatabaseConnectionPool& connectionPool,
                                                         DatabaseSearchOptimizer& searchOptimizer)
    : m_connectionPool(connectionPool)
    , m_searchOptimizer(searchOptimizer)
{
}

void DatabaseSecurityIntegration::handleAppWillTerminate()
{
    log(LogKind::Security, QStringLiteral("Cleaning up database security components"));
    // Connections are closed before cache clearing is queued, and this method does not wait for
    // that queue.
    m_connectionPool.closeAllConnections();
    m_searchOptimizer.clearCache();
}

} // namespace zelvora
