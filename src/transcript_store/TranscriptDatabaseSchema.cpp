// Schema of a project database: creation, verification, in-place upgrades and the JSON mirrors.

#include "transcript_store/TranscriptDatabase.h"

#include "transcript_store/ProjectIdCheck.h"
#include "transcript_store/TranscriptDatabaseLog.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zelvora {

namespace {

const QStringList kCriticalColumns = {
    QStringLiteral("id"),         QStringLiteral("project_id"), QStringLiteral("audio_track"),
    QStringLiteral("transcript_text"), QStringLiteral("start_time"), QStringLiteral("end_time"),
    QStringLiteral("created_at"),
};

QString transcriptsCreateStatement(const QString& table, const QString& createdAtDefault)
{
    // `createdAtDefault` is our own date text (digits, '-', ':', '.', 'T'): a column default
    // cannot be a bound parameter.
    return QStringLiteral("CREATE TABLE IF NOT EXISTS \"%1\" ("
                          "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                          "\"project_id\" TEXT NOT NULL, "
                          "\"audio_track\" INTEGER NOT NULL, "
                          "\"transcript_text\" TEXT NOT NULL, "
                          "\"start_time\" REAL NOT NULL, "
                          "\"end_time\" REAL NOT NULL, "
                          "\"created_at\" TEXT NOT NULL DEFAULT '%2', "
                          "\"paragraph_id\" INTEGER)")
        .arg(table, createdAtDefault);
}

const char* const kFallbackTranscriptsStatement =
    "CREATE TABLE IF NOT EXISTS transcripts (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    project_id TEXT NOT NULL,\n"
    "    audio_track INTEGER NOT NULL,\n"
    "    transcript_text TEXT NOT NULL,\n"
    "    start_time REAL NOT NULL,\n"
    "    end_time REAL NOT NULL,\n"
    "    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "    paragraph_id INTEGER\n"
    ");";

} // namespace

// Looks the name up in sqlite_master with the table name bound. Any SQLite error is logged and
// reported as "absent", so callers cannot tell a failed query from a missing table.
bool TranscriptDatabase::tableExists(SqliteConnection& connection, const QString& table)
{
    try {
        auto name = connection.scalar(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"), {table});
        // A matching row yields its name as text. No row gives an empty result, so the method
        // returns false.
        return name && name->typeId() == QMetaType::QString;
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ Error checking if table ") + table + QStringLiteral(" exists: ") + error.message());
        return false;
    }
}

bool TranscriptDatabase::columnExists(SqliteConnection& connection, const QString& table, const QString& column)
{
    try {
        SqliteStatement rows = connection.prepare(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
        // The scan stops at the first exact, case-sensitive name match. When no row matches, the
        // method falls through to false.
        while (rows.step()) {
            if (rows.text(0) == column)
                return true;
        }
        return false;
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ Error checking if column ") + column + QStringLiteral(" exists in table ") + table
              + QStringLiteral(": ") + error.message());
        return false;
    }
}

// A "transcripts" table that lost a required column is rebuilt with the full schema and its rows
// copied across (missing values filled in), all in one transaction: no row is dropped.
void TranscriptDatabase::rebuildTranscriptsTable(SqliteConnection& connection, const QString& projectId)
{
    QStringList present;
    // paragraph_id is probed along with the critical columns, so that its values are carried over
    // when present. The rebuilt table always has that column either way.
    for (const QString& column : kCriticalColumns + QStringList{QStringLiteral("paragraph_id")}) {
        if (columnExists(connection, QStringLiteral("transcripts"), column))
            present.append(column);
    }
    auto has = [&](const char* name) { return present.contains(QLatin1String(name)); };
    // Only our own fixed column names go into the text; values are bound.
    QStringList targets;
    QStringList sources;
    // Without an "id" column in the old table, the target list leaves it out, and AUTOINCREMENT
    // numbers the copied rows afresh.
    if (has("id")) {
        targets << QStringLiteral("\"id\"");
        sources << QStringLiteral("\"id\"");
    }
    targets << QStringLiteral("\"project_id\"");
    // COALESCE fills NULLs, because the new table declares these columns NOT NULL. ?1 is bound to
    // this database's project id, so rows that lack one are assigned to it.
    sources << (has("project_id") ? QStringLiteral("COALESCE(\"project_id\", ?1)") : QStringLiteral("?1"));
    targets << QStringLiteral("\"audio_track\"");
    // A missing or NULL audio_track becomes track 1.
    sources << (has("audio_track") ? QStringLiteral("COALESCE(\"audio_track\", 1)") : QStringLiteral("1"));
    targets << QStringLiteral("\"transcript_text\"");
    sources << (has("transcript_text") ? QStringLiteral("COALESCE(\"transcript_text\", '')") : QStringLiteral("''"));
    targets << QStringLiteral("\"start_time\"");
    sources << (has("start_time") ? QStringLiteral("COALESCE(\"start_time\", 0.0)") : QStringLiteral("0.0"));
    targets << QStringLiteral("\"end_time\"");
    // end_time falls back to start_time, then 0.0. For example, a row with end_time NULL and
    // start_time 4.5 is copied with end_time 4.5. If both columns are missing, the row gets 0.0.
    sources << (has("end_time") ? (has("start_time") ? QStringLiteral("COALESCE(\"end_time\", \"start_time\", 0.0)")
                                                    : QStringLiteral("COALESCE(\"end_time\", 0.0)"))
                                : (has("start_time") ? QStringLiteral("COALESCE(\"start_time\", 0.0)") : QStringLiteral("0.0")));
    targets << QStringLiteral("\"created_at\"");
    // ?2 is the same `now` text that becomes the new table's created_at default. Filled-in rows
    // and later inserts without a date therefore share one timestamp.
    sources << (has("created_at") ? QStringLiteral("COALESCE(\"created_at\", ?2)") : QStringLiteral("?2"));
    if (has("paragraph_id")) {
        targets << QStringLiteral("\"paragraph_id\"");
        sources << QStringLiteral("\"paragraph_id\"");
    }

    const QString now = nowText();
    qint64 copied = 0;
    inTransaction(connection, [&] {
        // A "transcripts_rebuild" left over from an earlier attempt is dropped first. Otherwise
        // CREATE TABLE IF NOT EXISTS would keep that table and its rows, and the copy would land
        // on top of them.
        connection.execute(QStringLiteral("DROP TABLE IF EXISTS \"transcripts_rebuild\""));
        connection.execute(transcriptsCreateStatement(QStringLiteral("transcripts_rebuild"), now));
        connection.run(QStringLiteral("INSERT INTO \"transcripts_rebuild\" (%1) SELECT %2 FROM \"transcripts\"")
                           .arg(targets.join(QStringLiteral(", ")), sources.join(QStringLiteral(", "))),
                       {projectId, now});
        // This is read directly after the INSERT…SELECT, so it counts the copied rows, not the
        // effect of the DROP and ALTER that follow.
        copied = connection.changes();
        connection.execute(QStringLiteral("DROP TABLE \"transcripts\""));
        // The rename comes after the old table is dropped, because only then is the name
        // "transcripts" free.
        connection.execute(QStringLiteral("ALTER TABLE \"transcripts_rebuild\" RENAME TO \"transcripts\""));
    });
    dbLog(QStringLiteral("🔄 [CRITICAL] Rebuilt transcripts table, %1 rows copied").arg(copied));
}

void TranscriptDatabase::createTranscriptsTable(SqliteConnection& connection, const QString& projectId)
{
    dbLog(QStringLiteral("🔄 [CRITICAL] Creating/verifying transcripts table"));
    const QString table = QStringLiteral("transcripts");
    // verifiedBefore stays true only for a table that existed with all its critical columns. It
    // decides whether the write test at the end runs.
    bool verifiedBefore = false;
    try {
        if (tableExists(connection, table)) {
            verifiedBefore = true;
            dbLog(QStringLiteral("✓ [CRITICAL] Transcripts table already exists"));
            // paragraph_id is the only column added in place. It is nullable, so ALTER TABLE ADD
            // COLUMN works on a table that already holds rows, and it is handled before the
            // critical check so it never triggers a rebuild on its own.
            if (!columnExists(connection, table, QStringLiteral("paragraph_id"))) {
                dbLog(QStringLiteral("🔄 [CRITICAL] Adding missing paragraph_id column"));
                connection.execute(QStringLiteral("ALTER TABLE transcripts ADD COLUMN paragraph_id INTEGER"));
            }
            for (const QString& column : kCriticalColumns) {
                if (!columnExists(connection, table, column)) {
                    dbLog(QStringLiteral("❌ [CRITICAL] Critical column missing: ") + column
                          + QStringLiteral(". Rebuilding the table with its rows"));
                    // One missing column is enough to rebuild. The rebuilt table carries every
                    // column, so the loop stops. verifiedBefore is cleared so the new table gets
                    // the write test.
                    rebuildTranscriptsTable(connection, projectId);
                    verifiedBefore = false;
                    break;
                }
            }
        } else {
            dbLog(QStringLiteral("🆕 [CRITICAL] Transcripts table doesn't exist, creating new"));
        }
        // For a table that already exists, this is a no-op because of IF NOT EXISTS. Only when the
        // table is absent does it create one. An error anywhere in this block returns before the
        // indexes and full_transcripts are touched.
        connection.execute(transcriptsCreateStatement(table, nowText()));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] Error creating transcripts table: ") + error.message());
        dbLog(QStringLiteral("🔍 [CRITICAL] Error details: ") + error.details());
        return;
    }
    try {
        // Each index has its own try block, so a failure on one still lets the other be attempted.
        // Index failures are only warnings.
        connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS \"index_transcripts_on_project_id_audio_track\" "
                                          "ON \"transcripts\" (\"project_id\", \"audio_track\")"));
        dbLog(QStringLiteral("✅ [CRITICAL] Created or verified project_id/audio_track index"));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Error creating project_id/audio_track index: ") + error.message());
    }
    try {
        connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS \"index_transcripts_on_start_time\" "
                                          "ON \"transcripts\" (\"start_time\")"));
        dbLog(QStringLiteral("✅ [CRITICAL] Created or verified start_time index"));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Error creating start_time index: ") + error.message());
    }
    dbLog(QStringLiteral("✅ [CRITICAL] Transcripts table creation/verification complete"));
    // The table is checked again after the indexes. If it is still absent, a simpler statement is
    // tried, with a CURRENT_TIMESTAMP default instead of a fixed date text.
    if (!tableExists(connection, table)) {
        dbLog(QStringLiteral("❌ [CRITICAL] Failed to create transcripts table!"));
        try {
            connection.execute(QString::fromLatin1(kFallbackTranscriptsStatement));
            dbLog(QStringLiteral("🔄 [CRITICAL] Attempted fallback table creation with direct SQL"));
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("❌ [CRITICAL] Failed to create transcripts table: ") + error.message());
        }
    }
    try {
        // full_transcripts is created independently of the steps above and has no index or write
        // test.
        connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS full_transcripts "
                                          "(project_id TEXT NOT NULL, audio_track INTEGER NOT NULL, full_text TEXT NOT NULL)"));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] Error creating full_transcripts table: ") + error.message());
    }
    // Write test, for a table made in this call: one row in and out again. A table that was
    // already there has held rows before; testing it on every open would cost a write (and a
    // checkpoint) per project at every start.
    if (verifiedBefore)
        return;
    try {
        // The test row uses audio_track 999 under "test_project", so it stays apart from real
        // tracks. It is removed by the row id read straight after the insert.
        connection.run(QStringLiteral("INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time, "
                                      "created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                       {"test_project", 999, "This is a test entry", 0.0, 1.0, nowText()});
        const qint64 rowId = connection.lastInsertRowId();
        dbLog(QStringLiteral("✅ [CRITICAL] Successfully inserted test row with ID %1").arg(rowId));
        connection.run(QStringLiteral("DELETE FROM transcripts WHERE id = ?"), {rowId});
        // A successful delete reports a count of 1 here.
        dbLog(QStringLiteral("✅ [CRITICAL] Successfully deleted test row, count: %1").arg(connection.changes()));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Table verification test failed: ") + error.message());
    }
}

void TranscriptDatabase::createKeyMomentsTable(SqliteConnection& connection)
{
    try {
        // The three statements share one try block. If the table cannot be created, the index
        // statements and the later logs are skipped.
        connection.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS \"key_moments\" ("
                                          "\"id\" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
                                          "\"project_id\" TEXT NOT NULL, "
                                          "\"track_id\" INTEGER NOT NULL, "
                                          "\"section\" TEXT NOT NULL, "
                                          "\"start_time\" REAL NOT NULL, "
                                          "\"end_time\" REAL NOT NULL, "
                                          "\"summary\" TEXT NOT NULL, "
                                          "\"internal_tags\" TEXT)"));
        connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS \"index_key_moments_on_project_id_track_id\" "
                                          "ON \"key_moments\" (\"project_id\", \"track_id\")"));
        connection.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS \"index_key_moments_on_start_time\" "
                                          "ON \"key_moments\" (\"start_time\")"));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ [CRITICAL] Error creating key_moments table: ") + error.message());
        dbLog(QStringLiteral("🔍 [CRITICAL] Error details: ") + error.details());
        return;
    }
    dbLog(QStringLiteral("✅ [CRITICAL] Created key_moments table with indexes"));
    // The presence check goes through tableExists, so a query error shows up here as "false".
    dbLog(QStringLiteral("🔍 [CRITICAL] Key moments table exists: ")
          + (tableExists(connection, QStringLiteral("key_moments")) ? QStringLiteral("true") : QStringLiteral("false")));
    try {
        // This counts every index recorded for key_moments in sqlite_master, including any not
        // made here. A NULL result counts as 0.
        const qint64 count = connection
                                 .scalarInteger(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='index' "
                                                               "AND tbl_name='key_moments'"))
                                 .value_or(0);
        dbLog(QStringLiteral("🔍 [CRITICAL] Created %1 indexes for key_moments table").arg(count));
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("⚠️ [CRITICAL] Could not verify index creation: ") + error.message());
    }
}

void TranscriptDatabase::migrateDatabase(SqliteConnection& connection, const QString& projectId)
{
    dbLog(QStringLiteral("🔄 [CRITICAL] Checking if paragraph_id column exists in transcripts table"));
    // A missing transcripts table is handed to createTranscriptsTable, and the method returns at
    // once. On that path, key_moments and the JSON mirrors are not dealt with.
    if (!tableExists(connection, QStringLiteral("transcripts"))) {
        dbLog(QStringLiteral("🆕 [CRITICAL] Transcripts table doesn't exist, will be created with proper schema"));
        createTranscriptsTable(connection, projectId);
        return;
    }
    if (columnExists(connection, QStringLiteral("transcripts"), QStringLiteral("paragraph_id"))) {
        dbLog(QStringLiteral("✓ [CRITICAL] paragraph_id column already exists"));
    } else {
        dbLog(QStringLiteral("🔄 [CRITICAL] Adding paragraph_id column to transcripts table"));
        try {
            // A failed ALTER is only logged. The key_moments check and the JSON mirrors still run.
            connection.execute(QStringLiteral("ALTER TABLE transcripts ADD COLUMN paragraph_id INTEGER"));
            dbLog(QStringLiteral("✅ [CRITICAL] Successfully added paragraph_id column"));
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("⚠️ [CRITICAL] Error adding paragraph_id column: ") + error.message());
        }
    }
    // The key moments probe is silent: an error of its query counts as a missing table.
    bool keyMomentsPresent = false;
    try {
        const auto name = connection.scalar(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"),
                                            {QStringLiteral("key_moments")});
        keyMomentsPresent = name && name->typeId() == QMetaType::QString;
    } catch (const SqliteError&) {
    }
    if (!keyMomentsPresent) {
        dbLog(QStringLiteral("🆕 [CRITICAL] Key moments table doesn't exist, will be created"));
        // Creation runs only when the probe found no table, including when the probe itself
        // failed. createKeyMomentsTable uses IF NOT EXISTS, so a table that is really present is
        // left as it is.
        createKeyMomentsTable(connection);
    }
    ensureJSONFilesExist(connection, projectId);
}

// Writes "transcript_<track>.json" beside the database for every track of this project that has
// rows and no mirror yet. Rows of any other project id in the file are never mirrored: their
// mirror would land in a folder this database does not belong to.
void TranscriptDatabase::ensureJSONFilesExist(SqliteConnection& connection, const QString& projectId)
{
    // The project id is checked before it is used to build a folder path. An id that fails the
    // check writes nothing.
    if (!isSafeProjectId(projectId))
        return;
    const QString folder = projectDirectory(projectId);
    // The project folder must already exist. This method never creates it.
    if (!QFileInfo(folder).isDir())
        return;
    QList<int> tracks;
    try {
        SqliteStatement rows = connection.prepare(
            QStringLiteral("SELECT DISTINCT audio_track FROM transcripts WHERE project_id = ?"), {projectId});
        while (rows.step()) {
            // A NULL audio_track is mirrored as track 1. Values outside the int range are skipped,
            // because the file name and the JSON field take an int.
            const qint64 track = rows.integer(0).value_or(1);
            if (track >= std::numeric_limits<int>::min() && track <= std::numeric_limits<int>::max())
                tracks.append(int(track));
        }
    } catch (const SqliteError& error) {
        dbLog(QStringLiteral("❌ Error ensuring JSON files exist: ") + error.message());
        return;
    }
    for (int track : tracks) {
        const QString path = QDir(folder).filePath(QStringLiteral("transcript_%1.json").arg(track));
        // QFileInfo::exists follows links, so a dangling symlink reports false. The isSymLink test
        // catches that case as well, and nothing is written through any link at this path.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        dbLog(QStringLiteral("🔄 Creating JSON file for project %1, track %2").arg(projectId).arg(track));
        QJsonArray segments;
        try {
            // Segments come out in start_time order. A NULL text becomes an empty string, and NULL
            // times become 0.0.
            SqliteStatement rows = connection.prepare(QStringLiteral("    SELECT transcript_text, start_time, end_time\n"
                                                                     "    FROM transcripts\n"
                                                                     "    WHERE project_id = ? AND audio_track = ?\n"
                                                                     "    ORDER BY start_time"),
                                                      {projectId, track});
            while (rows.step()) {
                QJsonObject segment;
                segment.insert(QStringLiteral("text"), rows.text(0).value_or(QString()));
                segment.insert(QStringLiteral("start_time"), rows.real(1).value_or(0.0));
                segment.insert(QStringLiteral("end_time"), rows.real(2).value_or(0.0));
                segments.append(segment);
            }
        } catch (const SqliteError& error) {
            dbLog(QStringLiteral("❌ Error ensuring JSON files exist: ") + error.message());
            // A query error here ends the whole loop, leaving the remaining tracks unmirrored. A
            // write error below only skips the current track.
            return;
        }
        QJsonObject document;
        document.insert(QStringLiteral("project_id"), projectId);
        document.insert(QStringLiteral("audio_track"), track);
        document.insert(QStringLiteral("segments"), segments);
        // QSaveFile writes to a temporary file and renames it into place only on commit(). A
        // failed open, write or commit therefore leaves no partial file at the path.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(document).toJson(QJsonDocument::Indented)) < 0
            || !file.commit()) {
            dbLog(QStringLiteral("❌ Error creating JSON file: ") + file.errorString());
            continue;
        }
        dbLog(QStringLiteral("✅ Created JSON file at ") + path);
    }
}

} // namespace zelvora
