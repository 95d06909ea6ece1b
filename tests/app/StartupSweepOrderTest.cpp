/*
 * Checks that application start-up shows the main window and returns to the event loop while the
 * sweep over the project transcript databases is still held up. Three projects are given
 * old-schema databases. The TranscriptDatabase built by the environment's ensureCreated hook has a
 * projectsDirectory dependency that, when called off the GUI thread, blocks on a shared future the
 * test controls. After the window is exposed, the test checks that the start-up checks ran and the
 * sweep has not finished. It then releases the sweep and expects the summary on the GUI thread:
 * three databases, none failed, no open connections, and each database migrated.
 */
#include "app/MainWindow.h"
#include "app/ZelvoraApp.h"
#include "platform/SettingsStore.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

using namespace zelvora;

namespace {

// A database as older versions left it: no paragraph_id column, no key_moments table.
void makeOldDatabase(const QString& folder, const QString& projectId)
{
    // mkpath also creates the missing parent projects folder.
    QDir().mkpath(folder);
    sqlite3* handle = nullptr;
    // ASSERT_EQ inside a void helper returns from the helper only; the test itself goes on.
    ASSERT_EQ(sqlite3_open(QDir(folder).filePath(QStringLiteral("transcripts.db")).toUtf8().constData(), &handle), SQLITE_OK);
    // The table has no paragraph_id column and holds one row for the project, substituted through
    // %1.
    const QString sql = QStringLiteral(
                            "CREATE TABLE transcripts (id INTEGER PRIMARY KEY AUTOINCREMENT, project_id TEXT NOT NULL, "
                            "audio_track INTEGER NOT NULL, transcript_text TEXT NOT NULL, start_time REAL NOT NULL, "
                            "end_time REAL NOT NULL, created_at TEXT NOT NULL DEFAULT 'then');"
                            "INSERT INTO transcripts (project_id, audio_track, transcript_text, start_time, end_time) "
                            "VALUES ('%1', 1, 'hello', 0, 1);")
                            .arg(projectId);
    // sqlite3_exec runs both statements in the string, the CREATE and then the INSERT, in order.
    EXPECT_EQ(sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
}

// Returns 1 if transcripts has a paragraph_id column and 0 if it does not. It returns -1 if the
// file cannot be opened, the query cannot be prepared, or no row comes back.
qint64 paragraphColumns(const QString& databaseFile)
{
    sqlite3* handle = nullptr;
    qint64 count = -1;
    sqlite3_stmt* statement = nullptr;
    // Opening read-only without SQLITE_OPEN_CREATE makes a missing file fail instead of creating
    // an empty database.
    if (sqlite3_open_v2(databaseFile.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(handle, "SELECT count(*) FROM pragma_table_info('transcripts') WHERE name = 'paragraph_id'", -1,
                              &statement, nullptr)
            == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    // Both calls accept a null pointer, so cleanup runs the same on every path, including a failed
    // open that still set a handle.
    sqlite3_finalize(statement);
    sqlite3_close(handle);
    return count;
}

// The window is shown and the start-up path is back in the event loop while the sweep over the
// project databases is still held up; released, the sweep migrates and closes every database
// and tells its end on the GUI thread.
TEST(StartupSweepOrderTest, TheWindowShowsBeforeTheSweepEnds)
{
    zelvora::testing::LogCapture log;
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString root = temp.filePath(QStringLiteral("projects"));
    const QStringList projects{QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    for (const QString& id : projects)
        makeOldDatabase(QDir(root).filePath(id), id);

    // The latch holds the sweep (on the database queue) until the test lets it go. It gives up
    // after a while, so that a start-up that waits for the sweep fails instead of hanging.
    std::promise<void> release;
    // A shared_future can be waited on from the database queue's thread while the promise is set
    // on the GUI thread.
    const std::shared_future<void> released = release.get_future().share();
    // Atomic because it is written on the sweep's thread and read on the GUI thread.
    std::atomic<bool> latchGaveUp{false};
    auto* gui = QThread::currentThread();

    SettingsStore settings;
    // The first-launch flag and a stored version equal to env.currentVersion are in place before
    // the app reads them.
    settings.setValue(QString::fromLatin1(ZelvoraApp::firstLaunchKey), true);
    settings.setValue(QString::fromLatin1(ZelvoraApp::appVersionKey), QStringLiteral("1.0"));

    std::unique_ptr<TranscriptDatabase> database;
    std::optional<TranscriptDatabase::SweepSummary> told;
    QThread* toldOn = nullptr;

    ZelvoraApp::Environment env;
    env.settings = &settings;
    env.currentVersion = QStringLiteral("1.0");
    // Both the chosen and the default projects folder point at root, so the start-up checks see
    // the folder the databases were made in.
    env.projectsFolder.getProjectsDirectory = [&] { return root; };
    env.projectsFolder.getDefaultProjectsDirectory = [&] { return root; };
    env.transcriptStore.ensureCreated = [&] {
        TranscriptDatabase::Dependencies deps;
        // Only calls off the GUI thread wait, for up to 5 seconds, so a GUI-thread caller is never
        // held. A timeout sets latchGaveUp and still returns root.
        deps.projectsDirectory = [&, gui] {
            if (QThread::currentThread() != gui && released.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
                latchGaveUp = true;
            return root;
        };
        deps.projectDirectory = [&](const QString& id) { return QDir(root).filePath(id); };
        deps.documentsDirectory = temp.filePath(QStringLiteral("Documents"));
        // No maintenance timer is started, so the start-up sweep is the only work that touches the
        // databases.
        deps.startMaintenanceTimer = false;
        // Records the summary and the thread it arrived on; the test later requires that thread to
        // be the GUI thread.
        deps.startupTasksFinished = [&](const TranscriptDatabase::SweepSummary& summary) {
            told = summary;
            toldOn = QThread::currentThread();
        };
        database = std::make_unique<TranscriptDatabase>(deps);
    };
    // These hooks dereference the database made in ensureCreated, so they rely on the app calling
    // ensureCreated first.
    env.transcriptStore.validateDatabasePaths = [&] { database->validateDatabasePaths(); };
    env.transcriptStore.closeAllConnections = [&] { database->closeAllConnections(); };

    ZelvoraApp app(env);
    // initialize must have run ensureCreated; the assertion below checks that the database exists.
    app.initialize();
    ASSERT_TRUE(database);
    MainWindow window(app, MainWindow::Sheets{});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();

    // The stored directory-change flag is the evidence that the start-up checks ran before the
    // sweep was released.
    EXPECT_TRUE(settings.boolValue(QString::fromLatin1(ZelvoraApp::directoryChangeAlertShownKey))) << "the start-up checks ran";
    // If the start-up path had waited on the held sweep, the latch would have timed out after 5
    // seconds and set this flag.
    EXPECT_FALSE(latchGaveUp) << "the start-up path waited for the sweep";
    EXPECT_FALSE(database->startupTasksFinished());
    EXPECT_FALSE(told.has_value());

    // Setting the promise wakes the sweep blocked in projectsDirectory.
    release.set_value();
    ASSERT_TRUE(zelvora::testing::waitUntil([&] { return told.has_value(); }));
    EXPECT_EQ(toldOn, gui);
    EXPECT_EQ(told->databases, 3);
    EXPECT_EQ(told->failed, 0);
    // The sweep closes every connection it opened.
    EXPECT_EQ(database->openConnectionCount(), 0u);
    for (const QString& id : projects) {
        SCOPED_TRACE(id.toStdString());
        const QString folder = QDir(root).filePath(id);
        // 1 means the migration added paragraph_id to this project's database.
        EXPECT_EQ(paragraphColumns(QDir(folder).filePath(QStringLiteral("transcripts.db"))), 1);
        // The test also expects a transcript_1.json in each project folder once the sweep has
        // finished.
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("transcript_1.json"))));
    }
    window.close();
}

} // namespace
