#pragma once

#include "transcript_store/SqliteError.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <initializer_list>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace zelvora {

// A value bound to a positional "?" parameter. Every outside value reaches SQL this way,
// never as text spliced into a statement.
class SqlValue {
public:
    SqlValue() = default;                        // NULL
    SqlValue(std::nullopt_t) {}                  // NULL
    SqlValue(int v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(qint64 v) : m_kind(Kind::Integer), m_int(v) {}
    SqlValue(double v) : m_kind(Kind::Real), m_real(v) {}
    SqlValue(const QString& v) : m_kind(Kind::Text), m_text(v.toUtf8()) {}
    SqlValue(const char* v) : m_kind(Kind::Text), m_text(v) {}
    SqlValue(std::optional<int> v) { if (v) { m_kind = Kind::Integer; m_int = *v; } }
    SqlValue(const std::optional<QString>& v) { if (v) { m_kind = Kind::Text; m_text = v->toUtf8(); } }

    enum class Kind { Null, Integer, Real, Text };
    Kind kind() const { return m_kind; }
    qint64 integer() const { return m_int; }
    double real() const { return m_real; }
    const QByteArray& text() const { return m_text; }

private:
    Kind m_kind = Kind::Null;
    qint64 m_int = 0;
    double m_real = 0.0;
    QByteArray m_text;
};

using SqlBindings = std::initializer_list<SqlValue>;

// One prepared statement on an open connection. Step through rows with `step`; read columns
// typed, with nothing for NULL or a value of another kind. Reusable: `reset` and bind again.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const QString& sql); // throws SqliteError
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept;

    void bind(int index, const SqlValue& value); // 1-based
    void bindAll(SqlBindings values);
    void bindText(int index, const QString& text);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindNull(int index);

    // Advances to the next row: true while a row is available, false when done.
    bool step();
    // Runs a statement that returns no rows (or ignores them) to its end.
    void run();
    void reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::optional<qint64> integer(int column) const;
    std::optional<double> real(int column) const;
    std::optional<QString> text(int column) const;
    // Integer or real, converted: for the counts and values read as numbers.
    QVariant value(int column) const;

private:
    [[noreturn]] void fail(int rc) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace zelvora
