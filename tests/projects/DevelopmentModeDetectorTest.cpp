#include "projects/DevelopmentModeDetector.h"
#include "projects/LogLevel.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;

TEST(DevelopmentModeDetectorTest, WorksTheAnswerOutOnceAndLogsItOnce)
{
    LogCapture logs;
    int probes = 0;
    bool environment = true;
    DevelopmentModeDetector detector([&] {
        ++probes;
        return environment;
    });
    EXPECT_TRUE(logs.hasLine(QStringLiteral("DevelopmentModeDetector: Initialized")));
    EXPECT_TRUE(detector.isDevelopmentMode());
    environment = false;
    EXPECT_TRUE(detector.isDevelopmentMode());
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(logs.lines(), (QStringList{QStringLiteral("DevelopmentModeDetector: Initialized"),
                                         QStringLiteral("Zelvora: Development mode detection result: true")}));
}

TEST(LogLevelTest, RawValuesAndWhatLogMessageWrites)
{
    EXPECT_EQ(logLevelFromRawValue(0), LogLevel::error);
    EXPECT_EQ(logLevelFromRawValue(3), LogLevel::debug);
    EXPECT_EQ(logLevelFromRawValue(4), std::nullopt);
    EXPECT_EQ(logLevelFromRawValue(-1), std::nullopt);
    EXPECT_EQ(rawValue(LogLevel::warning), 1);

    LogCapture logs;
    logMessage(LogLevel::info, QStringLiteral("quiet"));
    logMessage(LogLevel::debug, QStringLiteral("quiet"));
    logMessage(LogLevel::error, QStringLiteral("broke"));
    logMessage(LogLevel::warning, QStringLiteral("careful"));
    EXPECT_EQ(logs.lines(), (QStringList{QStringLiteral("❌ broke"), QStringLiteral("⚠️ careful")}));
}
