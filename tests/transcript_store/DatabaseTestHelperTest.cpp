/*
 * Drives `DatabaseTestHelper::runDatabaseTest`, which logs each step with the "🧪 [TEST] " prefix;
 * the tests compare the logged steps in order. The first fixture injects an in-memory `FakeStore`
 * through `StoreOperations` and points the helper at folders under a temporary directory. Its
 * scenarios are a missing folder, a file in the folder's place, a read-only folder and a junk
 * database file. The second fixture runs the overload that takes the real store. It checks that no
 * rows or test table are left behind and that a path-like identifier is refused.
 */
#include "transcript_store/DatabaseTestHelper.h"

#include "platform/Log.h"
#include "TranscriptDatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <unistd.h>

using namespace zelvora;

namespace {

// A store kept in memory, recording the calls it gets.
struct FakeStore {
    // Keys join id and track with an underscore, so ("test_project_1", 1) is stored under
    // "test_project_1_1".
    QMap<QString, TranscriptSegments> rows;
    // Records which operations ran, in order, so tests can assert that the store pass ran, or that
    // it never started.
    QStringList calls;

    // The four lambdas are given in the order has, save, get, delete to fill the aggregate. They
    // capture `this`, so they refer to this store and must not outlive it.
    DatabaseTestHelper::StoreOperations operations()
    {
        auto key = [](const QString& id, int track) { return id + QLatin1Char('_') + QString::number(track); };
        return {
            [this, key](const QString& id, int track) {
                calls << QStringLiteral("has");
                // Stays false until a save for the same id and track; this is why the healthy run
                // logs "hasTranscript check result: false".
                return rows.contains(key(id, track));
            },
            [this, key](const QString& id, int track, const TranscriptSegments& segments) {
                calls << QStringLiteral("save");
                rows[key(id, track)] = segments;
                // Saving always reports success and replaces any earlier segments for the key.
                return true;
            },
            [this, key](const QString& id, int track) {
                calls << QStringLiteral("get");
                // A missing key yields an empty `TranscriptSegments`, not an error.
                return rows.value(key(id, track));
            },
            [this, key](const QString& id, int track) {
                calls << QStringLiteral("delete");
                // `remove` returns how many entries went, so deleting after a save reports true
                // and deleting twice reports false.
                return rows.remove(key(id, track)) > 0;
            },
        };
    }
};

class DatabaseTestHelperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An `ASSERT` in `SetUp` stops the test before it can write relative to an invalid
        // temporary directory.
        ASSERT_TRUE(m_root.isValid());
    }

    // The log with the common prefix taken off.
    QStringList steps()
    {
        QStringList result;
        for (const QString& line : m_log.lines()) {
            // Every line must carry the prefix; a stray line is flagged but still stripped, so the
            // sequence comparison below reports it too.
            EXPECT_TRUE(line.startsWith(QStringLiteral("🧪 [TEST] "))) << line.toStdString();
            // The prefix is measured from the same literal, so the emoji's two UTF-16 units are
            // cut consistently.
            result << line.mid(QStringLiteral("🧪 [TEST] ").size());
        }
        return result;
    }

    QTemporaryDir m_root;
    FakeStore m_store;
    zelvora::testing::LogCapture m_log;
};

} // namespace

// A folder that does not yet exist gets created. A scratch file is written and removed, a direct
// SQLite pass runs, and then the store pass runs.
TEST_F(DatabaseTestHelperTest, HealthyRunOnAMissingFolderLogsEveryStep)
{
    const QString folder = m_root.filePath(QStringLiteral("test_project_1"));
    DatabaseTestHelper::runDatabaseTest(QStringLiteral("test_project_1"), 1, folder, m_store.operations());

    const QStringList log = steps();
    const QString dbPath = folder + QStringLiteral("/transcripts.db");
    // The version line uses the linked library's `sqlite3_libversion()`, so the expectation
    // follows whichever SQLite is built in.
    EXPECT_EQ(log, (QStringList{
                       "Starting database connection test",
                       "Testing project: test_project_1, track: 1",
                       "Project directory: " + folder,
                       "Directory exists: false, isDirectory: false",
                       "Created project directory",
                       "✅ Successfully wrote test file",
                       "✅ Successfully removed test file",
                       "Database path: " + dbPath,
                       "Attempting direct SQLite connection...",
                       "✅ Direct connection successful",
                       "✅ Set pragmas successfully",
                       "✅ SQLite version: " + QString::fromUtf8(sqlite3_libversion()),
                       "✅ Created test table",
                       "✅ Inserted test data",
                       "✅ Read test data: 1 rows",
                       "✅ Dropped test table",
                       "✅ Direct SQLite connection test passed",
                       "Testing through TranscriptDatabase...",
                       "hasTranscript check result: false",
                       "Save segment result: true",
                       "Retrieved 1 segments",
                       "Cleanup result: true",
                       "Database test completed",
                   }));
    // One call of each operation, in this order, shows the store pass ran exactly once.
    EXPECT_EQ(m_store.calls, (QStringList{"has", "save", "get", "delete"}));
    // The folder and its database stay; the scratch file does not.
    EXPECT_TRUE(QFileInfo(dbPath).isFile());
    // Scratch files match "db_test_*"; none may remain after the write test.
    const QStringList leftovers = QDir(folder).entryList({QStringLiteral("db_test_*")}, QDir::Files);
    EXPECT_TRUE(leftovers.isEmpty());
}

// With a regular file at the folder path, the helper reports it exists but is not a directory, and
// skips creating it. The write test then fails and ends the run before either database pass.
TEST_F(DatabaseTestHelperTest, AFileInTheFoldersPlaceEndsTheTestAfterTheWriteFailure)
{
    const QString folder = m_root.filePath(QStringLiteral("occupied"));
    QFile file(folder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a folder");
    file.close();

    DatabaseTestHelper::runDatabaseTest(QStringLiteral("occupied"), 2, folder, m_store.operations());

    const QStringList log = steps();
    // Guards the `at(3)` below, so a short log fails the test instead of indexing past the end.
    ASSERT_GE(log.size(), 4);
    EXPECT_EQ(log.at(3), QStringLiteral("Directory exists: true, isDirectory: false"));
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("❌ Failed directory write test: "))) << log.last().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Created project directory")));
    EXPECT_TRUE(m_store.calls.isEmpty());
    // The blocking file is left as it was.
    EXPECT_TRUE(QFileInfo(folder).isFile());
}

TEST_F(DatabaseTestHelperTest, AReadOnlyFolderEndsTheTestBeforeAnyDatabaseWork)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind the superuser";
    const QString folder = m_root.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The owner can read and enter the folder but not write to it.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

    DatabaseTestHelper::runDatabaseTest(QStringLiteral("locked"), 1, folder, m_store.operations());
    // Restores write permission before any check, so `QTemporaryDir` can still remove the tree on
    // teardown.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    EXPECT_TRUE(steps().last().startsWith(QStringLiteral("❌ Failed directory write test: ")));
    EXPECT_TRUE(m_store.calls.isEmpty());
    // The run ends before a database file could be opened or created.
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/transcripts.db")));
}

// The folder is writable but holds 4096 bytes of junk named transcripts.db. The direct pass fails
// and logs two error lines, yet the store pass still runs, since the fake store never touches the
// file.
TEST_F(DatabaseTestHelperTest, AnUnreadableDatabaseIsReportedAndTheStorePassStillRuns)
{
    const QString folder = m_root.filePath(QStringLiteral("damaged"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile db(folder + QStringLiteral("/transcripts.db"));
    ASSERT_TRUE(db.open(QIODevice::WriteOnly));
    db.write(QByteArray(4096, 'x'));
    db.close();

    DatabaseTestHelper::runDatabaseTest(QStringLiteral("damaged"), 1, folder, m_store.operations());

    const QStringList log = steps();
    const auto failed = log.indexOf(QStringLiteral("❌ Direct SQLite connection failed: file is not a database"));
    // `indexOf` gives -1 when the line is absent; the assertion then prints the whole log to show
    // what ran instead.
    ASSERT_GE(failed, 0) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.at(failed + 1).startsWith(QStringLiteral("❌ Error details: SQLite error 26")));
    // The store pass starts straight after the error details, with no success line for the direct
    // pass.
    EXPECT_EQ(log.at(failed + 2), QStringLiteral("Testing through TranscriptDatabase..."));
    EXPECT_FALSE(log.contains(QStringLiteral("✅ Direct SQLite connection test passed")));
    EXPECT_EQ(log.last(), QStringLiteral("Database test completed"));
    EXPECT_EQ(m_store.calls, (QStringList{"has", "save", "get", "delete"}));
    // The damaged file is left as it was.
    EXPECT_EQ(QFileInfo(db.fileName()).size(), 4096);
}

namespace {

// Uses the real store, which writes other log lines too. So `testLines` keeps only prefixed lines,
// where `steps()` above demands that every line be prefixed.
class DatabaseTestHelperStoreTest : public zelvora::testing::TranscriptDatabaseFixture {
protected:
    QStringList testLines()
    {
        QStringList result;
        for (const QString& line : m_log.lines()) {
            if (line.startsWith(QStringLiteral("🧪 [TEST] ")))
                result << line.mid(QStringLiteral("🧪 [TEST] ").size());
        }
        return result;
    }
};

} // namespace

TEST_F(DatabaseTestHelperStoreTest, RunsThroughTheRealStoreAndLeavesNoRows)
{
    const QString id = QStringLiteral("test_project_selftest");
    // This overload takes no folder; the helper derives it from the id through the store, and the
    // test finds it at `dbFile(id)`.
    DatabaseTestHelper::runDatabaseTest(id, 1, db());

    const QStringList log = testLines();
    EXPECT_TRUE(log.contains(QStringLiteral("Created project directory")));
    EXPECT_TRUE(log.contains(QStringLiteral("✅ Direct SQLite connection test passed")));
    const auto storePass = log.indexOf(QStringLiteral("Testing through TranscriptDatabase..."));
    ASSERT_GE(storePass, 0);
    EXPECT_EQ(log.mid(storePass + 1), (QStringList{
                                          "hasTranscript check result: false",
                                          "Save segment result: true",
                                          "Retrieved 1 segments",
                                          "Cleanup result: true",
                                          "Database test completed",
                                      }));
    EXPECT_TRUE(QFileInfo(dbFile(id)).isFile());
    // The store pass deletes what it saved, leaving no segments for the id.
    EXPECT_TRUE(db().getTranscriptSegments(id, 1).isEmpty());
    // The direct pass drops its `db_test` table, so the schema no longer lists it.
    EXPECT_EQ(rawCount(dbFile(id), QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'db_test'")), 0);
}

TEST_F(DatabaseTestHelperStoreTest, RefusesAnIdentifierThatIsNotOneFolderName)
{
    // "../escape" is not a single folder name; the run stops with the refusal as its last line.
    DatabaseTestHelper::runDatabaseTest(QStringLiteral("../escape"), 1, db());
    const QStringList log = testLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("❌ Not a usable project identifier")));
    // Nothing named "escape" may appear in the temporary directory.
    EXPECT_FALSE(QFileInfo::exists(QDir(m_tmp.path()).filePath(QStringLiteral("escape"))));
}
