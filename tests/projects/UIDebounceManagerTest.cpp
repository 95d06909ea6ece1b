/*
 * Exercises the keyed debouncer, where each debounce call replaces any action still pending under
 * the same key and restarts its delay, given in seconds. Actions run later from the Qt event loop,
 * so the tests pump that loop with processEvents and waitUntil. The pending queries confirm that a
 * key's bookkeeping is gone once its action has run.
 */
#include "projects/UIDebounceManager.h"

#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace zelvora;

using zelvora::testing::waitUntil;

TEST(UIDebounceManagerTest, BurstUnderOneKeyRunsOnlyTheLastActionAfterTheDelay)
{
    UIDebounceManager manager;
    QStringList ran;
    QElapsedTimer sinceLast;
    for (int i = 1; i <= 3; ++i) {
        // Three calls 20 ms apart each restart a 60 ms delay, so only the third action runs, and
        // no sooner than about 60 ms after it was queued.
        manager.debounce(QStringLiteral("refresh-Demo-1"), 0.06, [&ran, i] { ran << QString::number(i); });
        sinceLast.start();
        QCoreApplication::processEvents();
        if (i < 3)
            QThread::msleep(20);
    }
    EXPECT_TRUE(manager.isPending(QStringLiteral("refresh-Demo-1")));
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    // The bound sits a few milliseconds under the 60 ms delay to allow for timer resolution.
    EXPECT_GE(sinceLast.elapsed(), 55);
    // The predicate never holds, so this just waits 80 ms, giving any superseded action a chance
    // to run if it had not been dropped.
    waitUntil([] { return false; }, 80); // nothing else arrives
    EXPECT_EQ(ran, QStringList{"3"});
    EXPECT_FALSE(manager.isPending(QStringLiteral("refresh-Demo-1")));
    EXPECT_EQ(manager.pendingCount(), 0);
}

TEST(UIDebounceManagerTest, KeysAreIndependentAndDefaultDelayApplies)
{
    UIDebounceManager manager;
    int a = 0;
    int b = 0;
    QElapsedTimer started;
    started.start();
    manager.debounce(QStringLiteral("a"), 0.01, [&] { ++a; });
    // This overload takes no delay and uses the default; the elapsed check below puts that default
    // at about half a second.
    manager.debounce(QStringLiteral("b"), [&] { ++b; });
    EXPECT_EQ(manager.pendingCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return a == 1 && b == 1; }));
    EXPECT_GE(started.elapsed(), 495);
}

TEST(UIDebounceManagerTest, ActionMayDebounceItsOwnKeyAgain)
{
    UIDebounceManager manager;
    int runs = 0;
    std::function<void()> action = [&] {
        if (++runs == 1)
            manager.debounce(QStringLiteral("k"), 0.0, action);
    };
    manager.debounce(QStringLiteral("k"), 0.0, action);
    ASSERT_TRUE(waitUntil([&] { return runs == 2; }));
    EXPECT_FALSE(manager.isPending(QStringLiteral("k")));
}

TEST(UIDebounceManagerTest, RequestsFromAnotherThreadRunOnTheGuiThread)
{
    UIDebounceManager manager;
    QThread* ranOn = nullptr;
    // debounce is called from a worker thread, yet the action must run on the application's main
    // thread.
    QThread* worker = QThread::create([&] { manager.debounce(QStringLiteral("w"), 0.0, [&] { ranOn = QThread::currentThread(); }); });
    worker->start();
    // Joining the worker first ensures the debounce call has finished before the test waits for
    // the action.
    worker->wait();
    delete worker;
    ASSERT_TRUE(waitUntil([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QCoreApplication::instance()->thread());
}
