/*
 * Checks a project folder in four logged stages. It makes sure the folder exists, then writes and
 * removes a uniquely named scratch file. It then opens the folder's transcripts.db directly
 * through SQLite for a create, insert, count and drop cycle, and finally saves, reads and deletes
 * one segment through the caller's store operations. The helpers in the anonymous namespace wrap
 * raw SQLite calls and turn each failure into an SqliteFailure. Failure in either of the first two
 * stages ends the run, while a direct-connection failure is only logged and the store stage still
 * runs.
 */
#include "transcript_store/DatabaseTestHelper.h"

#include "platform/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <system_error>

namespace zelvora {

namespace {

void testLog(const QString& message)
{
    logLine(QStringLiteral("🧪 [TEST] ") + message);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A failure of the direct connection: SQLite's message, and the same with its extended code.
struct SqliteFailure {
    QString description;
    QString details;
};

// With a handle, the message and extended code come from SQLite's last error on it; without one,
// rc alone supplies both. For example, SQLITE_CANTOPEN with no handle gives details "SQLite error
// 14 (unable to open database file): unable to open database file".
SqliteFailure failureOf(sqlite3* db, int rc)
{
    const int extended = db ? sqlite3_extended_errcode(db) : rc;
    const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    return {message, QStringLiteral("SQLite error %1 (%2): %3")
                         .arg(extended)
                         .arg(QString::fromUtf8(sqlite3_errstr(extended)), message)};
}

std::optional<SqliteFailure> execute(sqlite3* db, const char* sql)
{
    // No row callback is given, so any rows a statement yields are dropped.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failureOf(db, rc);
    return std::nullopt;
}

// The first column of the first row, or a failure.
std::optional<SqliteFailure> scalar(sqlite3* db, const char* sql, QVariant& value)
{
    sqlite3_stmt* statement = nullptr;
    // On a prepare failure SQLite leaves no statement behind, so there is nothing to finalize.
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK)
        return failureOf(db, rc);
    rc = sqlite3_step(statement);
    // Cleared first, so no row, a NULL or a blob in the first column all leave an invalid
    // QVariant.
    value = QVariant();
    if (rc == SQLITE_ROW) {
        switch (sqlite3_column_type(statement, 0)) {
        case SQLITE_INTEGER: value = static_cast<qint64>(sqlite3_column_int64(statement, 0)); break;
        case SQLITE_FLOAT: value = sqlite3_column_double(statement, 0); break;
        case SQLITE_TEXT:
            value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            break;
        default: break;
        }
    }
    std::optional<SqliteFailure> failure;
    // SQLITE_ROW counts as success even if more rows follow, since only the first is read. The
    // failure is built before finalizing so it reports this step's error.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        failure = failureOf(db, rc);
    sqlite3_finalize(statement);
    return failure;
}

// The direct connection steps; the first failure ends them.
std::optional<SqliteFailure> directConnectionTest(const QString& databasePath)
{
    sqlite3* db = nullptr;
    // SQLITE_OPEN_CREATE makes this create transcripts.db when it is absent, so the test can leave
    // that file behind.
    const int rc = sqlite3_open_v2(QFile::encodeName(databasePath).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        const SqliteFailure failure = failureOf(db, rc);
        // A failed open may still return a handle that holds the error, so it is read first and
        // then released; closing a null handle does nothing.
        sqlite3_close_v2(db);
        return failure;
    }
    // Closed whichever way the steps end.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close_v2);
    testLog(QStringLiteral("✅ Direct connection successful"));

    // WAL mode is recorded in the database file itself, so later connections to it open in WAL
    // mode too.
    if (auto failure = execute(db, "PRAGMA journal_mode = WAL"))
        return failure;
    if (auto failure = execute(db, "PRAGMA synchronous = NORMAL"))
        return failure;
    testLog(QStringLiteral("✅ Set pragmas successfully"));

    QVariant version;
    if (auto failure = scalar(db, "SELECT sqlite_version()", version))
        return failure;
    testLog(QStringLiteral("✅ SQLite version: ") + version.toString());

    if (auto failure = execute(db, "CREATE TABLE IF NOT EXISTS db_test (\n    id INTEGER PRIMARY KEY,\n    name TEXT\n)"))
        return failure;
    testLog(QStringLiteral("✅ Created test table"));

    if (auto failure = execute(db, "INSERT INTO db_test (name) VALUES ('test_value')"))
        return failure;
    testLog(QStringLiteral("✅ Inserted test data"));

    QVariant count;
    if (auto failure = scalar(db, "SELECT COUNT(*) FROM db_test", count))
        return failure;
    // scalar stores SQLITE_INTEGER values as qint64, and any other shape is logged as 0 rows. If
    // an earlier run stopped before the drop, the table kept its row and this logs 2 rows.
    const qint64 rows = count.typeId() == QMetaType::LongLong ? count.toLongLong() : 0;
    testLog(QStringLiteral("✅ Read test data: %1 rows").arg(rows));

    if (auto failure = execute(db, "DROP TABLE db_test"))
        return failure;
    testLog(QStringLiteral("✅ Dropped test table"));
    testLog(QStringLiteral("✅ Direct SQLite connection test passed"));
    return std::nullopt;
}

} // namespace

void DatabaseTestHelper::runDatabaseTest(const QString& projectID, int audioTrack, const QString& projectDirectory,
                                         const StoreOperations& store)
{
    testLog(QStringLiteral("Starting database connection test"));
    testLog(QStringLiteral("Testing project: %1, track: %2").arg(projectID).arg(audioTrack));
    testLog(QStringLiteral("Project directory: ") + projectDirectory);

    // exists() follows links, so a link to nothing reports false; the isSymLink() check then keeps
    // stage 1 from creating anything in its place.
    const QFileInfo info(projectDirectory);
    testLog(QStringLiteral("Directory exists: %1, isDirectory: %2").arg(boolText(info.exists()), boolText(info.isDir())));

    // 1. The folder, created when nothing is there (something that is not a folder is left as it is
    //    and fails the write test below).
    if (!info.exists() && !info.isSymLink()) {
        // create_directories also makes missing parents and reports failure through error instead
        // of throwing. The path goes through QFile::encodeName to match the platform's file name
        // encoding.
        std::error_code error;
        std::filesystem::create_directories(QFile::encodeName(projectDirectory).toStdString(), error);
        if (error) {
            testLog(QStringLiteral("❌ Failed to create directory: ") + QString::fromStdString(error.message()));
            return;
        }
        testLog(QStringLiteral("Created project directory"));
    }

    // 2. Write and remove a scratch file.
    const QString testFile = QDir(projectDirectory)
                                 .filePath(QStringLiteral("db_test_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                           + QStringLiteral(".txt"));
    // A fresh UUID in the name keeps the probe from replacing an existing file. QSaveFile writes a
    // temporary file and renames it onto the name at commit. The chain stops at the first failing
    // call, and that call's error string is logged. 9 is the byte length of "test data".
    QSaveFile writer(testFile);
    if (!writer.open(QIODevice::WriteOnly) || writer.write(QByteArrayLiteral("test data")) != 9 || !writer.commit()) {
        testLog(QStringLiteral("❌ Failed directory write test: ") + writer.errorString());
        return;
    }
    testLog(QStringLiteral("✅ Successfully wrote test file"));
    QFile written(testFile);
    // Removal is part of the write test, so a folder that accepts new files but not deletions
    // fails here.
    if (!written.remove()) {
        testLog(QStringLiteral("❌ Failed directory write test: ") + written.errorString());
        return;
    }
    testLog(QStringLiteral("✅ Successfully removed test file"));

    // 3. A direct connection of our own, outside the store.
    const QString databasePath = QDir(projectDirectory).filePath(QStringLiteral("transcripts.db"));
    testLog(QStringLiteral("Database path: ") + databasePath);
    testLog(QStringLiteral("Attempting direct SQLite connection..."));
    // A failed direct connection is only logged; the store stage below still runs.
    if (const auto failure = directConnectionTest(databasePath)) {
        testLog(QStringLiteral("❌ Direct SQLite connection failed: ") + failure->description);
        testLog(QStringLiteral("❌ Error details: ") + failure->details);
    }

    // 4. The same project through the store.
    testLog(QStringLiteral("Testing through TranscriptDatabase..."));
    // An empty std::function counts as false, so a missing operation is logged as a failed result
    // instead of being called.
    const bool hasTranscript = store.hasTranscript && store.hasTranscript(projectID, audioTrack);
    testLog(QStringLiteral("hasTranscript check result: ") + boolText(hasTranscript));
    const TranscriptSegments segments = {
        TranscriptSegment(QStringLiteral("Test segment for database verification"), 0.0, 1.0)};
    // Save, read and delete run in that order whatever each earlier result was, so the delete is
    // attempted even when the save failed.
    const bool saved = store.saveTranscriptSegments && store.saveTranscriptSegments(projectID, audioTrack, segments);
    testLog(QStringLiteral("Save segment result: ") + boolText(saved));
    // A missing read operation yields an empty list, which is logged as 0 segments.
    const TranscriptSegments retrieved =
        store.getTranscriptSegments ? store.getTranscriptSegments(projectID, audioTrack) : TranscriptSegments();
    testLog(QStringLiteral("Retrieved %1 segments").arg(retrieved.size()));
    const bool deleted = store.deleteTranscript && store.deleteTranscript(projectID, audioTrack);
    testLog(QStringLiteral("Cleanup result: ") + boolText(deleted));
    testLog(QStringLiteral("Database test completed"));
}

} // namespace zelvora
