/*
 * Keeps open SQLite connections in a map from standardised database path to a list of entries,
 * read and written only inside work run on m_poolQueue. Close requests and maintenance are posted
 * and return at once, while addConnection and connectionCount get their answer back through sync.
 * A repeating timer on the pool's thread drives performMaintenance. Each entry holds a shared_ptr
 * whose deleter closes the handle, so dropping entries from the map is what closes connections.
 */
#include "transcript_store/DatabaseConnectionPool.h"

#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <cmath>
#include <optional>

namespace zelvora {

namespace {

const QString kPoolLabel = QStringLiteral("com.zelvora.database.connectionPool");

void poolLog(const QString& message)
{
    logLine(QStringLiteral("DEBUG: \U0001F3CA\u2642\uFE0F ") + message);
}

// A double the way the rest of the log writes it: 300 as "300.0", 0.5 as "0.5".
QString doubleText(double value)
{
    // Whole numbers under 1e15 in magnitude get exactly one decimal; NaN, infinities, fractions
    // and larger whole numbers such as 1e20 fall through to the shortest round-trip form.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// Runs one statement; on failure returns SQLite's message.
std::optional<QString> execute(sqlite3* connection, const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return std::nullopt;
    // SQLite may fail without a message; then the generic text for the result code stands in, and
    // sqlite3_free accepts the null pointer.
    QString text = message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_free(message);
    return text;
}

std::shared_ptr<sqlite3> owned(sqlite3* connection)
{
    // sqlite3_close_v2 runs when the last shared_ptr copy goes, so a connection stays open while
    // any PooledConnection copy of it still exists.
    return std::shared_ptr<sqlite3>(connection, [](sqlite3* c) { sqlite3_close_v2(c); });
}

} // namespace

DatabaseConnectionPool& DatabaseConnectionPool::shared()
{
    // Created on first call by a thread-safe local static initialisation and never deleted, so its
    // destructor does not run.
    static DatabaseConnectionPool* instance = [] {
        auto* pool = new DatabaseConnectionPool(5, 300.0, 30000);
        // The maintenance timer needs an event loop: keep the pool on the application thread.
        if (auto* app = QCoreApplication::instance(); app && pool->thread() != app->thread())
            pool->moveToThread(app->thread());
        return pool;
    }();
    return *instance;
}

DatabaseConnectionPool::DatabaseConnectionPool(int maxConnections, double maxIdleTime, int connectionTimeout,
                                               std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent)
    , m_maxConnections(maxConnections)
    , m_maxIdleTime(maxIdleTime)
    , m_connectionTimeout(connectionTimeout)
    , m_clock(clock ? std::move(clock) : Clock::system())
    , m_poolQueue(std::make_unique<SerialQueue>(kPoolLabel))
{
    poolLog(QStringLiteral("Initializing database connection pool with maxConnections=%1, maxIdleTime=%2s")
                .arg(m_maxConnections)
                .arg(doubleText(m_maxIdleTime)));
    startMaintenanceTimer();
}

DatabaseConnectionPool::~DatabaseConnectionPool()
{
    // Stopping and deleting the timer before posting the close means no maintenance pass can be
    // queued after it.
    if (m_maintenanceTimer) {
        m_maintenanceTimer->stop();
        delete m_maintenanceTimer;
        m_maintenanceTimer = nullptr;
    }
    closeAllConnections();
    m_poolQueue.reset(); // runs what is still queued, the close above included
}

void DatabaseConnectionPool::startMaintenanceTimer()
{
    // The timer belongs to the pool's thread; from elsewhere the request is queued there.
    QPointer<DatabaseConnectionPool> self(this);
    // Any existing timer is deleted and replaced, so there is only ever one; the QPointer makes a
    // queued install do nothing if the pool was destroyed before it ran.
    auto install = [self] {
        if (!self)
            return;
        if (self->m_maintenanceTimer) {
            self->m_maintenanceTimer->stop();
            delete self->m_maintenanceTimer;
        }
        auto* timer = new QTimer(self);
        timer->setInterval(static_cast<int>(kMaintenanceInterval * 1000));
        timer->setSingleShot(false);
        connect(timer, &QTimer::timeout, self, [self] {
            if (self)
                self->performMaintenance();
        });
        timer->start();
        self->m_maintenanceTimer = timer;
    };
    if (QThread::currentThread() == thread())
        install();
    else
        QMetaObject::invokeMethod(this, install, Qt::QueuedConnection);
}

void DatabaseConnectionPool::closePooledConnection(const PooledConnection& pooled, const QString& key)
{
    sqlite3* connection = pooled.connection.get();
    for (const char* sql : {"PRAGMA optimize", "PRAGMA wal_checkpoint(TRUNCATE)"}) {
        if (const auto error = execute(connection, sql)) {
            log(LogKind::Warning, QStringLiteral("Error closing connection: ") + *error);
            return;
        }
    }
    sqlite3_interrupt(connection);
    poolLog(QStringLiteral("Closed connection for ") + key);
}

void DatabaseConnectionPool::closeAllConnections()
{
    m_poolQueue->post([this] {
        poolLog(QStringLiteral("Closing all connections in the pool"));
        for (auto it = m_connectionPools.cbegin(); it != m_connectionPools.cend(); ++it) {
            for (const PooledConnection& pooled : it.value())
                closePooledConnection(pooled, it.key());
        }
        m_connectionPools.clear(); // releases (closes) every connection
        poolLog(QStringLiteral("All connections closed"));
    });
}

void DatabaseConnectionPool::closeConnectionsForPath(const QString& path)
{
    const QString key = standardizePath(path);
    m_poolQueue->post([this, key] {
        poolLog(QStringLiteral("Closing all connections for ") + key);
        const auto it = m_connectionPools.constFind(key);
        if (it == m_connectionPools.cend()) {
            log(LogKind::Info, QStringLiteral("No connections found for ") + key);
            return;
        }
        for (const PooledConnection& pooled : it.value())
            closePooledConnection(pooled, key);
        m_connectionPools.remove(key);
        poolLog(QStringLiteral("All connections closed for ") + key);
    });
}

void DatabaseConnectionPool::performMaintenance()
{
    m_poolQueue->post([this] {
        poolLog(QStringLiteral("Performing connection pool maintenance"));
        const QDateTime now = m_clock->now();
        int closed = 0;
        for (auto it = m_connectionPools.begin(); it != m_connectionPools.end(); ++it) {
            QList<PooledConnection> kept;
            for (const PooledConnection& pooled : it.value()) {
                // With maxIdleTime 300, an entry last used 300000 ms ago (300.0 s) is kept and one
                // used 300500 ms ago (300.5 s) is retired; entries marked in use are kept however
                // old.
                const double idleSeconds = static_cast<double>(pooled.lastUsedTime.msecsTo(now)) / 1000.0;
                if (pooled.inUse || idleSeconds <= m_maxIdleTime) {
                    kept.append(pooled);
                    continue;
                }
                // A retired entry gets optimize and a PASSIVE checkpoint, which does not wait on
                // other readers or writers. It is left out of kept either way, so an error changes
                // only the log line and the closed count.
                std::optional<QString> error = execute(pooled.connection.get(), "PRAGMA optimize");
                if (!error)
                    error = execute(pooled.connection.get(), "PRAGMA wal_checkpoint(PASSIVE)");
                if (error) {
                    log(LogKind::Warning, QStringLiteral("Error closing idle connection: ") + *error);
                } else {
                    poolLog(QStringLiteral("Closed idle connection for ") + it.key());
                    ++closed;
                }
            }
            it.value() = kept; // retired connections are released here
        }
        int remaining = 0;
        // A second pass erases lists that are now empty, so no key is left without connections,
        // and sums the rest for the summary line.
        for (auto it = m_connectionPools.begin(); it != m_connectionPools.end();) {
            if (it.value().isEmpty()) {
                poolLog(QStringLiteral("Removed empty pool for ") + it.key());
                it = m_connectionPools.erase(it);
            } else {
                remaining += static_cast<int>(it.value().size());
                ++it;
            }
        }
        poolLog(QStringLiteral("Maintenance complete: closed %1 idle connections, %2 connections remaining")
                    .arg(closed)
                    .arg(remaining));
    });
}

bool DatabaseConnectionPool::addConnection(const QString& path, sqlite3* connection, bool inUse)
{
    if (!connection)
        return false;
    // Wrapped before the sync so the pool owns the handle on every path: when the entry is
    // refused, this local is its only holder and closes it on return.
    auto pooled = owned(connection);
    const QString key = standardizePath(path);
    return m_poolQueue->sync([&] {
        QList<PooledConnection>& list = m_connectionPools[key];
        if (list.size() >= m_maxConnections) {
            // operator[] above inserted an empty list for a new key; it can be full while empty
            // only when maxConnections is zero or less, and then the inserted key is removed so a
            // refusal leaves no trace.
            if (list.isEmpty())
                m_connectionPools.remove(key);
            log(LogKind::Warning, QStringLiteral("Connection pool for %1 is full (%2 connections)")
                                      .arg(key)
                                      .arg(m_maxConnections));
            return false; // `pooled` closes the refused connection
        }
        list.append(PooledConnection{pooled, m_clock->now(), inUse, 0, key});
        return true;
    });
}

void DatabaseConnectionPool::markUsed(sqlite3* connection, bool inUse)
{
    // Matched by raw pointer across every file's list; only the first match is updated, an unknown
    // pointer is ignored, and each call counts one operation.
    m_poolQueue->post([this, connection, inUse] {
        for (auto& list : m_connectionPools) {
            for (PooledConnection& pooled : list) {
                if (pooled.connection.get() == connection) {
                    pooled.lastUsedTime = m_clock->now();
                    pooled.inUse = inUse;
                    ++pooled.operationCount;
                    return;
                }
            }
        }
    });
}

int DatabaseConnectionPool::connectionCount(const QString& path) const
{
    const QString key = path.isEmpty() ? QString() : standardizePath(path);
    return m_poolQueue->sync([&] {
        if (!key.isEmpty())
            return static_cast<int>(m_connectionPools.value(key).size());
        int total = 0;
        for (const auto& list : m_connectionPools)
            total += static_cast<int>(list.size());
        return total;
    });
}

void DatabaseConnectionPool::waitForPendingWork() const
{
    m_poolQueue->drain();
}

QString DatabaseConnectionPool::standardizePath(const QString& path)
{
    // Only "~" alone or a leading "~/" is expanded; mid(1) keeps the slash, so "~/a" becomes the
    // home path plus "/a", while "~name" is left as is.
    QString expanded = path;
    if (expanded == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    if (expanded.isEmpty())
        return expanded;
    // cleanPath resolves "." and ".." and drops duplicate and trailing slashes:
    // "~/db/../a.sqlite/" becomes the home path plus "/a.sqlite".
    return QDir::cleanPath(expanded);
}

} // namespace zelvora
