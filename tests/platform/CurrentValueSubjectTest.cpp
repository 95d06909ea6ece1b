/*
 * Tests a subject that keeps a current value and pushes values to subscribers. Each subscriber
 * first gets the current value replayed, unless it was built with Replay::none, and then every
 * sent value until it cancels or the subject finishes. finish() delivers the end, with or without
 * a StreamError, to every subscriber and drops them all. A later subscriber gets the last value
 * and then the end at once. A cancel hook runs once for each subscription that is cancelled.
 */
#include "platform/CurrentValueSubject.h"

#include <gtest/gtest.h>

#include <vector>

using zelvora::CurrentValueSubject;
using zelvora::StreamError;

TEST(CurrentValueSubjectTest, ReplaysCurrentValueThenForwards)
{
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    // subscribe hands back the token that cancel takes; the current value 1 is delivered during
    // this call.
    auto token = subject.subscribe([&](const int& v) { seen.push_back(v); });
    subject.send(2);
    // After cancelling, send(3) reaches no callback, yet value() still becomes 3.
    subject.cancel(token);
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(subject.value(), 3);
}

TEST(CurrentValueSubjectTest, FinishEndsDeliveryAndReplaysTheEndToLateSubscribers)
{
    // A default-built subject holds no value yet, so the first subscriber gets only 5 from the
    // send.
    CurrentValueSubject<int> subject;
    int finished = 0;
    std::vector<int> seen;
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    subject.send(5);
    subject.finish();
    // After finish, a send neither reaches anyone nor changes the replayed value, because the late
    // subscriber still gets 5.
    subject.send(6);
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    EXPECT_EQ(seen, (std::vector<int>{5, 5})) << "the late subscriber sees the last value, then the end";
    EXPECT_EQ(finished, 2);
    // Finishing dropped the first subscriber, and the one that came after the end was never kept.
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(CurrentValueSubjectTest, LateSubscriberReceivesTheErrorTheStreamEndedWith)
{
    CurrentValueSubject<int> subject;
    subject.send(7);
    subject.finish(StreamError{QStringLiteral("Engine"), 3, QStringLiteral("failed")});
    std::vector<int> seen;
    std::optional<StreamError> error;
    const auto token = subject.subscribe([&](const int& v) { seen.push_back(v); },
                                         [&](const std::optional<StreamError>& e) { error = e; });
    // A subscription to a stream that has already ended is never stored and gets token 0.
    EXPECT_EQ(token, 0u);
    EXPECT_EQ(seen, (std::vector<int>{7}));
    EXPECT_EQ(error, (StreamError{QStringLiteral("Engine"), 3, QStringLiteral("failed")}));
    EXPECT_EQ(subject.error(), error);
}

TEST(CurrentValueSubjectTest, PassThroughForwardsOnlyWhatIsSentWhileSubscribed)
{
    // With Replay::none the initial 1 is never delivered; the late subscriber gets only the end.
    CurrentValueSubject<int> subject(CurrentValueSubject<int>::Replay::none, 1);
    std::vector<int> seen;
    int finished = 0;
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    subject.send(2);
    subject.finish();
    subject.subscribe([&](const int& v) { seen.push_back(v); }, [&] { ++finished; });
    EXPECT_EQ(seen, (std::vector<int>{2}));
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(subject.value(), 2);
}

TEST(CurrentValueSubjectTest, CancellingASubscriptionRunsTheCancelHookOnce)
{
    CurrentValueSubject<int> subject;
    int hooks = 0;
    subject.setCancelHook([&] { ++hooks; });
    const auto token = subject.subscribe([](const int&) {});
    subject.cancel(token);
    // A second cancel with a token already used finds nothing and leaves the hook count at 1.
    subject.cancel(token);
    EXPECT_EQ(hooks, 1);
}
