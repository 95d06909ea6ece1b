#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace zelvora {

class DatabaseConnectionPool;
class SerialQueue;

// Cache of transcript search results, kept on its own queue. Nothing fills it yet; it is emptied
// on termination clean-up.
class DatabaseSearchOptimizer {
public:
    struct SearchResult {
        QString text;
        double startTime = 0.0; // seconds
        double endTime = 0.0;   // seconds
        std::optional<int> paragraphId;
        QString projectId;
        int audioTrack = 0;
        double relevance = 0.0;
    };

    explicit DatabaseSearchOptimizer(DatabaseConnectionPool& connectionPool, double cacheExpirationTime = 300.0);
    ~DatabaseSearchOptimizer();

    double cacheExpirationTime() const { return m_cacheExpirationTime; }

    // Empties the cache; returns at once.
    void clearCache();
    // Number of cached queries (waits for queued work first).
    int cachedQueryCount() const;

private:
    QMap<QString, QList<SearchResult>> m_searchResultsCache; // only touched on m_cacheQueue
    const double m_cacheExpirationTime;
    QMap<QString, QDateTime> m_cacheTimestamps;
    DatabaseConnectionPool& m_connectionPool;
    std::unique_ptr<SerialQueue> m_cacheQueue;
};

} // namespace zelvora
