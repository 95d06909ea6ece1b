#include "WorkspaceFixture.h"

#include "key_moments/KeyMomentsService.h"
#include "key_moments_ui/KeyMomentsView.h"
#include "key_moments_ui/KeyMomentsViewModel.h"
#include "platform/ProjectPath.h"
#include "support/LogCapture.h"
#include "transcript_store/DatabaseConnectionPool.h"
#include "transcript_store/TranscriptDatabase.h"
#include "workspace/KeyMomentsPaneTab.h"

#include <QDir>
#include <QPointer>

#include <sqlite3.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The real key-moments tab over a transcript store of its own (with a connection pool) on a
// temporary projects root, the fixture's job queue and settings.
class KeyMomentsPaneTabTest : public WorkspaceFixture {
protected:
    void SetUp() override
    {
        WorkspaceFixture::SetUp();
        projectsRoot = QDir(root.path()).filePath(QStringLiteral("store"));
        QDir().mkpath(projectsRoot);
        // The project exists, as its creation leaves it: the store writes only into its folder.
        QDir().mkpath(QDir(projectsRoot).filePath(QStringLiteral("P")));
        pool = std::make_unique<DatabaseConnectionPool>(5, 300.0, 30000);
        TranscriptDatabase::Dependencies deps;
        deps.projectsDirectory = [this] { return projectsRoot; };
        deps.projectDirectory = [this](const QString& id) { return ProjectPath::folder(projectsRoot, id); };
        deps.documentsDirectory = root.path();
        deps.clock = clock;
        deps.settings = &settings;
        deps.connectionPool = pool.get();
        deps.runStartupTasks = false;
        deps.startMaintenanceTimer = false;
        database = std::make_unique<TranscriptDatabase>(deps);
    }

    void TearDown() override
    {
        WorkspaceFixture::TearDown();
        database->waitForPendingWork();
        settle();
        database.reset();
        pool.reset();
    }

    KeyMomentsViewModel::Dependencies paneDependencies()
    {
        KeyMomentsViewModel::Dependencies deps;
        deps.queue = queue.get();
        deps.database = database.get();
        deps.settings = &settings;
        deps.notifications = &notifications;
        deps.makeService = [this] {
            KeyMomentsService::Dependencies s;
            s.settings = &settings;
            s.openRouterKey = [] { return std::optional<QString>(); };
            s.storeOpenRouterKey = [](const QString&) { return true; };
            s.database = database.get();
            s.projectDirectory = [this](const QString& id) { return ProjectPath::folder(projectsRoot, id); };
            s.documentsDirectory = root.path();
            s.clock = clock;
            return std::make_unique<KeyMomentsService>(s);
        };
        deps.formattedTranscript = [](const QString&, int) { return std::optional<TranscriptLineSource::DisplayLines>(); };
        deps.projectName = [](const QString& id) { return id; };
        return deps;
    }

    // A connection to the project's database that the pool holds (as the search layer leaves one).
    void poolAConnection()
    {
        const QString path = database->databasePath(QStringLiteral("P"));
        sqlite3* handle = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &handle), SQLITE_OK);
        ASSERT_TRUE(pool->addConnection(path, handle));
        pool->waitForPendingWork();
        ASSERT_EQ(pool->connectionCount(), 1);
    }

    QString projectsRoot;
    std::unique_ptr<DatabaseConnectionPool> pool;
    std::unique_ptr<TranscriptDatabase> database;
};

// Each time the tab comes on screen (however soon after the last time), the store's pooled
// connections are closed and the moments are read again: a moment stored meanwhile shows.
TEST_F(KeyMomentsPaneTabTest, EveryAppearanceClosesTheStoresConnectionsAndReadsTheMomentsAgain)
{
    ASSERT_TRUE(database->saveKeyMoment(QStringLiteral("P"), 0, QStringLiteral("Intro"), 1, 5, QStringLiteral("first"), std::nullopt));
    QWidget host;
    KeyMomentsPaneTab tab(QStringLiteral("P"), 0, {}, &host, paneDependencies());
    KeyMomentsViewModel* vm = tab.viewModel();
    tab.setTabSelected(true);
    ASSERT_TRUE(waitUntil([&] { return !vm->isLoading() && vm->keyMoments().size() == 1; }, 5000));

    LogCapture log;
    for (int appearance = 1; appearance <= 3; ++appearance) {
        tab.setTabSelected(false);
        ASSERT_TRUE(database->saveKeyMoment(QStringLiteral("P"), 0, QStringLiteral("Part %1").arg(appearance), 10.0 * appearance,
                                            10.0 * appearance + 5, QStringLiteral("more"), std::nullopt));
        poolAConnection();
        tab.setTabSelected(true);
        ASSERT_TRUE(waitUntil([&] { return !vm->isLoading() && vm->keyMoments().size() == appearance + 1; }, 5000))
            << "appearance " << appearance << " shows " << vm->keyMoments().size() << " moments";
        pool->waitForPendingWork();
        EXPECT_EQ(pool->connectionCount(), 0) << "appearance " << appearance;
    }
    EXPECT_EQ(log.lines().count(QStringLiteral("DEBUG: 🔄 Closing all database connections (public method)")), 3);
}

// A pane built anew works on the same view model and keeps the moment to return to.
TEST_F(KeyMomentsPaneTabTest, ARebuiltPaneKeepsTheViewModelAndTheMomentToReturnTo)
{
    QWidget host;
    KeyMomentsPaneTab tab(QStringLiteral("P"), 0, {}, &host, paneDependencies());
    tab.setTabSelected(true);
    ASSERT_TRUE(waitUntil([&] { return !tab.viewModel()->isLoading(); }, 5000));
    auto* before = qobject_cast<KeyMomentsView*>(tab.widget());
    ASSERT_NE(before, nullptr);
    before->setScrollPosition(17);
    QPointer<KeyMomentsView> old(before);
    tab.rebuildPane();
    auto* after = qobject_cast<KeyMomentsView*>(tab.widget());
    ASSERT_NE(after, nullptr);
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(after->parentWidget(), &host);
    EXPECT_EQ(after->viewModel(), tab.viewModel());
    EXPECT_EQ(after->scrollPosition(), std::optional<qint64>(17));
}

// Staying on the tab is no new appearance: nothing is closed or read again.
TEST_F(KeyMomentsPaneTabTest, StayingOnTheTabReadsNothingAgain)
{
    QWidget host;
    KeyMomentsPaneTab tab(QStringLiteral("P"), 0, {}, &host, paneDependencies());
    tab.setTabSelected(true);
    ASSERT_TRUE(waitUntil([&] { return !tab.viewModel()->isLoading(); }, 5000));
    settle();
    LogCapture log;
    tab.setTabSelected(true);
    settle();
    database->waitForPendingWork();
    EXPECT_EQ(log.lines().count(QStringLiteral("DEBUG: 🔄 Closing all database connections (public method)")), 0);
}

} // namespace
