#pragma once

#include "transcript_store/SqliteStatement.h"

#include <QString>

#include <memory>
#include <optional>

struct sqlite3;

namespace zelvora {

// One open SQLite database file. Opened read-write, created when missing, with URI names and in
// serialized threading mode. Every failing call throws SqliteError with SQLite's message and codes.
// The connection closes when the last owner lets go of it (or explicitly with `close`).
class SqliteConnection {
public:
    static std::shared_ptr<SqliteConnection> open(const QString& path); // throws SqliteError
    // Opens an existing file read-write; never creates it (SQLite's own -wal and -shm aside).
    static std::shared_ptr<SqliteConnection> openExisting(const QString& path);
    // Opens an existing file read-only (for backups of a damaged file); never creates it.
    static std::shared_ptr<SqliteConnection> openReadOnly(const QString& path);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    const QString& path() const { return m_path; }
    bool isOpen() const { return m_db != nullptr; }
    sqlite3* handle() const { return m_db; }

    // Runs each statement of the text in turn (rows are read and dropped).
    void execute(const QString& sql);
    // Runs one statement with positional bindings.
    void run(const QString& sql, SqlBindings bindings = {});
    // First column of the first row, or nothing when there is no row or it is NULL.
    std::optional<QVariant> scalar(const QString& sql, SqlBindings bindings = {});
    // A scalar read as a 64-bit integer; nothing when absent or not an integer.
    std::optional<qint64> scalarInteger(const QString& sql, SqlBindings bindings = {});
    SqliteStatement prepare(const QString& sql, SqlBindings bindings = {});

    qint64 lastInsertRowId() const;
    int changes() const;
    bool inTransaction() const;
    void interrupt();
    void close();
    // Closes without folding the write-ahead log into the main file, as the last connection's
    // close otherwise does: the "-wal" stays on disk exactly as it was. For a damaged file that is
    // about to be backed up, where the log may hold the only copy of recent commits.
    void closeKeepingLog();

private:
    SqliteConnection(sqlite3* db, QString path);
    static std::shared_ptr<SqliteConnection> openWithFlags(const QString& path, int flags);

    sqlite3* m_db = nullptr;
    QString m_path;
};

} // namespace zelvora
