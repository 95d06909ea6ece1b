#include "platform/QuitSignals.h"

#include "support/WaitUntil.h"

#include <QList>
#include <gtest/gtest.h>

#include <csignal>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

bool handlerIsDefault(int signalNumber)
{
    struct sigaction current {};
    ::sigaction(signalNumber, nullptr, &current);
    return current.sa_handler == SIG_DFL;
}

} // namespace

// Each signal that asks the process to end reaches the quit call on the event loop, with its
// number, instead of ending the process; once the object has gone, the signals have their
// default action again.
TEST(QuitSignalsTest, EachEndingSignalReachesTheQuitCallOnTheEventLoop)
{
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        QList<int> received;
        {
            QuitSignals quitSignals([&](int number) { received << number; });
            ASSERT_FALSE(handlerIsDefault(signalNumber));
            ASSERT_EQ(::raise(signalNumber), 0);
            // Delivered through the event loop, not inside the handler.
            EXPECT_TRUE(received.isEmpty());
            EXPECT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 5000));
            EXPECT_EQ(received, QList<int>{signalNumber});
        }
        EXPECT_TRUE(handlerIsDefault(signalNumber));
    }
}
