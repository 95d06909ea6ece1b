#include "platform/WaitingWork.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <future>

using namespace zelvora;

// Quitting waits for work that never answers only as long as its bound, and says so; work that
// ends lets the drain end at once.
TEST(WaitingWorkTest, TheBoundedDrainEndsAtItsBoundWhileWorkStillWaits)
{
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    runWaitingWork([answered] { answered.wait(); });

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(drainWaitingWork(std::chrono::milliseconds(200)));
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(waitingWorkCount(), 1);

    answer.set_value();
    EXPECT_TRUE(drainWaitingWork(std::chrono::milliseconds(5000)));
    EXPECT_EQ(waitingWorkCount(), 0);
}
