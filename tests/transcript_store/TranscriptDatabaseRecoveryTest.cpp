#include "TranscriptDatabaseFixture.h"

#include "transcript_store/SqliteError.h"

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class TranscriptDatabaseRecoveryTest : public TranscriptDatabaseFixture {
protected:
    // A healthy database with two segments on track 1, written and closed again.
    void makeHealthyDatabase(const QString& id)
    {
        makeProject(id);
        ASSERT_TRUE(db().saveTranscriptSegments(id, 1, segments({"one", "two"})));
        db().checkpointAndCloseAllConnections();
    }

    // Overwrites the start of the file's header in place, so SQLite no longer takes it for a
    // database; returns the header as it was.
    static QByteArray damageHeader(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return {};
        const QByteArray header = file.read(100);
        file.seek(0);
        file.write(QByteArray(16, 'x'));
        return header;
    }

    // The single backup of the project's file and its "-wal" (empty when either is missing).
    QString backupWithLog(const QString& id) const
    {
        QStringList backups = filesIn(folder(id), "transcripts.db.backup.*");
        backups.sort();
        if (backups.size() != 2 || backups[1] != backups[0] + "-wal")
            return {};
        return QDir(folder(id)).filePath(backups[0]);
    }

    // Counts the rows with `text` in a copy of the backup pair whose header is put back.
    qint64 rowsInMendedBackup(const QString& backup, const QByteArray& header, const char* text)
    {
        const QString mended = QDir(m_tmp.path()).filePath("mended.db");
        writeFile(mended, QByteArray(header).append(readFile(backup).mid(header.size())));
        writeFile(mended + "-wal", readFile(backup + "-wal"));
        return rawCount(mended, QStringLiteral("SELECT COUNT(*) FROM transcripts WHERE transcript_text = '%1'").arg(text));
    }
};

TEST(SqliteErrorTest, OnlyConfirmedDamageCountsAsCorruption)
{
    struct Case {
        int code;
        bool corrupt;
    };
    const Case cases[] = {{SQLITE_CORRUPT, true}, {SQLITE_NOTADB, true},  {SQLITE_IOERR, false},
                          {SQLITE_CANTOPEN, false}, {SQLITE_BUSY, false}, {SQLITE_ERROR, false},
                          {SQLITE_IOERR_SHORT_READ, false}, {SQLITE_CORRUPT_INDEX, true}};
    for (const Case& c : cases)
        EXPECT_EQ(SqliteError(c.code, c.code, "x").isConfirmedCorruption(), c.corrupt) << c.code;
}

// Garbage where the database belongs is set aside as a complete backup and replaced.
TEST_F(TranscriptDatabaseRecoveryTest, GarbageFileIsBackedUpAndRebuilt)
{
    const QByteArray garbage = QByteArray("this is not a database at all ").repeated(200);
    writeFile(dbFile("Demo"), garbage);

    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"fresh"})));
    const QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(QDir(folder("Demo")).filePath(backups.first())), garbage);
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"fresh"});
}

// A rebuild of a file whose log still holds commits: the backup holds those commits too.
TEST_F(TranscriptDatabaseRecoveryTest, BackupIncludesCommitsStillInTheWriteAheadLog)
{
    const QString source = QDir(m_tmp.path()).filePath("source.db");
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(source.toUtf8().constData(), &writer), SQLITE_OK);
    sqlite3_exec(writer, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('committed');", nullptr,
                 nullptr, nullptr);
    // Copied while the writer is open, so the commits are only in the log.
    const QByteArray main = readFile(source);
    const QByteArray wal = readFile(source + "-wal");
    sqlite3_close(writer);
    ASSERT_FALSE(wal.isEmpty());
    writeFile(dbFile("Demo"), main);
    writeFile(dbFile("Demo") + "-wal", wal);

    ASSERT_NE(db().recoverDatabase(dbFile("Demo"), db().connectionKey("Demo", 1)), nullptr);
    const QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    ASSERT_EQ(backups.size(), 1) << backups.join(",").toStdString();
    EXPECT_EQ(rawCount(QDir(folder("Demo")).filePath(backups.first()), "SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM sqlite_master WHERE name='t'"), 0);
}

// A damaged file met by an ordinary read, with commits still in its log: the backup keeps the log
// as it was, so those commits can still be recovered from it.
TEST_F(TranscriptDatabaseRecoveryTest, DamagedFileFoundByAReadIsBackedUpWithItsUntouchedLog)
{
    makeHealthyDatabase("Demo");
    // Another program commits a row that stays in the log: copied while it is still open.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(dbFile("Demo").toUtf8().constData(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                                   "VALUES ('Demo', 1, 'only in the log', 9.0, 10.0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QByteArray main = readFile(dbFile("Demo"));
    const QByteArray log = readFile(dbFile("Demo") + "-wal");
    sqlite3_close(writer);
    ASSERT_FALSE(log.isEmpty());
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbFile("Demo") + suffix);
    writeFile(dbFile("Demo"), main);
    writeFile(dbFile("Demo") + "-wal", log);
    const QByteArray header = damageHeader(dbFile("Demo"));
    const QByteArray damaged = readFile(dbFile("Demo"));

    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());

    const QString backup = backupWithLog("Demo");
    ASSERT_FALSE(backup.isEmpty()) << filesIn(folder("Demo")).join(",").toStdString();
    EXPECT_EQ(readFile(backup), damaged);
    EXPECT_EQ(readFile(backup + "-wal"), log);
    EXPECT_EQ(rowsInMendedBackup(backup, header, "only in the log"), 1);
    // And the project is usable again.
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"after"})));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"after"});
}

// The store's own open connection holds a commit in the log when another track finds the file
// damaged: closing that connection for the rebuild leaves its log to the backup.
TEST_F(TranscriptDatabaseRecoveryTest, RecoveryKeepsTheLogOfTheStoresOwnOpenConnection)
{
    makeHealthyDatabase("Demo");
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"kept in the log"})));
    ASSERT_GT(QFileInfo(dbFile("Demo") + "-wal").size(), 0);
    const QByteArray header = damageHeader(dbFile("Demo"));

    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 2).isEmpty());

    const QString backup = backupWithLog("Demo");
    ASSERT_FALSE(backup.isEmpty()) << filesIn(folder("Demo")).join(",").toStdString();
    EXPECT_EQ(rowsInMendedBackup(backup, header, "kept in the log"), 1);
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty()); // rebuilt empty
}

// Garbage in the main file and a log: when the online backup cannot read it, both files are copied.
TEST_F(TranscriptDatabaseRecoveryTest, UnreadableFileIsBackedUpWithItsLog)
{
    const QByteArray garbage = QByteArray(8192, 'g');
    const QByteArray log = QByteArray(4096, 'w');
    writeFile(dbFile("Demo"), garbage);
    writeFile(dbFile("Demo") + "-wal", log);
    ASSERT_NE(db().recoverDatabase(dbFile("Demo"), db().connectionKey("Demo", 1)), nullptr);
    QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    backups.sort();
    ASSERT_EQ(backups.size(), 2) << backups.join(",").toStdString();
    EXPECT_EQ(readFile(QDir(folder("Demo")).filePath(backups[0])), garbage);
    EXPECT_EQ(readFile(QDir(folder("Demo")).filePath(backups[1])), log);
}

// With the log unreadable as a file the backup cannot be complete: nothing is deleted.
TEST_F(TranscriptDatabaseRecoveryTest, RecoveryAbortsWhenTheBackupFails)
{
    const QByteArray garbage = QByteArray(8192, 'g');
    writeFile(dbFile("Demo"), garbage);
    QDir().mkpath(dbFile("Demo") + "-wal"); // a folder cannot be copied as a file

    EXPECT_EQ(db().recoverDatabase(dbFile("Demo"), db().connectionKey("Demo", 1)), nullptr);
    EXPECT_EQ(readFile(dbFile("Demo")), garbage);
    EXPECT_TRUE(filesIn(folder("Demo"), "*.backup.*").isEmpty());
}

// Transient failures ("unable to open database file" here) never delete anything.
TEST_F(TranscriptDatabaseRecoveryTest, UnopenableDatabaseIsReportedNotRepaired)
{
    QDir().mkpath(dbFile("Demo")); // a folder where the file belongs
    writeFile(QDir(dbFile("Demo")).filePath("keep.txt"), "precious");

    EXPECT_FALSE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"x"})));
    EXPECT_EQ(readFile(QDir(dbFile("Demo")).filePath("keep.txt")), "precious");
    EXPECT_TRUE(filesIn(folder("Demo"), "*.backup.*").isEmpty());
    EXPECT_TRUE(filesIn(folder("Demo"), "*.corrupt.*").isEmpty());
}

TEST_F(TranscriptDatabaseRecoveryTest, EmptyFileBecomesAFreshDatabaseWithoutBackup)
{
    writeFile(dbFile("Demo"), QByteArray());
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    EXPECT_TRUE(filesIn(folder("Demo"), "*.backup.*").isEmpty());
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='key_moments'"), 1);
}

// An empty main file beside a log that holds pages: SQLite would drop that log on open, so the
// pair is kept as a backup first.
TEST_F(TranscriptDatabaseRecoveryTest, EmptyFileWithAFilledLogIsBackedUpBeforeOpening)
{
    const QByteArray log = QByteArray("log pages that must survive ").repeated(300);
    writeFile(dbFile("Demo"), QByteArray());
    writeFile(dbFile("Demo") + "-wal", log);

    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    backups.sort();
    ASSERT_EQ(backups.size(), 2) << backups.join(",").toStdString();
    EXPECT_TRUE(backups[1].endsWith("-wal"));
    EXPECT_EQ(readFile(QDir(folder("Demo")).filePath(backups[1])), log);
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"a"});
}

// A corrupted page is found by a count; the repair runs on the database queue after a backup.
TEST_F(TranscriptDatabaseRecoveryTest, CorruptPageFoundByExistenceCheckIsRepairedAfterBackup)
{
    TranscriptSegments many;
    for (int i = 0; i < 400; ++i)
        many.append(TranscriptSegment(QStringLiteral("segment text number %1 with some words").arg(i), i, i + 1));
    makeProject(QStringLiteral("Demo"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, many));
    db().checkpointAndCloseAllConnections();
    QByteArray bytes = readFile(dbFile("Demo"));
    ASSERT_GT(bytes.size(), 4096 * 6);
    const qint64 rootPage = rawCount(dbFile("Demo"), "SELECT rootpage FROM sqlite_master WHERE name='index_transcripts_on_project_id_audio_track'");
    ASSERT_GT(rootPage, 1);
    bytes.replace((rootPage - 1) * 4096, 4096, QByteArray(4096, char(0x5a)));
    writeFile(dbFile("Demo"), bytes);

    writeFile(QDir(folder("Demo")).filePath("transcript_track1.json"), "{}");
    // Asked from work already on the database queue: the reply file answers, nothing is repaired.
    EXPECT_TRUE(db().databaseQueue().sync([&] { return db().hasTranscript(QStringLiteral("Demo"), 1); }));
    db().waitForPendingWork();
    EXPECT_TRUE(filesIn(folder("Demo"), "transcripts.db.backup.*").isEmpty());
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ❌ [CRITICAL] SQLite error in hasTranscript: ")));

    EXPECT_TRUE(db().hasTranscript(QStringLiteral("Demo"), 1)); // the reply file answers
    db().waitForPendingWork();
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ❌ [CRITICAL] SQLite error in hasTranscript via queue: ")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔄 [CRITICAL] Attempting database recovery due to SQL error")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔍 [CRITICAL] Database file exists, proceeding with backup")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ✅ [CRITICAL] Removed corrupt database file: ") + dbFile("Demo")));
    const QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    ASSERT_EQ(backups.size(), 1);
    // The backup is a complete, readable copy of the damaged database.
    EXPECT_EQ(rawCount(QDir(folder("Demo")).filePath(backups.first()), "SELECT COUNT(*) FROM transcripts"), 400);
    EXPECT_FALSE(db().hasTranscript(QStringLiteral("Demo"), 1)); // healthy again: the count answers
    EXPECT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"after"})));
}

// After a rebuild no track may keep writing into the replaced file.
TEST_F(TranscriptDatabaseRecoveryTest, RecoveryClosesEveryConnectionToTheFile)
{
    makeHealthyDatabase("Demo");
    const auto trackZero = db().getConnection(QStringLiteral("Demo"), 0);
    const auto trackOne = db().getConnection(QStringLiteral("Demo"), 1);
    ASSERT_NE(trackZero, nullptr);
    ASSERT_NE(trackOne, nullptr);

    const auto rebuilt = db().recoverDatabase(dbFile("Demo"), db().connectionKey("Demo", 1));
    ASSERT_NE(rebuilt, nullptr);
    // Closed before the file was replaced, even while someone still holds them.
    EXPECT_FALSE(trackZero->isOpen());
    EXPECT_FALSE(trackOne->isOpen());
    EXPECT_EQ(db().cachedConnectionKeys(), QStringList{db().connectionKey("Demo", 1)});
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 0, segments({"track zero"})));
    db().checkpointAndCloseAllConnections();
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts WHERE audio_track = 0"), 1);
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts WHERE audio_track = 1"), 0);
    // The old rows are in the backup.
    const QStringList backups = filesIn(folder("Demo"), "transcripts.db.backup.*");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(rawCount(QDir(folder("Demo")).filePath(backups.first()), "SELECT COUNT(*) FROM transcripts"), 2);
}

// A file deleted behind the store's back is not written to through a stale handle.
TEST_F(TranscriptDatabaseRecoveryTest, DeletedFileIsReopenedNotWrittenThroughAStaleHandle)
{
    makeHealthyDatabase("Demo");
    ASSERT_NE(db().getConnection(QStringLiteral("Demo"), 1), nullptr);
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(dbFile("Demo") + suffix);
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"new"})));
    db().checkpointAndCloseAllConnections();
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts"), 1);
}

TEST_F(TranscriptDatabaseRecoveryTest, FileWhereTheFolderBelongsIsSetAsideOnlyForWriting)
{
    writeFile(folder("Demo"), "someone's file");
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());
    EXPECT_EQ(readFile(folder("Demo")), "someone's file");

    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    EXPECT_TRUE(QFileInfo(folder("Demo")).isDir());
    const QStringList aside = filesIn(m_root, "Demo.file.*");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(m_root).filePath(aside.first())), "someone's file");
}

// A table that lost a required column is rebuilt with its rows, never dropped empty.
TEST_F(TranscriptDatabaseRecoveryTest, MissingCriticalColumnRebuildsTheTableKeepingRows)
{
    QDir().mkpath(folder("Demo"));
    rawExec(dbFile("Demo"), "CREATE TABLE transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT, "
                            "audio_track INTEGER, transcript_text TEXT, start_time REAL, created_at TEXT);"
                            "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time) "
                            "VALUES ('Demo', 1, 'first', 2.0), ('Demo', 1, 'second', 4.0);");

    const TranscriptSegments read = db().getTranscriptSegments(QStringLiteral("Demo"), 1);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], TranscriptSegment(QStringLiteral("first"), 2.0, 2.0));
    EXPECT_EQ(read[1].text, QStringLiteral("second"));
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM pragma_table_info('transcripts') WHERE name IN "
                                       "('end_time','paragraph_id')"),
              2);
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM sqlite_master WHERE name='transcripts_rebuild'"), 0);
}

TEST_F(TranscriptDatabaseRecoveryTest, OlderFileGainsParagraphColumnAndMissingTables)
{
    QDir().mkpath(folder("Demo"));
    rawExec(dbFile("Demo"), "CREATE TABLE transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL, "
                            "audio_track INTEGER NOT NULL, transcript_text TEXT NOT NULL, start_time REAL NOT NULL, "
                            "end_time REAL NOT NULL, created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
                            "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                            "VALUES ('Demo', 1, 'kept', 1.0, 2.0);");
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"kept"});
    EXPECT_TRUE(db().saveFullTranscript(QStringLiteral("Demo"), 1, QStringLiteral("full")));
    EXPECT_TRUE(db().saveKeyMoment(QStringLiteral("Demo"), 1, "S", 1.0, 2.0, "sum", std::nullopt));
}

TEST_F(TranscriptDatabaseRecoveryTest, DiagnosticsLeaveAHealthyDatabaseAlone)
{
    makeHealthyDatabase("Demo");
    ASSERT_NE(db().getConnection(QStringLiteral("Demo"), 1), nullptr);
    db().runDiagnostics(QStringLiteral("Demo"), 1);
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔬 [DIAGNOSTIC] Existing connection is valid, test query result: 1")));
    EXPECT_TRUE(logContains(QStringLiteral("All diagnostic tests passed successfully")));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), (QStringList{"one", "two"}));
    EXPECT_TRUE(filesIn(folder("Demo"), "*.backup.*").isEmpty());
}

} // namespace

namespace {

// Diagnostics repair only a file SQLite reports as damaged, and only after a backup; any other
// failure of their checks leaves the project's data where it is.
TEST_F(TranscriptDatabaseRecoveryTest, DiagnosticsRepairOnlyConfirmedDamage)
{
    makeHealthyDatabase("Refused");
    rawExec(dbFile("Refused"), "CREATE TRIGGER no_tests BEFORE INSERT ON transcripts WHEN NEW.project_id = 'diagnostic_test' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    db().runDiagnostics(QStringLiteral("Refused"), 1);
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔬 [DIAGNOSTIC] Error during diagnostics: refused")));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Refused"), 1)), (QStringList{"one", "two"}));
    EXPECT_TRUE(filesIn(folder("Refused"), "*.backup.*").isEmpty());

    TranscriptSegments many;
    for (int i = 0; i < 400; ++i)
        many.append(TranscriptSegment(QStringLiteral("segment text number %1 with some words").arg(i), i, i + 1));
    makeProject(QStringLiteral("Damaged"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Damaged"), 1, many));
    db().checkpointAndCloseAllConnections();
    QByteArray bytes = readFile(dbFile("Damaged"));
    const qint64 rootPage = rawCount(dbFile("Damaged"), "SELECT rootpage FROM sqlite_master WHERE "
                                                        "name='index_transcripts_on_project_id_audio_track'");
    ASSERT_GT(rootPage, 1);
    bytes.replace((rootPage - 1) * 4096, 4096, QByteArray(4096, char(0x5a)));
    writeFile(dbFile("Damaged"), bytes);

    db().runDiagnostics(QStringLiteral("Damaged"), 1);
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔬 [DIAGNOSTIC] Recovery was successful")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔬 [DIAGNOSTIC] Recovered connection test result: 1")));
    const QStringList backups = filesIn(folder("Damaged"), "transcripts.db.backup.*");
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(rawCount(QDir(folder("Damaged")).filePath(backups.first()), "SELECT COUNT(*) FROM transcripts"), 400);
    EXPECT_TRUE(db().saveTranscriptSegments(QStringLiteral("Damaged"), 1, segments({"after"})));
}

} // namespace
