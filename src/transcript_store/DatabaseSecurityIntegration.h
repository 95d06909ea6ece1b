#pragma once

namespace zelvora {

class DatabaseConnectionPool;
class DatabaseSearchOptimizer;

// Clean-up of the store's pooled connections and search cache when the application ends.
class DatabaseSecurityIntegration {
public:
    DatabaseSecurityIntegration(DatabaseConnectionPool& connectionPool, DatabaseSearchOptimizer& searchOptimizer);

    // Closes every pooled connection and empties the search cache. Both return at once.
    void handleAppWillTerminate();

private:
    DatabaseConnectionPool& m_connectionPool;
    DatabaseSearchOptimizer& m_searchOptimizer;
};

} // namespace zelvora
