#include "platform/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using zelvora::SerialQueue;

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
