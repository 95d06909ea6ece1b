#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using zelvora::SerialQueue;

namespace {

// Runs `call` on a thread of its own and gives its answer if it came within a generous limit. A
// call that never answers is left behind, so the test fails instead of hanging.
template <typename F>
auto answerInTime(F call) -> std::optional<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> answer = promise->get_future();
    std::thread([promise, call = std::move(call)]() mutable { promise->set_value(call()); }).detach();
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::nullopt;
    return answer.get();
}

// What a `sync` call came to: its value, or "stopped" when the queue refused it.
std::string syncOutcome(SerialQueue& queue)
{
    try {
        return queue.sync([] { return std::string("ran"); });
    } catch (const SerialQueue::Stopped&) {
        return "stopped";
    }
}

} // namespace

TEST(SerialQueueTest, RunsPostedWorkInOrderOnOneThread)
{
    SerialQueue queue("test.order");
    std::vector<int> order;
    std::thread::id worker;
    bool sameThread = true;
    for (int i = 0; i < 100; ++i) {
        queue.post([&, i] {
            if (i == 0)
                worker = std::this_thread::get_id();
            sameThread = sameThread && worker == std::this_thread::get_id();
            order.push_back(i);
        });
    }
    queue.drain();
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<size_t>(i)], i);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueueTest, NestedSyncRunsInlineWithoutDeadlock)
{
    SerialQueue queue("test.reentry");
    const int result = queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        return queue.sync([&] { return queue.sync([] { return 42; }); });
    });
    EXPECT_EQ(result, 42);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, SyncPropagatesExceptions)
{
    SerialQueue queue("test.exceptions");
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
}

TEST(SerialQueueTest, DestructorRunsWorkAlreadyPosted)
{
    std::atomic<int> count{0};
    {
        SerialQueue queue("test.shutdown");
        for (int i = 0; i < 50; ++i)
            queue.post([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(SerialQueueTest, WorkSentToAStoppedQueueFailsAtOnce)
{
    SerialQueue queue("test.stopped");
    queue.stop();
    EXPECT_TRUE(queue.isStopped());

    // A caller waiting for its result is told at once that the work did not run.
    EXPECT_EQ(answerInTime([&] { return syncOutcome(queue); }), std::optional<std::string>("stopped"));

    // Posted work is refused and let go of at once: whoever waits on what it holds is released.
    auto promise = std::make_shared<std::promise<int>>();
    std::future<int> waiter = promise->get_future();
    std::atomic<bool> ran{false};
    EXPECT_FALSE(queue.post([promise = std::move(promise), &ran] {
        ran = true;
        promise->set_value(1);
    }));
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the refused work is still held";
    EXPECT_THROW(waiter.get(), std::future_error);
    EXPECT_FALSE(ran.load());

    // Draining has nothing left to wait for.
    EXPECT_EQ(answerInTime([&] {
                  queue.drain();
                  return true;
              }),
              std::optional<bool>(true));
}

TEST(SerialQueueTest, WorkPostedBeforeTheStopStillRunsWhileLaterWorkIsRefused)
{
    auto queue = std::make_shared<SerialQueue>("test.stopping");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::promise<void> started;
    auto order = std::make_shared<std::vector<int>>();
    queue->post([opened, &started, order] {
        started.set_value();
        opened.wait();
        order->push_back(0);
    });
    for (int i = 1; i <= 20; ++i)
        queue->post([order, i] { order->push_back(i); });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    // The stop waits for the work it was given before; meanwhile new work is refused at once.
    auto stopped = std::make_shared<std::promise<void>>();
    std::future<void> stopDone = stopped->get_future();
    std::thread([queue, stopped] {
        queue->stop();
        stopped->set_value();
    }).detach();
    ASSERT_TRUE(answerInTime([&] {
        while (!queue->isStopped())
            std::this_thread::yield();
        return true;
    }));
    EXPECT_FALSE(queue->post([order] { order->push_back(99); }));
    EXPECT_EQ(answerInTime([queue] { return syncOutcome(*queue); }), std::optional<std::string>("stopped"));
    EXPECT_NE(stopDone.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the stop left work behind";

    gate.set_value();
    ASSERT_EQ(stopDone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::vector<int> expected;
    for (int i = 0; i <= 20; ++i)
        expected.push_back(i);
    EXPECT_EQ(*order, expected);
}
