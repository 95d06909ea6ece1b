#include "platform/Log.h"

#include <QStringList>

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
    setLogSink({});
    EXPECT_EQ(lines, QStringList{QStringLiteral("DEBUG: ℹ️ [QUEUE] hello")});
}
