/*
 * Checks how the player model follows the fake backend's periodic time reports and turns them into
 * current time, progress and transcript updates. It also checks how seeks, skips, reaching the
 * end, and play or pause from another thread change the state. Each test loads a project and sets
 * the item's or the probe's duration. It then calls becomeReady and drives the backend directly
 * through tick, position or playToEnd.
 */
#include "PlayerFixture.h"

#include <cmath>
#include <limits>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using TimeFeedTest = PlayerFixture;

TEST_F(TimeFeedTest, ReportsFeedTheModelAndTheTranscriptTenTimesASecond)
{
    probeResult = probeWith(1, 200.0);
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    auto target = std::static_pointer_cast<FakeTranscriptionTarget>(model->getTranscriptionViewModel());
    // An interval of 0.1 s gives the ten reports a second the test is named after.
    EXPECT_DOUBLE_EQ(backend->observerInterval, 0.1);

    backend->tick(50.0);

    EXPECT_DOUBLE_EQ(model->currentTime(), 50.0);
    // 50 of 200 seconds.
    EXPECT_DOUBLE_EQ(model->progress(), 0.25);
    EXPECT_EQ(target->times, QList<double>{50.0});
}

TEST_F(TimeFeedTest, ProgressStaysPutWhileTheDurationIsUnknown)
{
    // Zero, NaN and infinity all count as an unknown duration.
    for (const double duration : {0.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        model = makeModel();
        model->loadProject(makeProject(QStringLiteral("P")));
        backend->itemDuration = duration;
        // With no probe duration either, nothing can replace the item's value.
        probeResult.duration.reset();
        becomeReady();
        backend->tick(3.0);
        EXPECT_DOUBLE_EQ(model->currentTime(), 3.0);
        EXPECT_EQ(model->progress(), 0.0) << duration;
        EXPECT_EQ(model->duration(), 0.0) << duration;
    }
}

TEST_F(TimeFeedTest, OnlyOneObserverExistsAcrossLoads)
{
    const ProjectManager::Project project = makeProject(QStringLiteral("P"));
    model->loadProject(project);
    model->loadVideo(project.videoPath);
    model->loadProject(project);
    EXPECT_EQ(backend->observerCount(), 1);
    // The three loads add three observers. The two earlier ones are removed, leaving one.
    EXPECT_EQ(backend->removedObservers.size(), 2);
}

TEST_F(TimeFeedTest, SeeksGoToTheExactTimeAndRejectWhatIsNotATime)
{
    model->seek(5.0); // before any video: nothing to move
    model->loadProject(makeProject(QStringLiteral("P")));
    backend->itemDuration = 30.0;
    becomeReady();

    model->seek(17.82);
    model->seek(std::nan(""));
    model->seek(std::numeric_limits<double>::infinity());
    model->seek(-3.0);
    // NaN and infinity are dropped, -3 is clamped to 0, and 17.82 is passed on unrounded.
    EXPECT_EQ(backend->seeks, (QList<double>{17.82, 0.0}));
    EXPECT_EQ(model->currentTime(), 0.0) << "the next report carries the new position, not the seek";
}

TEST_F(TimeFeedTest, SkipsStayInsideTheVideo)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    backend->itemDuration = 25.0;
    probeResult.duration = 25.0;
    becomeReady();
    struct Case { double at; bool forward; double expected; };
    // Skips move 10 s and stop at the bounds: back from 4 stops at 0, back from 14 gives 4,
    // forward from 20 stops at the 25 s end, and forward from 3 gives 13.
    for (const Case c : {Case{4.0, false, 0.0}, Case{14.0, false, 4.0}, Case{20.0, true, 25.0}, Case{3.0, true, 13.0}}) {
        backend->position = c.at;
        c.forward ? model->skipForward() : model->skipBackward();
        EXPECT_DOUBLE_EQ(backend->seeks.last(), c.expected) << c.at;
    }
}

// At its end the player stops: the controls show Play and the end time, and one press plays again.
TEST_F(TimeFeedTest, TheEndOfTheVideoStopsPlayingAndOnePressPlaysAgain)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    backend->itemDuration = 20.0;
    probeResult.duration = 20.0;
    becomeReady();
    QList<bool> states;
    model->updatePlayState = [&](bool playing) { states << playing; };
    model->play();
    settle();
    backend->tick(19.9);

    backend->playToEnd();

    EXPECT_FALSE(model->isPlaying());
    EXPECT_DOUBLE_EQ(model->currentTime(), 20.0);
    // One callback for starting and one for reaching the end, not one per report.
    EXPECT_EQ(states, (QList<bool>{true, false}));
    const int plays = backend->playCalls;
    model->seek(3.0);
    model->play();
    settle();
    // After the end, a seek and a single play restart the backend.
    EXPECT_EQ(backend->playCalls, plays + 1);
    EXPECT_TRUE(model->isPlaying());
}

TEST_F(TimeFeedTest, PlayAndPauseWorkWithoutAPlayerAndFromOtherThreads)
{
    QList<bool> states;
    model->updatePlayState = [&](bool playing) { states << playing; };
    // With no player yet, play still sets the flag and reports it.
    model->play();
    EXPECT_TRUE(model->isPlaying());

    std::thread worker([&] { model->pause(); });
    worker.join();
    EXPECT_TRUE(model->isPlaying()) << "a pause from another thread takes effect on the GUI thread";
    ASSERT_TRUE(waitUntil([&] { return !model->isPlaying(); }));
    EXPECT_EQ(states, (QList<bool>{true, false}));
}

} // namespace
