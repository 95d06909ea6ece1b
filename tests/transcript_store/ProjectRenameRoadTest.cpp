/*
 * Runs a project rename the way the application wires it. `ProjectManager` and `ProjectService`
 * reach the real `TranscriptDatabase` through a `TranscriptStoreAccessAdapter`. A "Draft" project
 * gets metadata and rows in three tables, then `ProjectManager` loads it and renames it to
 * "Final". The rename completes in the background, so each step polls with `waitUntil` while
 * pumping the manager's background work. The results are read both straight from the SQLite file
 * and through the store's own getters.
 */
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectMetadata.h"
#include "projects/ProjectService.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcript_store/TranscriptStoreAccessAdapter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

namespace {

using namespace zelvora;
using zelvora::testing::FakeClock;
using zelvora::testing::waitUntil;

// Returns the first column of the first row, or -1 when opening, preparing or stepping fails. A -1
// fails both the "> 0" and the "== 0" checks below, so an unreadable file cannot pass.
qint64 countRows(const QString& database, const QString& sql)
{
    sqlite3* handle = nullptr;
    qint64 value = -1;
    // Read-only, so counting never creates a missing file.
    if (sqlite3_open_v2(database.toUtf8().constData(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int64(statement, 0);
        // `sqlite3_finalize` and `sqlite3_close` both accept null, so they run whether or not the
        // earlier steps succeeded.
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
    return value;
}

// The rename as the application wires it: the project manager and the file service reach the real
// transcript store through the adapter, and no transcript-manager hooks are set.
class ProjectRenameRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // Starts from the shared dependencies but moves documents under the temporary directory,
        // uses the fake clock, and turns off start-up tasks and the maintenance timer, so no work
        // runs that the test did not start.
        TranscriptDatabase::Dependencies deps = TranscriptDatabase::sharedDependencies(directories, center);
        deps.documentsDirectory = temp.filePath(QStringLiteral("home/Documents"));
        deps.clock = clock;
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        // Built in dependency order: the adapter wraps the database, the service gets the adapter,
        // and the manager gets both.
        database = std::make_unique<TranscriptDatabase>(std::move(deps));
        access = std::make_unique<TranscriptStoreAccessAdapter>(*database);
        service = std::make_unique<ProjectService>(directories, access.get(), clock);
        ProjectManager::Options options;
        options.transcriptStore = access.get();
        options.clock = clock;
        // The manager does not load on its own; the test calls `loadProjects()` when the data is
        // in place.
        options.startUp = false;
        manager = std::make_unique<ProjectManager>(directories, *service, std::move(options));
    }

    // Background work is drained first. Objects are then destroyed in reverse build order, so
    // nothing outlives what it refers to.
    void TearDown() override
    {
        if (manager)
            manager->waitForBackgroundWork();
        manager.reset();
        service.reset();
        access.reset();
        database.reset();
    }

    QString root() { return directories.getProjectsDirectory(); }
    QString databaseOf(const QString& name)
    {
        return QDir(QDir(root()).filePath(name)).filePath(QStringLiteral("transcripts.db"));
    }

    // Declaration order matters: `directories` is initialised from `temp`, `defaults`, `center`
    // and `clock`, which are declared above it and so are constructed first.
    QTemporaryDir temp;
    SettingsStore defaults;
    NotificationCenter center;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ProjectDirectoryManager directories{temp.filePath(QStringLiteral("home/Documents")),
                                        temp.filePath(QStringLiteral("home")), defaults, center, clock};
    std::unique_ptr<TranscriptDatabase> database;
    std::unique_ptr<TranscriptStoreAccessAdapter> access;
    std::unique_ptr<ProjectService> service;
    std::unique_ptr<ProjectManager> manager;
};

TEST_F(ProjectRenameRoadTest, RowsFollowTheProjectToItsNewName)
{
    const QString folder = QDir(root()).filePath(QStringLiteral("Draft"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The metadata file is what lets `loadProjects()` find the folder as a project.
    ASSERT_TRUE(ProjectMetadata::write(ProjectMetadata::pathInFolder(folder),
                                       QJsonObject{{QStringLiteral("projectName"), QStringLiteral("Draft")},
                                                   {QStringLiteral("videoPath"), QStringLiteral("/d.mov")},
                                                   {QStringLiteral("createdAt"), 1.0}}));
    // Segments on two tracks, a full transcript and a key moment put rows into all three tables
    // the rename must rewrite.
    ASSERT_TRUE(database->saveTranscriptSegments(QStringLiteral("Draft"), 1,
                                                 {TranscriptSegment(QStringLiteral("one"), 0.0, 1.0),
                                                  TranscriptSegment(QStringLiteral("two"), 1.0, 2.0)}));
    ASSERT_TRUE(database->saveTranscriptSegments(QStringLiteral("Draft"), 2,
                                                 {TranscriptSegment(QStringLiteral("second track"), 0.0, 1.0)}));
    ASSERT_TRUE(database->saveFullTranscript(QStringLiteral("Draft"), 1, QStringLiteral("one two")));
    ASSERT_TRUE(database->saveKeyMoment(QStringLiteral("Draft"), 1, QStringLiteral("Intro"), 0.0, 1.0,
                                        QStringLiteral("the start"), std::nullopt));

    manager->loadProjects();
    // The second lambda runs the manager's pending background work between polls, so the list can
    // fill.
    ASSERT_TRUE(waitUntil([&] { return manager->projects().size() == 1; }, [&] { manager->waitForBackgroundWork(); }));
    std::optional<bool> outcome;
    // `outcome` stays empty until `renameFinished` fires and then holds its success flag.
    QObject::connect(manager.get(), &ProjectManager::renameFinished,
                     [&](const QString&, const QString&, bool ok) { outcome = ok; });
    // An empty string means the rename was accepted; the work itself is still pending.
    ASSERT_EQ(manager->renameProject(manager->projects()[0], QStringLiteral("Final")), QString());
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, [&] { manager->waitForBackgroundWork(); }));
    ASSERT_TRUE(*outcome);
    // The project list refreshes after the signal, so the new name is awaited separately.
    ASSERT_TRUE(waitUntil([&] {
        return manager->projects().size() == 1 && manager->projects()[0].name == QStringLiteral("Final");
    }, [&] { manager->waitForBackgroundWork(); }));

    // Every row carries the new id, in every table.
    database->checkpointAndCloseAllConnections();
    // After the checkpoint and close, the file on disk holds every row, so the separate read-only
    // connection sees them all.
    const QString file = databaseOf(QStringLiteral("Final"));
    for (const char* table : {"transcripts", "full_transcripts", "key_moments"}) {
        SCOPED_TRACE(table);
        // Each table must have rows under "Final", and the next line requires none under any other
        // id.
        EXPECT_GT(countRows(file, QStringLiteral("SELECT count(*) FROM %1 WHERE project_id = 'Final'").arg(QLatin1String(table))), 0);
        EXPECT_EQ(countRows(file, QStringLiteral("SELECT count(*) FROM %1 WHERE project_id <> 'Final'").arg(QLatin1String(table))), 0);
    }

    // And the store finds them under the new name, and nothing under the old one.
    QStringList texts;
    for (const TranscriptSegment& segment : database->getTranscriptSegments(QStringLiteral("Final"), 1))
        texts.append(segment.text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(database->getTranscriptSegments(QStringLiteral("Final"), 2).size(), 1);
    // The full transcript saved earlier comes back under the new id.
    EXPECT_EQ(database->getRawTranscript(QStringLiteral("Final"), 1), std::optional<QString>(QStringLiteral("one two")));
    const auto moments = database->getKeyMoments(QStringLiteral("Final"), 1);
    ASSERT_TRUE(moments);
    ASSERT_EQ(moments->size(), 1);
    EXPECT_EQ(moments->first().summary, QStringLiteral("the start"));
    // The old id finds nothing, and the old folder no longer exists.
    EXPECT_TRUE(database->getTranscriptSegments(QStringLiteral("Draft"), 1).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Draft"))));
}

} // namespace
