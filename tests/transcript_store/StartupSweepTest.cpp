#include "TranscriptDatabaseFixture.h"
#include "support/FolderEvents.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace {

using zelvora::TranscriptDatabase;
using zelvora::testing::FolderEvents;

// SQLite's own companions of a database; opening a database in WAL mode makes and removes them.
bool isSqliteCompanion(const QString& name)
{
    return name.endsWith(QLatin1String("-wal")) || name.endsWith(QLatin1String("-shm"))
        || name.endsWith(QLatin1String("-journal"));
}

class StartupSweepTest : public zelvora::testing::TranscriptDatabaseFixture {
protected:
    // A project folder as the application leaves it: metadata, a database with a transcript, a
    // full text and a key moment, and (after one sweep) the transcript's JSON mirror.
    void makeProject(const QString& id)
    {
        writeFile(QDir(folder(id)).filePath(QStringLiteral("metadata.json")), "{\"projectName\": \"x\"}");
        ASSERT_TRUE(db().saveTranscriptSegments(id, 1, segments({"a", "b"})));
        ASSERT_TRUE(db().saveFullTranscript(id, 1, QStringLiteral("a b")));
        ASSERT_TRUE(db().saveKeyMoment(id, 1, QStringLiteral("Intro"), 0.0, 1.0, QStringLiteral("Hello"), std::nullopt));
        m_db.reset();
        TranscriptDatabase(dependencies()).migrateAllProjectDatabases();
        ASSERT_TRUE(QFileInfo::exists(QDir(folder(id)).filePath(QStringLiteral("transcript_1.json"))));
    }

    // Every entry but SQLite's companions: a file with its size and modification time, a folder
    // by its name (its time changes with the companions inside it).
    static QStringList snapshot(const QString& dir)
    {
        QStringList entries;
        for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                             QDir::Name)) {
            if (info.isDir())
                entries.append(info.fileName() + QLatin1Char('/'));
            else if (!isSqliteCompanion(info.fileName()))
                entries.append(QStringLiteral("%1: %2 bytes, modified %3")
                                   .arg(info.fileName())
                                   .arg(info.size())
                                   .arg(info.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch()));
        }
        return entries;
    }
};

// Reading a project, and the start-up sweep over it, neither create, rename, change nor delete a
// file of ours: no write test in the folder, no database made anew.
TEST_F(StartupSweepTest, ReadsAndTheSweepLeaveTheProjectFolderAsItWas)
{
    const QString id = QStringLiteral("Interview");
    makeProject(id);

    struct Case {
        const char* name;
        std::function<void(TranscriptDatabase::Dependencies)> run;
    };
    const std::vector<Case> cases = {
        {"segments", [&](auto deps) { EXPECT_EQ(TranscriptDatabase(deps).getTranscriptSegments(id, 1).size(), 2); }},
        {"full text", [&](auto deps) { EXPECT_EQ(TranscriptDatabase(deps).getRawTranscript(id, 1), QStringLiteral("a b")); }},
        {"key moments", [&](auto deps) { EXPECT_EQ(TranscriptDatabase(deps).getKeyMoments(id, 1).value_or(QList<zelvora::KeyMomentRow>{}).size(), 1); }},
        {"has transcript", [&](auto deps) { EXPECT_TRUE(TranscriptDatabase(deps).hasTranscript(id, 1)); }},
        {"a track never transcribed", [&](auto deps) { EXPECT_TRUE(TranscriptDatabase(deps).getTranscriptSegments(id, 2).isEmpty()); }},
        {"sweep", [&](auto deps) { EXPECT_EQ(TranscriptDatabase(deps).migrateAllProjectDatabases().databases, 1); }},
        {"start-up tasks",
         [&](auto deps) {
             deps.runStartupTasks = true;
             TranscriptDatabase db(deps);
             db.waitForStartupTasks();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = snapshot(folder(id));
        const QStringList rootBefore = snapshot(m_root);
        FolderEvents projectEvents(folder(id));
        FolderEvents rootEvents(m_root);
        ASSERT_TRUE(projectEvents.isWatching() && rootEvents.isWatching());

        c.run(dependencies());

        EXPECT_EQ(projectEvents.events(isSqliteCompanion), QStringList());
        EXPECT_EQ(rootEvents.events(), QStringList());
        EXPECT_EQ(snapshot(folder(id)), before);
        EXPECT_EQ(snapshot(m_root), rootBefore);
    }
}

// Writing still tests the folder first, and still works.
TEST_F(StartupSweepTest, WritingStillTestsTheFolder)
{
    makeProject(QStringLiteral("Interview"));
    FolderEvents events(folder(QStringLiteral("Interview")));
    ASSERT_TRUE(events.isWatching());
    ASSERT_TRUE(db().saveFullTranscript(QStringLiteral("Interview"), 1, QStringLiteral("changed")));
    EXPECT_TRUE(events.events(isSqliteCompanion).join(QLatin1Char('\n')).contains(QLatin1String("deleted write_test_")));
}

// However many projects there are, the sweep writes its start, one summary line, and a line for
// each problem; the routine steps of every folder stay out of the log. The summary also reaches
// whoever waits for the end of the start-up tasks.
TEST_F(StartupSweepTest, TheSweepLogsASummaryAndItsProblemsOnly)
{
    QStringList ids;
    for (int i = 0; i < 12; ++i) {
        ids.append(QStringLiteral("Project-%1").arg(i, 2, 10, QLatin1Char('0')));
        TranscriptDatabaseFixture::makeProject(ids.last());
        ASSERT_TRUE(db().saveTranscriptSegments(ids.last(), 1, segments({"a"})));
    }
    QDir().mkpath(folder(QStringLiteral("NoDatabase")));
    // A database that cannot be opened at all: its name is taken by a folder.
    QDir().mkpath(dbFile(QStringLiteral("Broken")));
    m_db.reset();
    m_log.clear();

    auto deps = dependencies();
    deps.runStartupTasks = true;
    std::optional<TranscriptDatabase::SweepSummary> told;
    deps.startupTasksFinished = [&](const TranscriptDatabase::SweepSummary& summary) { told = summary; };
    m_db = std::make_unique<TranscriptDatabase>(deps);
    db().waitForStartupTasks();

    // Told on this (the application's) thread.
    ASSERT_TRUE(zelvora::testing::waitUntil([&] { return told.has_value(); }));
    EXPECT_EQ(told->folders, 14);
    EXPECT_EQ(told->databases, 12);
    EXPECT_EQ(told->withoutDatabase, 1);
    EXPECT_EQ(told->failed, 1);
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ⚠️ [CRITICAL] Database migration check completed for all projects: 14 folders, "
                                           "12 databases checked, 1 without a database, 1 could not be opened")));

    QStringList routine;
    QStringList problems;
    for (const QString& line : m_log.lines())
        (line.contains(QStringLiteral("❌")) || line.contains(QStringLiteral("⚠️")) ? problems : routine).append(line);
    for (const QString& line : routine) {
        for (const QString& id : ids + QStringList{QStringLiteral("NoDatabase"), QStringLiteral("Broken")})
            EXPECT_FALSE(line.contains(id)) << line.toStdString();
    }
    EXPECT_TRUE(problems.join(QLatin1Char('\n')).contains(QStringLiteral("Broken"))) << problems.join('\n').toStdString();
    for (const QString& line : problems)
        EXPECT_FALSE(line.contains(QStringLiteral("Project-"))) << line.toStdString();
}

// Clearing every database (a first launch) logs a count, not a line per file or project.
TEST_F(StartupSweepTest, ClearingLogsACountNotEveryFile)
{
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("Project-%1").arg(i, 2, 10, QLatin1Char('0'));
        writeFile(QDir(folder(id)).filePath(QStringLiteral("metadata.json")), "{}");
        ASSERT_TRUE(db().saveTranscriptSegments(id, 1, segments({"a"})));
    }
    db().checkpointAndCloseAllConnections();
    m_log.clear();
    db().clearAllDatabaseFiles();
    EXPECT_FALSE(QFileInfo::exists(dbFile(QStringLiteral("Project-03"))));
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: ✅ Successfully cleared all transcript database files (12 deleted)")));
    for (const QString& line : m_log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("transcripts.db")) || line.contains(QStringLiteral("Project-"))) << line.toStdString();
}

} // namespace
