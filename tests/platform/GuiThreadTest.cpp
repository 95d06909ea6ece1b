#include "platform/GuiThread.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zelvora;
using zelvora::testing::waitUntil;

// Work handed over from a worker runs on the GUI thread while its context lives, and is dropped
// once the context has gone.
TEST(GuiThreadTest, WorkFromAWorkerRunsOnTheGuiThreadOnlyWhileItsContextLives)
{
    auto* kept = new QObject;
    auto* dropped = new QObject;
    QPointer<QObject> keptGuard(kept);
    QPointer<QObject> droppedGuard(dropped);
    std::atomic<int> ranOnGui{0};
    std::atomic<int> ranElsewhere{0};
    auto count = [&] { (isGuiThread() ? ranOnGui : ranElsewhere)++; };

    std::thread worker([&] {
        EXPECT_FALSE(isGuiThread());
        runOnGuiThread(keptGuard, count);
        runOnGuiThread(droppedGuard, count);
    });
    worker.join();
    delete dropped; // after the hand-over, before the GUI thread's next turn
    ASSERT_TRUE(waitUntil([&] { return ranOnGui.load() >= 1; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(ranOnGui.load(), 1) << "the work of a deleted context ran";
    EXPECT_EQ(ranElsewhere.load(), 0);

    // On the GUI thread the work runs at once.
    runOnGuiThread(kept, count);
    EXPECT_EQ(ranOnGui.load(), 2);
    delete kept;
}
