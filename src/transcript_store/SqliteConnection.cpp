/*
 * Wraps one sqlite3 handle behind shared ownership. The three open functions differ only in their
 * flags and share openWithFlags, which turns a failed open into SqliteError and switches on
 * extended result codes. Queries go through SqliteStatement, which prepares against the raw handle
 * and throws on a closed one. Only execute steps the handle itself, so that it can run several
 * statements from one text. close and the destructor release the handle once, and closeKeepingLog
 * first turns off the closing checkpoint.
 */
#include "transcript_store/SqliteConnection.h"

#include <sqlite3.h>

namespace zelvora {

SqliteConnection::SqliteConnection(sqlite3* db, QString path)
    : m_db(db)
    , m_path(std::move(path))
{
}

SqliteConnection::~SqliteConnection()
{
    close();
}

std::shared_ptr<SqliteConnection> SqliteConnection::openWithFlags(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    const QByteArray utf8 = path.toUtf8();
    const int rc = sqlite3_open_v2(utf8.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite may return a handle even when opening fails, so its message and extended code are
        // read before it is released. Without a handle, rc supplies both.
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        const int extended = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SqliteError(rc, extended, message);
    }
    // From here on, result codes arrive in extended form; SqliteError masks them back to the
    // primary code.
    sqlite3_extended_result_codes(db, 1);
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<SqliteConnection>(new SqliteConnection(db, path));
}

std::shared_ptr<SqliteConnection> SqliteConnection::open(const QString& path)
{
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX);
}

std::shared_ptr<SqliteConnection> SqliteConnection::openExisting(const QString& path)
{
    return openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX);
}

std::shared_ptr<SqliteConnection> SqliteConnection::openReadOnly(const QString& path)
{
    // SQLITE_OPEN_URI is absent here, so the path is always read as a plain file name.
    return openWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX);
}

void SqliteConnection::execute(const QString& sql)
{
    if (!m_db)
        throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("database connection is closed"));
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = utf8.constData();
    const char* end = tail + utf8.size();
    // next points just past each prepared statement, so the loop walks the text one statement at a
    // time and stops at its end.
    while (tail && tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(m_db, tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK)
            throw SqliteError(rc, sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
        if (!stmt) // only blanks or a comment were left
            break;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) {
            // The error is built before finalize so that it carries this step's message and codes.
            const SqliteError error(rc, sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
            sqlite3_finalize(stmt);
            throw error;
        }
        sqlite3_finalize(stmt);
        tail = next;
    }
}

void SqliteConnection::run(const QString& sql, SqlBindings bindings)
{
    // A closed connection reaches SqliteStatement as a null handle, which throws SQLITE_MISUSE
    // there.
    SqliteStatement statement(m_db, sql);
    statement.bindAll(bindings);
    statement.run();
}

std::optional<QVariant> SqliteConnection::scalar(const QString& sql, SqlBindings bindings)
{
    SqliteStatement statement(m_db, sql);
    statement.bindAll(bindings);
    // Both a missing row and a NULL first column give nothing.
    if (!statement.step() || statement.isNull(0))
        return std::nullopt;
    return statement.value(0);
}

std::optional<qint64> SqliteConnection::scalarInteger(const QString& sql, SqlBindings bindings)
{
    SqliteStatement statement(m_db, sql);
    statement.bindAll(bindings);
    if (!statement.step())
        return std::nullopt;
    // A NULL or non-integer first column gives nothing through integer(0).
    return statement.integer(0);
}

SqliteStatement SqliteConnection::prepare(const QString& sql, SqlBindings bindings)
{
    SqliteStatement statement(m_db, sql);
    statement.bindAll(bindings);
    return statement;
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int SqliteConnection::changes() const
{
    return sqlite3_changes(m_db);
}

bool SqliteConnection::inTransaction() const
{
    // Autocommit is off only between BEGIN and COMMIT or ROLLBACK, so 0 means a transaction is
    // open; a closed connection reports none.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

void SqliteConnection::interrupt()
{
    if (m_db)
        sqlite3_interrupt(m_db);
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    // close_v2 defers the real close until every statement prepared on the handle is finalized,
    // and those statements can still be finalized after this. Clearing m_db makes a second close,
    // or the destructor, do nothing.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void SqliteConnection::closeKeepingLog()
{
    if (!m_db)
        return;
    // The option is set on this handle just before it closes, so it affects only this close.
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    close();
}

} // namespace zelvora
