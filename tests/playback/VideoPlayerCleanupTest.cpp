/*
 * Tests the player's deferred clean-up when navigation leaves it. Leaving pauses at once and
 * schedules a task on the fake scheduler for 0.1 s later, which removes the time observer unless
 * the project has an active job. Coming back in time cancels the task, a second leave replaces the
 * first, and the task acts only for the project it was scheduled for. Tests move time by hand with
 * scheduler->advance.
 */
#include "PlayerFixture.h"

#include "support/LogCapture.h"

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using CleanupTest = PlayerFixture;

TEST_F(CleanupTest, LeavingPausesAtOnceAndCleansUpATenthOfASecondLater)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    model->play();

    model->handleNavigationStateChange(false);
    EXPECT_FALSE(model->isPlaying());
    EXPECT_EQ(backend->pauseCalls, 1);

    // At 0.09 s the observer is still there; the extra 0.01 reaches the 0.1 s deadline and removes
    // it.
    scheduler->advance(0.09);
    EXPECT_TRUE(model->hasTimeObserver());
    scheduler->advance(0.01);
    EXPECT_FALSE(model->hasTimeObserver());
    EXPECT_EQ(backend->observerCount(), 0);

    backend->tick(9.0);
    // After the clean-up a tick from the backend no longer reaches the model's current time.
    EXPECT_EQ(model->currentTime(), 0.0) << "after a clean-up the time feed is silent";
}

TEST_F(CleanupTest, ComingBackWithinTheDelayCancelsTheCleanUpAndDoesNotResume)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    model->play();
    model->handleNavigationStateChange(false);
    scheduler->advance(0.05);
    model->handleNavigationStateChange(true);
    scheduler->advance(1.0);
    EXPECT_TRUE(model->hasTimeObserver());
    // Returning within 0.05 s cancels the clean-up, and playback is not resumed even though it was
    // playing before the leave.
    EXPECT_FALSE(model->isPlaying());
}

TEST_F(CleanupTest, OnlyTheLastOfTwoQuickLeavesRuns)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    LogCapture log;
    model->handleNavigationStateChange(false);
    scheduler->advance(0.05);
    model->handleNavigationStateChange(false);
    // The second leave replaces the pending task instead of adding one.
    EXPECT_EQ(scheduler->pendingCount(), 1);
    // 0.05 + 0.06 = 0.11 s is past the first deadline but short of the new one at 0.15 s. The
    // extra 0.04 reaches it, and the log shows a single completion.
    scheduler->advance(0.06);
    EXPECT_TRUE(model->hasTimeObserver()) << "the first clean-up was replaced";
    scheduler->advance(0.04);
    EXPECT_FALSE(model->hasTimeObserver());
    EXPECT_EQ(log.lines().filter(QStringLiteral("Background cleanup completed")).size(), 1);
}

TEST_F(CleanupTest, ActiveJobsOfTheProjectKeepThePlayerFed)
{
    struct Case { QStringList jobs; bool kept; };
    for (const Case& c : {Case{{QStringLiteral("P")}, true}, Case{{QStringLiteral("Other")}, false}, Case{{}, false}}) {
        // A fresh model per case keeps one case's pending clean-up out of the next.
        model = makeModel();
        activeJobs = c.jobs;
        model->loadProject(makeProject(QStringLiteral("P")));
        LogCapture log;
        model->handleNavigationStateChange(false);
        scheduler->advance(0.1);
        EXPECT_EQ(model->hasTimeObserver(), c.kept) << c.jobs.join(',').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Active background operations: ") + (c.kept ? "true" : "false")));
    }
}

// A video played without a project (loaded straight from a file) has no jobs by definition: a
// queued job with no project name is not its, and the full clean-up removes its time feed.
TEST_F(CleanupTest, LeavingWithNoProjectStillCleansUp)
{
    // The job list holds one empty project name. A video with no project must not count it as its
    // own.
    activeJobs = {QString()};
    model->loadVideo(makeProject(QStringLiteral("Loose")).videoPath);
    ASSERT_FALSE(model->currentProject().has_value());
    ASSERT_TRUE(model->hasTimeObserver());
    LogCapture log;
    model->handleNavigationStateChange(false);
    scheduler->advance(0.1);
    EXPECT_EQ(scheduler->pendingCount(), 0);
    EXPECT_FALSE(model->hasTimeObserver());
    EXPECT_EQ(backend->observerCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("Active background operations: false")));
    EXPECT_TRUE(log.contains(QStringLiteral("Performed full cleanup on navigation change")));
}

// The workspace moves its model from A to B: A's change notice starts A's clean-up, then B loads
// before the clean-up's moment. The clean-up must leave B's time feed alone.
TEST_F(CleanupTest, ACleanUpScheduledForOneProjectNeverTouchesTheNextOne)
{
    const ProjectManager::Project a = makeProject(QStringLiteral("A"));
    const ProjectManager::Project b = makeProject(QStringLiteral("B"));
    model->loadProject(a);
    becomeReady();
    auto target = std::static_pointer_cast<FakeTranscriptionTarget>(model->getTranscriptionViewModel());
    model->play();

    // The change notice names A as the previous project and starts A's clean-up. B then loads and
    // becomes ready before the 0.1 s deadline.
    notifications.post(QStringLiteral("Zelvora.ProjectChanged"), {{"previousProjectID", a.name}});
    settle();
    model->loadProject(b);
    becomeReady();
    scheduler->advance(0.1);

    EXPECT_TRUE(model->hasTimeObserver());
    EXPECT_EQ(backend->observerCount(), 1);
    backend->tick(4.0);
    EXPECT_DOUBLE_EQ(model->currentTime(), 4.0);
    // The time feed after the deadline is B's live observer: the model and the transcript target
    // taken earlier both receive 4.0.
    EXPECT_EQ(target->times.last(), 4.0);
}

// A's clean-up asks about A's jobs even when B has been loaded since.
TEST_F(CleanupTest, TheCleanUpAsksAboutTheJobsOfTheProjectItWasScheduledFor)
{
    // Only B has a job, so a log of false proves the clean-up asked about A, not the project
    // loaded at the time.
    activeJobs = {QStringLiteral("B")};
    model->loadProject(makeProject(QStringLiteral("A")));
    LogCapture log;
    model->handleNavigationStateChange(false);
    model->loadProject(makeProject(QStringLiteral("B")));
    scheduler->advance(0.1);
    EXPECT_TRUE(log.contains(QStringLiteral("Active background operations: false")));
}

TEST_F(CleanupTest, NothingRunsAfterTheModelIsGone)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    model->handleNavigationStateChange(false);
    model.reset();
    scheduler->advance(1.0);
    // After the model is destroyed, advancing past the deadline leaves no pending task behind.
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

} // namespace
