/*
 * Owns one prepared statement on a borrowed connection handle. The constructor prepares it, the
 * bind calls fill 1-based parameters, and step or run executes it. The column readers check
 * SQLite's stored type before converting and return nothing on a mismatch. Every failing call
 * throws SqliteError through fail, which reads the message and extended code from the handle. The
 * statement is finalized on destruction, and a move hands it to the new object.
 */
#include "transcript_store/SqliteStatement.h"

#include <sqlite3.h>

namespace zelvora {

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql)
    : m_db(db)
{
    // A closed connection passes a null handle, so use after close throws here instead of reaching
    // SQLite.
    if (!db)
        throw SqliteError(SQLITE_MISUSE, SQLITE_MISUSE, QStringLiteral("database connection is closed"));
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) {
        // Anything SQLite left in m_stmt is released before throwing, because the destructor never
        // runs for an object whose constructor throws.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        fail(rc);
    }
}

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db)
    , m_stmt(other.m_stmt)
{
    // The source keeps its db pointer but loses the statement, so only one destructor finalizes
    // it.
    other.m_stmt = nullptr;
}

void SqliteStatement::fail(int rc) const
{
    // Without a handle, or when SQLite has no message, the generic text for rc is used.
    const char* message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
    const int extended = m_db ? sqlite3_extended_errcode(m_db) : rc;
    throw SqliteError(rc, extended, QString::fromUtf8(message ? message : sqlite3_errstr(rc)));
}

void SqliteStatement::bind(int index, const SqlValue& value)
{
    switch (value.kind()) {
    case SqlValue::Kind::Null:
        bindNull(index);
        break;
    case SqlValue::Kind::Integer:
        bindInt(index, value.integer());
        break;
    case SqlValue::Kind::Real:
        bindDouble(index, value.real());
        break;
    case SqlValue::Kind::Text: {
        const QByteArray& t = value.text();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the binding does not depend on the
        // caller's array staying alive.
        const int rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        if (rc != SQLITE_OK)
            fail(rc);
        break;
    }
    }
}

void SqliteStatement::bindAll(SqlBindings values)
{
    // SQLite numbers parameters from 1, so bindings {a, b} fill ?1 and ?2.
    int index = 1;
    for (const SqlValue& v : values)
        bind(index++, v);
}

void SqliteStatement::bindText(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // utf8 is destroyed when this returns, which is why SQLite must copy the bytes.
    const int rc = sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindInt(int index, qint64 value)
{
    const int rc = sqlite3_bind_int64(m_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindDouble(int index, double value)
{
    const int rc = sqlite3_bind_double(m_stmt, index, value);
    if (rc != SQLITE_OK)
        fail(rc);
}

void SqliteStatement::bindNull(int index)
{
    const int rc = sqlite3_bind_null(m_stmt, index);
    if (rc != SQLITE_OK)
        fail(rc);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The statement is reset before throwing so that it is back at its start and can be stepped
    // again.
    sqlite3_reset(m_stmt);
    fail(rc);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // reset alone keeps earlier bindings; clearing them makes every parameter NULL until it is
    // bound again.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::optional<qint64> SqliteStatement::integer(int column) const
{
    // NULL, REAL, TEXT and BLOB values all give nothing; no conversion is attempted.
    if (sqlite3_column_type(m_stmt, column) != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<double> SqliteStatement::real(int column) const
{
    const int type = sqlite3_column_type(m_stmt, column);
    // A REAL column holds an integral value as an integer when it was stored from one.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
        return std::nullopt;
    return sqlite3_column_double(m_stmt, column);
}

std::optional<QString> SqliteStatement::text(int column) const
{
    if (sqlite3_column_type(m_stmt, column) != SQLITE_TEXT)
        return std::nullopt;
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    // The size is read after column_text, so text with embedded NULs keeps its full length.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return QString::fromUtf8(data, size);
}

QVariant SqliteStatement::value(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant::fromValue<qint64>(sqlite3_column_int64(m_stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, column);
    case SQLITE_TEXT:
        // This cannot be empty, because the type was just checked as TEXT.
        return *text(column);
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        // A zero-length blob can come back as a null pointer; with size 0 that still gives an
        // empty array.
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }
    default:
        // NULL gives an invalid QVariant.
        return {};
    }
}

} // namespace zelvora
