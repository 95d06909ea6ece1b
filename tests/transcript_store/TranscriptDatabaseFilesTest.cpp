/*
 * Tests how the transcript store treats files and folders on disk. They cover which project ids
 * may be folder names and how cache keys are picked per project, and that lookups create nothing.
 * They check that deleting, renaming and clearing touch only the store's own database files, and
 * that open connections stay within a limit. They also check that the start-up sweep and a change
 * of projects folder close what they opened. The fixture supplies the store through db(), the
 * projects root in m_root, helpers for project folders and database files, and raw SQL access for
 * checking rows directly.
 */
#include "TranscriptDatabaseFixture.h"

#include "transcript_store/CacheKeySelection.h"
#include "transcript_store/ProjectIdCheck.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>
#include <vector>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class TranscriptDatabaseFilesTest : public TranscriptDatabaseFixture {
protected:
    // Sorted list of every path under the temporary directory, hidden ones included, compared
    // before and after to show that calls created, moved or removed nothing.
    QStringList everything() const
    {
        QStringList all;
        QDirIterator it(m_tmp.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            all.append(it.next());
        all.sort();
        return all;
    }

    // Number of this process's open file descriptors, read from /proc/self/fd, so it only gives a
    // count where that folder exists.
    static int openFileDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()); }
};

// An id must be one path component: empty, "." and "..", any slash, a leading dot or an embedded
// NUL are refused, while spaces, parentheses, non-ASCII letters and an inner dot pass.
TEST(ProjectIdCheckTest, OnlySingleSafePathComponentsPass)
{
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../x"),
                               QStringLiteral("a/b"), QStringLiteral(".hidden"), QStringLiteral("a") + QChar(0) + "b"})
        EXPECT_FALSE(isSafeProjectId(bad)) << bad.toStdString();
    for (const QString& good : {QStringLiteral("Demo"), QStringLiteral("My Video (2)"), QStringLiteral("a_b_c"),
                                QStringLiteral("Ünïcode"), QStringLiteral("x.y")})
        EXPECT_TRUE(isSafeProjectId(good)) << good.toStdString();
}

TEST(CacheKeySelectionTest, SelectsTheProjectsKeysByPrefix)
{
    // Only keys starting with "P_" are picked: "P" alone, "result_P_1" (prefix not at the start)
    // and lowercase "p_1" are left out, while "P_B_1" is still taken.
    QHash<QString, int> cache{{"P_1_segments", 1}, {"P_2", 2}, {"Q_1", 3}, {"P", 4}, {"result_P_1", 5},
                              {"P_B_1", 6},        {"p_1", 7}};
    QStringList keys = cacheKeysWithPrefix(cache, QStringLiteral("P"));
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"P_1_segments", "P_2", "P_B_1"}));
    // An empty cache gives an empty list.
    EXPECT_TRUE(cacheKeysWithPrefix(QHash<QString, int>{}, QStringLiteral("P")).isEmpty());
}

TEST_F(TranscriptDatabaseFilesTest, ConnectionKeyIsStableAndKeepsTheIdAsGiven)
{
    const QString key = db().connectionKey(QStringLiteral("a_b_c"), 2);
    EXPECT_EQ(key, db().connectionKey(QStringLiteral("a_b_c"), 2));
    // The key is the id as given, then the track, then a number of at most five digits with no
    // leading zero; underscores already in the id are kept.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^a_b_c_2_(0|[1-9][0-9]{0,4})$")).match(key).hasMatch()) << key.toStdString();
}

// Reads, checks and resets of a project that has no folder create nothing.
TEST_F(TranscriptDatabaseFilesTest, LookupsNeverCreateFolders)
{
    const QString p = QStringLiteral("Missing");
    // Each lookup of a missing project gives its empty answer (no segments, no text, zero
    // moments), while deletes count as success, and none of these calls makes the folder.
    EXPECT_TRUE(db().getTranscriptSegments(p, 1).isEmpty());
    EXPECT_FALSE(db().getRawTranscript(p, 1).has_value());
    EXPECT_FALSE(db().hasTranscript(p, 1));
    EXPECT_FALSE(db().hasKeyMoments(p, 1));
    EXPECT_EQ(db().countKeyMoments(p, 1), 0);
    EXPECT_EQ(db().getKeyMoments(p, 1), QList<zelvora::KeyMomentRow>{});
    EXPECT_TRUE(db().deleteTranscript(p, 1));
    EXPECT_TRUE(db().deleteKeyMoments(p, 1));
    EXPECT_TRUE(db().deleteAllDatabaseFiles(p));
    db().resetTranscriptCache(p);
    db().resetConnections(p);
    // A path is still computed for a valid id even when nothing is there; only an unsafe id gives
    // an empty path.
    EXPECT_FALSE(db().databasePath(p).isEmpty());
    // A missing folder is reported as not writable rather than created for the test.
    EXPECT_FALSE(db().isDirectoryWritable(folder(p)));
    EXPECT_FALSE(QFileInfo::exists(folder(p)));

    // A folder without a database gets none from a read either.
    QDir().mkpath(folder("Empty"));
    EXPECT_FALSE(db().hasTranscript(QStringLiteral("Empty"), 1));
    EXPECT_FALSE(QFileInfo::exists(dbFile("Empty")));
    // A write makes no project folder either: only creating the project does.
    EXPECT_FALSE(db().saveTranscriptSegments(p, 1, segments({"a"})));
    EXPECT_FALSE(QFileInfo::exists(folder(p)));
    // Into the folder of an existing project, writing is what creates the database.
    EXPECT_TRUE(db().saveTranscriptSegments(QStringLiteral("Empty"), 1, segments({"a"})));
    EXPECT_TRUE(QFileInfo::exists(dbFile("Empty")));
}

TEST_F(TranscriptDatabaseFilesTest, UnsafeProjectIdsAreRefusedBeforeAnyFileWork)
{
    // Snapshot of the whole temporary tree; every call in the loop must leave it unchanged.
    const QStringList before = everything();
    for (const QString& bad : {QStringLiteral(".."), QStringLiteral("../escape"), QStringLiteral("a/b"),
                               QStringLiteral(".hidden"), QString()}) {
        EXPECT_FALSE(db().saveTranscriptSegments(bad, 1, segments({"x"}))) << bad.toStdString();
        EXPECT_FALSE(db().saveFullTranscript(bad, 1, "x"));
        EXPECT_FALSE(db().saveKeyMoment(bad, 1, "s", 0, 1, "x", std::nullopt));
        EXPECT_FALSE(db().deleteTranscript(bad, 1));
        EXPECT_FALSE(db().deleteAllDatabaseFiles(bad));
        // An unsafe id is refused as the new id of a rename too, even when the old id is valid.
        EXPECT_FALSE(db().updateProjectID(QStringLiteral("Demo"), bad));
        EXPECT_FALSE(db().hasTranscript(bad, 1));
        EXPECT_TRUE(db().databasePath(bad).isEmpty());
        // Called for its side effects only; the final snapshot shows it did no file work either.
        db().runDiagnostics(bad, 1);
    }
    EXPECT_EQ(everything(), before);
}

TEST_F(TranscriptDatabaseFilesTest, DeletingDatabaseFilesKeepsOtherFilesAndClosesConnections)
{
    makeProject(QStringLiteral("Demo"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    // archive.sqlite-shm is expected to go along with the database, while transcripts.db.txt only
    // resembles one and stays, as the listing below shows.
    for (const char* name : {"archive.sqlite-shm", "metadata.json", "transcript_track0.json", "transcripts.db.txt"})
        writeFile(QDir(folder("Demo")).filePath(name), "x");

    EXPECT_TRUE(db().deleteAllDatabaseFiles(QStringLiteral("Demo")));
    EXPECT_EQ(filesIn(folder("Demo")), (QStringList{"metadata.json", "transcript_track0.json", "transcripts.db.txt"}));
    // The next write starts a fresh file instead of writing through a closed handle.
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());
    EXPECT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"b"})));
    db().checkpointAndCloseAllConnections();
    // Read straight from the file after closing, so it counts what reached disk: one row from the
    // write after the delete, none from before it.
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts"), 1);
}

// After a rename the rows of every table carry the new id, and a failure changes nothing.
TEST_F(TranscriptDatabaseFilesTest, RenameRewritesTheProjectIdInAllTablesAtOnce)
{
    makeProject(QStringLiteral("Old"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Old"), 1, segments({"a", "b"})));
    ASSERT_TRUE(db().saveFullTranscript(QStringLiteral("Old"), 1, "a b"));
    ASSERT_TRUE(db().saveKeyMoment(QStringLiteral("Old"), 1, "S", 1, 2, "m", std::nullopt));
    // Fills the cache for "Old" before the rename.
    db().getTranscriptSegments(QStringLiteral("Old"), 1);
    // The projects subsystem moves the folder first; close everything as it does.
    db().resetConnections(QStringLiteral("Old"));
    ASSERT_TRUE(QDir().rename(folder("Old"), folder("New")));

    // The trigger aborts any update of key_moments, so the rename fails partway and must leave
    // every table as it was.
    rawExec(dbFile("New"), "CREATE TRIGGER boom BEFORE UPDATE ON key_moments BEGIN SELECT RAISE(ABORT, 'no'); END;");
    EXPECT_FALSE(db().updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    // Both segment rows written above still carry the old id after the failed rename.
    EXPECT_EQ(rawCount(dbFile("New"), "SELECT COUNT(*) FROM transcripts WHERE project_id='Old'"), 2);
    // The failed rename does not bring the old folder back.
    EXPECT_FALSE(QFileInfo::exists(folder("Old")));

    rawExec(dbFile("New"), "DROP TRIGGER boom;");
    EXPECT_TRUE(db().updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    // All three tables must have no row left under the old id and at least one under the new.
    for (const char* table : {"transcripts", "full_transcripts", "key_moments"}) {
        EXPECT_EQ(rawCount(dbFile("New"), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE project_id='Old'").arg(table)), 0);
        EXPECT_GT(rawCount(dbFile("New"), QStringLiteral("SELECT COUNT(*) FROM %1 WHERE project_id='New'").arg(table)), 0);
    }
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("New"), 1)), (QStringList{"a", "b"}));
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Old"), 1).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(folder("Old")));
}

TEST_F(TranscriptDatabaseFilesTest, RenameMovesWhatIsLeftInTheOldFolder)
{
    makeProject(QStringLiteral("Old"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Old"), 1, segments({"a"})));
    writeFile(QDir(folder("Old")).filePath("metadata.json"), "{}");
    // This time the folder was not moved first, so the rename itself moves what the old folder
    // holds, metadata included, under the new name.
    EXPECT_TRUE(db().updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    EXPECT_FALSE(QFileInfo::exists(folder("Old")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("New")).filePath("metadata.json")));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("New"), 1)), QStringList{"a"});
}

TEST_F(TranscriptDatabaseFilesTest, OpenConnectionsStayBounded)
{
    // Store built with a connection limit of 4, which the checks below hold it to.
    m_db = std::make_unique<TranscriptDatabase>(dependencies(4));
    const int before = openFileDescriptors();
    for (int i = 0; i < 40; ++i)
        makeProject(QStringLiteral("P%1").arg(i));
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("P%1").arg(i), i % 2, segments({"a"})));
    EXPECT_LE(db().openConnectionCount(), 4u);
    // Each open database may hold up to three descriptors (the file and its WAL and shared-memory
    // companions), plus a margin of two: 4 * 3 + 2 = 14.
    EXPECT_LE(openFileDescriptors() - before, 4 * 3 + 2);
    // P0's connection was closed many writes ago, yet its data reads back.
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("P0"), 0)), QStringList{"a"});
}

// The start-up sweep migrates existing databases, closes them again, and mirrors only the
// folder's own rows.
TEST_F(TranscriptDatabaseFilesTest, StartupSweepMigratesAndClosesEveryDatabase)
{
    for (int i = 0; i < 12; ++i)
        makeProject(QStringLiteral("P%1").arg(i));
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("P%1").arg(i), 1, segments({"a", "b"})));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("P0"), 3, segments({"c"})));
    m_db.reset();
    // Rows for two other project ids, one of them a relative path, go straight into P0's database;
    // the sweep must mirror only P0's own rows and make no folder for either.
    rawExec(dbFile("P0"), "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                          "VALUES ('Stranger', 1, 'x', 0, 1), ('../evil', 1, 'x', 0, 1);");
    // A folder without a database, a hidden folder and a plain file at the root must all be passed
    // over without a database being made.
    QDir().mkpath(folder("NoDatabase"));
    QDir().mkpath(folder(".hidden"));
    writeFile(QDir(m_root).filePath("plain.txt"), "x");

    auto deps = dependencies(4);
    deps.runStartupTasks = true;
    m_db = std::make_unique<TranscriptDatabase>(deps);
    db().waitForStartupTasks();
    // Every connection the sweep opened is closed again when it finishes.
    EXPECT_EQ(db().openConnectionCount(), 0u);
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("P0")).filePath("transcript_1.json")));
    // Each transcribed track gets its own mirror file, named by track number.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("P0")).filePath("transcript_3.json")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("P7")).filePath("transcript_1.json")));
    EXPECT_FALSE(QFileInfo::exists(folder("Stranger")));
    EXPECT_FALSE(QFileInfo::exists(QDir(m_tmp.path()).filePath("evil")));
    EXPECT_FALSE(QFileInfo::exists(dbFile("NoDatabase")));
    EXPECT_FALSE(QFileInfo::exists(dbFile(".hidden")));

    const QJsonDocument mirror = QJsonDocument::fromJson(readFile(QDir(folder("P0")).filePath("transcript_3.json")));
    // The mirror of track 3 holds just its one segment.
    EXPECT_EQ(mirror.object().value("audio_track").toInt(), 3);
    EXPECT_EQ(mirror.object().value("segments").toArray().size(), 1);
}

TEST_F(TranscriptDatabaseFilesTest, ClearingAllDatabasesTouchesOnlyProjectFolders)
{
    makeProject(QStringLiteral("Demo"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    writeFile(QDir(folder("Demo")).filePath("metadata.json"), "{}");
    // Deleted along with the main database, so clearing looks through nested folders of a project.
    writeFile(QDir(folder("Demo")).filePath("nested/deep/cache.sqlite"), "x");
    writeFile(QDir(folder("Demo")).filePath("notes.db.txt"), "x");
    // Kept, so the match on extensions is case-sensitive.
    writeFile(QDir(folder("Demo")).filePath("UPPER.DB"), "x");
    writeFile(QDir(m_root).filePath("OtherApp/library.db"), "x"); // not a project folder

    db().clearAllDatabaseFiles();
    EXPECT_FALSE(QFileInfo::exists(dbFile("Demo")));
    EXPECT_FALSE(QFileInfo::exists(QDir(folder("Demo")).filePath("nested/deep/cache.sqlite")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("Demo")).filePath("notes.db.txt")));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder("Demo")).filePath("UPPER.DB")));
    EXPECT_TRUE(QFileInfo::exists(QDir(m_root).filePath("OtherApp/library.db")));
    EXPECT_EQ(db().openConnectionCount(), 0u);
}

TEST_F(TranscriptDatabaseFilesTest, ConnectionsUnderAMovedRootAreDropped)
{
    makeProject(QStringLiteral("Demo"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    ASSERT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"a"}); // now cached
    const QString oldRoot = m_root;
    // With the fixture's root moved, validateDatabasePaths resets Demo's connection, as the log
    // line below records, and the cached segments stop answering.
    m_root = QDir(m_tmp.path()).filePath(QStringLiteral("other-root"));
    QDir().mkpath(m_root);
    db().validateDatabasePaths();
    db().waitForPendingWork();
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 🔄 [DB-VALIDATE] Resetting connection for project Demo to ensure path consistency")));
    EXPECT_EQ(db().openConnectionCount(), 0u);
    // Demo has no database under the new root, so the read is empty instead of coming from the old
    // cache.
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());

    NotificationCenter center;
    auto deps = dependencies();
    // This second store listens on its own center, so posting to it is the only trigger of the
    // reset checked below.
    deps.notifications = &center;
    TranscriptDatabase observed(deps);
    makeProject(QStringLiteral("Demo"));
    ASSERT_TRUE(observed.saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"b"})));
    // The notice makes the store drop its connections and cached segments once its queued work is
    // done.
    center.post(QStringLiteral("ProjectDirectoryChanged"));
    observed.waitForPendingWork();
    EXPECT_EQ(observed.openConnectionCount(), 0u);
    EXPECT_FALSE(observed.hasCachedSegments(QStringLiteral("Demo"), 1));
    Q_UNUSED(oldRoot);
}

} // namespace

namespace {

// A project deleted while a write of it is under way: the store's connection (cached or not)
// never brings the folder back, every write kind fails and says why in the log.
TEST_F(TranscriptDatabaseFilesTest, WritesForADeletedProjectFailWithoutMakingItsFolder)
{
    using Write = std::function<bool(TranscriptDatabase&, const QString&)>;
    // Each of the four write kinds is run against a deleted project, once with its connection open
    // and once after it is closed.
    const std::vector<std::pair<const char*, Write>> writes = {
        {"segments", [](TranscriptDatabase& store, const QString& id) { return store.saveTranscriptSegments(id, 1, segments({"late"})); }},
        {"full text", [](TranscriptDatabase& store, const QString& id) { return store.saveFullTranscript(id, 1, QStringLiteral("late")); }},
        {"key moment",
         [](TranscriptDatabase& store, const QString& id) {
             return store.saveKeyMoment(id, 1, QStringLiteral("S"), 1, 2, QStringLiteral("late"), std::nullopt);
         }},
        {"key moments",
         [](TranscriptDatabase& store, const QString& id) {
             KeyMomentRow row;
             row.section = QStringLiteral("S");
             row.summary = QStringLiteral("late");
             return store.replaceKeyMoments(id, 1, {row});
         }},
    };
    // With false the connection is reset before the folder goes, so the failing write must open a
    // new one; with true it would go through the one still held.
    for (const bool connectionOpen : {false, true}) {
        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(std::string(name) + (connectionOpen ? ", connection open" : ", no connection"));
            const QString id = QStringLiteral("Gone");
            makeProject(id);
            // The existing project is written to as always.
            ASSERT_TRUE(write(db(), id));
            ASSERT_TRUE(QFileInfo::exists(dbFile(id)));
            if (!connectionOpen)
                db().resetConnections(id);
            // The project's deletion takes its folder.
            ASSERT_TRUE(QDir(folder(id)).removeRecursively());
            // Cleared so the log check below sees only the failing write's message.
            m_log.clear();

            // Either way the write fails instead of recreating the folder and its database.
            EXPECT_FALSE(write(db(), id));
            EXPECT_FALSE(QFileInfo::exists(folder(id)));
            EXPECT_TRUE(logContains(QStringLiteral("Project folder does not exist")));
            // Drops the connection to the deleted database so the next round's makeProject starts
            // fresh.
            db().resetConnections(id);
        }
    }
}

} // namespace
