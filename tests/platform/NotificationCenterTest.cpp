/*
 * Tests a notification center that delivers by name. An observer receives each posted Notification
 * with its userInfo until its token is removed. Handlers may post again and remove observers while
 * a post is running. A NotificationObservation removes its observer when it is destroyed.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

using zelvora::Notification;
using zelvora::NotificationCenter;
using zelvora::NotificationObservation;

TEST(NotificationCenterTest, DeliversByNameWithUserInfo)
{
    NotificationCenter center;
    QStringList seen;
    auto a = center.addObserver("RefreshProjectsList", [&](const Notification& n) { seen << n.userInfo.value("directory").toString(); });
    // An observer of another name is not called by this post.
    center.addObserver("Other", [&](const Notification&) { seen << "other"; });
    center.post("RefreshProjectsList", {{"directory", "/tmp/x"}});
    EXPECT_EQ(seen, QStringList{"/tmp/x"});
    center.removeObserver(a);
    center.post("RefreshProjectsList");
    // Once its token is removed, the observer no longer receives posts.
    EXPECT_EQ(seen.size(), 1);
}

TEST(NotificationCenterTest, HandlersMayPostAndRemoveObservers)
{
    NotificationCenter center;
    int second = 0;
    int inner = 0;
    NotificationCenter::Token secondToken = 0;
    center.addObserver("outer", [&](const Notification&) {
        // A removal made during a post holds for the rest of that post, so the second handler
        // never runs, while the nested post still reaches "inner".
        center.removeObserver(secondToken); // removed before its turn in this same post
        center.post("inner");
    });
    // The first handler captures secondToken by reference and reads it only when called, after it
    // has been assigned here.
    secondToken = center.addObserver("outer", [&](const Notification&) { ++second; });
    center.addObserver("inner", [&](const Notification&) { ++inner; });
    center.post("outer");
    EXPECT_EQ(second, 0);
    EXPECT_EQ(inner, 1);
}

TEST(NotificationCenterTest, ObservationEndsWithItsOwner)
{
    NotificationCenter center;
    int calls = 0;
    {
        NotificationObservation observation(center, "name", [&](const Notification&) { ++calls; });
        center.post("name");
    }
    // The observation ended with its scope, so this post reaches no one and calls stays at 1.
    center.post("name");
    EXPECT_EQ(calls, 1);
}
