/*
 * Tests log line formatting, capture through a settable sink, and QuietLogScope. A line is the
 * "DEBUG: " prefix (left out when the fourth argument is false), the kind's emoji, an optional
 * [tag], and the message. A quiet scope keeps only failures and warnings on its own thread.
 */
#include "platform/Log.h"
#include "platform/QuietLogScope.h"

#include <QStringList>

#include <thread>

#include <gtest/gtest.h>

using namespace zelvora;

TEST(LogTest, FormatsPrefixEmojiTagAndMessage)
{
    EXPECT_EQ(formatLogLine(LogKind::Success, "Closed all database connections"),
              QStringLiteral("DEBUG: ✅ Closed all database connections"));
    EXPECT_EQ(formatLogLine(LogKind::Failure, "msg", "CRITICAL"), QStringLiteral("DEBUG: ❌ [CRITICAL] msg"));
    EXPECT_EQ(formatLogLine(LogKind::Warning, "msg", {}, false), QStringLiteral("⚠️ msg"));
}

TEST(LogTest, SinkCapturesLines)
{
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    log(LogKind::Info, "hello", "QUEUE");
    // Resets the sink so later logging no longer calls a lambda that refers to this test's local
    // list.
    setLogSink({});
    EXPECT_EQ(lines, QStringList{QStringLiteral("DEBUG: ℹ️ [QUEUE] hello")});
}

// Inside a quiet scope only failures and warnings are written, and only the scope's own thread
// is quieted; nested scopes end with the outermost one.
TEST(LogTest, QuietScopeKeepsProblemsAndOtherThreads)
{
    QStringList lines;
    setLogSink([&](const QString& l) { lines << l; });
    {
        QuietLogScope outer;
        {
            QuietLogScope inner;
            // A routine Success line inside both scopes is dropped.
            log(LogKind::Success, "routine");
        }
        // Ending the inner scope does not lift the quiet while the outer one lives.
        log(LogKind::Folder, "still quiet");
        log(LogKind::Failure, "broken", "CRITICAL");
        log(LogKind::Warning, "odd");
        // Another thread is not quieted, so its Info line is written.
        std::thread other([] { log(LogKind::Info, "elsewhere"); });
        other.join();
    }
    // After the outermost scope ends, routine lines are written again.
    log(LogKind::Success, "after");
    setLogSink({});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("DEBUG: ❌ [CRITICAL] broken"), QStringLiteral("DEBUG: ⚠️ odd"),
                                  QStringLiteral("DEBUG: ℹ️ elsewhere"), QStringLiteral("DEBUG: ✅ after")}));
}
