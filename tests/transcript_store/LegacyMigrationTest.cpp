#include "TranscriptDatabaseFixture.h"
#include "support/WorkingFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

using zelvora::TranscriptDatabase;

// The single database of older versions, in Documents, holding the rows of every project.
class LegacyMigrationTest : public zelvora::testing::TranscriptDatabaseFixture {
protected:
    QString legacyFile() const { return QDir(m_documents).filePath(QStringLiteral("Zelvora_Transcripts.db")); }

    void writeLegacy(const QString& rows)
    {
        rawExec(legacyFile(), QStringLiteral("CREATE TABLE IF NOT EXISTS transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                             "project_id TEXT, audio_track INTEGER, transcript_text TEXT, start_time REAL, "
                                             "end_time REAL, created_at TEXT);")
                                  + rows);
    }

    qint64 rows(const QString& project, const QString& where = QStringLiteral("1")) const
    {
        return rawCount(dbFile(project), QStringLiteral("SELECT count(*) FROM transcripts WHERE ") + where);
    }
};

TEST_F(LegacyMigrationTest, NoLegacyFileOnlyLogs)
{
    db().migrateFromCentralizedDatabase();
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ✓ No centralized database found, migration not needed")));
    EXPECT_TRUE(filesIn(m_root).isEmpty());
}

// Rows reach their project's database track by track; NULL tracks count as track 1, NULL values
// get their fallbacks, rows without a usable project stay behind; the file is then set aside.
TEST_F(LegacyMigrationTest, CopiesEveryProjectsRowsAndSetsTheFileAside)
{
    writeLegacy(QStringLiteral(
        "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time, created_at) VALUES "
        "('Alpha', 1, 'one', 0.0, 1.0, 'old'), ('Alpha', NULL, 'untracked', 0.5, 0.75, 'old'),"
        "('Alpha', 2, 'twice', 3.0, 4.0, 'old'), ('Alpha', 2, 'twice', 3.0, 4.0, 'old'),"
        "('Beta', 1, NULL, NULL, NULL, NULL), (NULL, 1, 'orphan', 0, 1, 'old'), ('', 1, 'blank', 0, 1, 'old'),"
        "('../escape', 1, 'outside', 0, 1, 'old');"));

    db().migrateFromCentralizedDatabase();

    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Alpha"), 1)), (QStringList{"one", "untracked"}));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Alpha"), 2)), (QStringList{"twice", "twice"}));
    const auto beta = db().getTranscriptSegments(QStringLiteral("Beta"), 1);
    ASSERT_EQ(beta.size(), 1);
    EXPECT_EQ(beta[0].text, QString());
    EXPECT_EQ(beta[0].startTime, 0.0);
    EXPECT_EQ(beta[0].endTime, 0.0);
    // The migration's own time, in UTC.
    EXPECT_EQ(rows("Alpha", QStringLiteral("created_at LIKE '____-__-__T__:__:__Z'")), 4);
    EXPECT_FALSE(QFileInfo::exists(QDir(m_tmp.path()).filePath(QStringLiteral("escape"))));

    EXPECT_FALSE(QFileInfo::exists(legacyFile()));
    EXPECT_TRUE(QFileInfo::exists(legacyFile() + QStringLiteral(".migrated")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔄 Found 3 projects to migrate")));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 📝 Old database renamed to: ") + legacyFile()
                            + QStringLiteral(".migrated")));
}

// A legacy row whose project id begins with ":" (a resource path to Qt) is left behind: nothing is
// written into the working folder or anywhere outside the root, and the other projects migrate.
TEST_F(LegacyMigrationTest, ColonProjectIdsStayBehind)
{
    zelvora::testing::WorkingFolder working(QDir(m_tmp.path()).filePath(QStringLiteral("working")));
    writeLegacy(QStringLiteral("INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                               "VALUES ('Alpha', 1, 'a', 0, 1), (':escape', 1, 'outside', 0, 1), "
                               "(':/escape', 1, 'outside', 0, 1);"));

    db().migrateFromCentralizedDatabase();

    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Alpha"), 1)), QStringList{"a"});
    EXPECT_EQ(zelvora::testing::WorkingFolder::entries(), QStringList());
    EXPECT_EQ(filesIn(m_root), QStringList{"Alpha"});
    EXPECT_TRUE(logContains(QStringLiteral("Skipping legacy rows of a project id that is not a folder name: \":escape\"")));
    // The legacy file keeps every row, the skipped ones too.
    EXPECT_EQ(rawCount(legacyFile() + QStringLiteral(".migrated"),
                       QStringLiteral("SELECT count(*) FROM transcripts WHERE project_id LIKE ':%'")),
              2);
}

// A project whose copy fails keeps none of it (its transaction rolls back) and the legacy file
// stays for the next start; that start copies what is missing and never duplicates a row.
TEST_F(LegacyMigrationTest, FailedProjectRollsBackAndARerunAddsNoDuplicates)
{
    writeLegacy(QStringLiteral("INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                               "VALUES ('Alpha', 1, 'a', 0, 1), ('Alpha', 1, 'b', 1, 2), ('Beta', 1, 'c', 0, 1), "
                               "('Beta', 2, 'boom', 1, 2);"));
    makeProject(QStringLiteral("Beta"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Beta"), 7, segments({"kept"})));
    rawExec(dbFile("Beta"), "CREATE TRIGGER boom BEFORE INSERT ON transcripts WHEN NEW.transcript_text = 'boom' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    db().migrateFromCentralizedDatabase();
    EXPECT_EQ(rows("Alpha"), 2);
    EXPECT_EQ(rows("Beta"), 1); // only its own earlier row: the copy of track 1 rolled back too
    EXPECT_TRUE(QFileInfo::exists(legacyFile()));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ❌ Error during migration: ")));

    rawExec(dbFile("Beta"), "DROP TRIGGER boom;");
    db().migrateFromCentralizedDatabase();
    EXPECT_EQ(rows("Alpha"), 2);
    EXPECT_EQ(rows("Beta"), 3);
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Beta"), 2)), QStringList{"boom"});
    EXPECT_FALSE(QFileInfo::exists(legacyFile()));

    // A legacy file restored by hand is read again without adding anything.
    ASSERT_TRUE(QFile::rename(legacyFile() + QStringLiteral(".migrated"), legacyFile()));
    db().migrateFromCentralizedDatabase();
    EXPECT_EQ(rows("Alpha"), 2);
    EXPECT_EQ(rows("Beta"), 3);
}

TEST_F(LegacyMigrationTest, UnreadableLegacyFileStaysInPlace)
{
    writeFile(legacyFile(), "not a database at all, just some bytes that are long enough to matter");
    db().migrateFromCentralizedDatabase();
    EXPECT_TRUE(QFileInfo::exists(legacyFile()));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ❌ Error during migration: ")));

    QFile::remove(legacyFile());
    rawExec(legacyFile(), "CREATE TABLE other (x);");
    db().migrateFromCentralizedDatabase();
    EXPECT_TRUE(QFileInfo::exists(legacyFile()));
    EXPECT_TRUE(filesIn(m_root).isEmpty());
}

// The shared instance's start-up order: the legacy copy runs before the schema sweep.
TEST_F(LegacyMigrationTest, RunsDuringStartup)
{
    writeLegacy(QStringLiteral("INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                               "VALUES ('Alpha', 1, 'a', 0, 1);"));
    auto deps = dependencies();
    deps.runStartupTasks = true;
    m_db = std::make_unique<TranscriptDatabase>(deps);
    db().waitForStartupTasks();
    EXPECT_EQ(rows("Alpha"), 1);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("Alpha")).filePath(QStringLiteral("transcript_1.json"))));
    EXPECT_EQ(db().openConnectionCount(), 0u);
}

} // namespace
