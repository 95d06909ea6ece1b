#pragma once

#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

struct sqlite3;

namespace zelvora {

class SerialQueue;

// Pooled SQLite connections per database file. Close requests (all connections, or those of one
// file) and the idle maintenance run one at a time on the pool's own queue; every public call
// returns at once. A maintenance pass every 60 s retires connections idle for longer than
// maxIdleTime. The pool owns the connections handed to it and closes each when it drops it.
class DatabaseConnectionPool : public QObject {
    Q_OBJECT
public:
    struct PooledConnection {
        std::shared_ptr<sqlite3> connection; // closed when the last holder lets go
        QDateTime lastUsedTime;
        bool inUse = false;
        int operationCount = 0;
        QString dbPath;
    };

    static constexpr double kMaintenanceInterval = 60.0; // seconds

    // The process-wide pool (maxConnections 5, maxIdleTime 300 s, connectionTimeout 30000),
    // living on the application thread.
    static DatabaseConnectionPool& shared();

    DatabaseConnectionPool(int maxConnections, double maxIdleTime, int connectionTimeout,
                           std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~DatabaseConnectionPool() override;

    int maxConnections() const { return m_maxConnections; }
    double maxIdleTime() const { return m_maxIdleTime; }
    int connectionTimeout() const { return m_connectionTimeout; }

    // (Re)starts the repeating maintenance timer; a running one is stopped first.
    void startMaintenanceTimer();
    // Checkpoints, interrupts and closes every pooled connection and empties the pool.
    void closeAllConnections();
    // The same for the connections of one database file (the path is standardised first).
    void closeConnectionsForPath(const QString& path);
    // Retires connections not in use and idle for longer than maxIdleTime.
    void performMaintenance();

    // Hands an open connection to the pool, which then owns it. Refused (and the connection
    // closed) when its file already has maxConnections pooled connections.
    bool addConnection(const QString& path, sqlite3* connection, bool inUse = false);
    // Marks a pooled connection as used now, and whether someone holds it.
    void markUsed(sqlite3* connection, bool inUse);
    // Number of pooled connections, of one file or (with an empty path) of all files.
    int connectionCount(const QString& path = {}) const;
    // Waits until every request submitted so far has run. Never call it from the pool's queue.
    void waitForPendingWork() const;

    // The key form of a database path: "~" expanded, "." and ".." resolved, no trailing "/".
    static QString standardizePath(const QString& path);

private:
    void closePooledConnection(const PooledConnection& pooled, const QString& key);

    const int m_maxConnections;
    const double m_maxIdleTime;
    const int m_connectionTimeout;
    std::shared_ptr<Clock> m_clock;
    QMap<QString, QList<PooledConnection>> m_connectionPools; // only touched on m_poolQueue
    QTimer* m_maintenanceTimer = nullptr;
    std::unique_ptr<SerialQueue> m_poolQueue;
};

} // namespace zelvora
