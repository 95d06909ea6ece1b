#include "platform/CurrentValueSubject.h"

#include <gtest/gtest.h>

#include <vector>

using zelvora::CurrentValueSubject;

TEST(CurrentValueSubjectTest, ReplaysCurrentValueThenForwards)
{
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    auto token = subject.subscribe([&](const int& v) { seen.push_back(v); });
    subject.send(2);
    subject.cancel(token);
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(subject.value(), 3);
}

TEST(CurrentValueSubjectTest, FinishEndsDeliveryAndTellsLateSubscribers)
{
    CurrentValueSubject<int> subject;
    int finished = 0;
    std::vector<int> seen;
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    subject.send(5);
    subject.finish();
    subject.send(6);
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    EXPECT_EQ(seen, (std::vector<int>{5}));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}
