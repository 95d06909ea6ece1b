/*
 * Checks the transcription value types by building values and comparing them with literal
 * expectations: the TranscriptionOption cases and their text forms, the processing-time estimate
 * text, TranscriptionStatus equality, terminal cases and log text, and the job and existence key
 * helpers. No test shares state with another.
 */
#include "transcription/TranscriptionOption.h"
#include "transcription/TranscriptionTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelvora;
using Status = TranscriptionTypes::TranscriptionStatus;

TEST(TranscriptionOptionTest, RawValuesRoundTripAndUnknownTextsGiveNone)
{
    const QList<TranscriptionOption> all = TranscriptionOption::allCases();
    // The order of allCases() is part of what is tested, so a new option must be added where the
    // index checks below expect it.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], TranscriptionOption::fastLocal);
    EXPECT_EQ(all[1], TranscriptionOption::accurateLocal);
    EXPECT_EQ(all[2], TranscriptionOption::cloud);
    for (const TranscriptionOption option : all) {
        // Every option must survive rawValue() then fromRawValue() unchanged, and id() must equal
        // the raw value.
        EXPECT_EQ(TranscriptionOption::fromRawValue(option.rawValue()), option);
        EXPECT_EQ(option.id(), option.rawValue());
    }
    EXPECT_EQ(TranscriptionOption::fromRawValue(QStringLiteral("accurate_local")), TranscriptionOption::accurateLocal);
    // Matching is exact: "Accurate_local" and "Cloud" differ from valid raw values only in letter
    // case and "fast-local" only in its separator, and each of these, like the empty text, gives
    // an empty result.
    for (const char* bad : {"Accurate_local", "whisper", "", "Cloud", "fast-local"})
        EXPECT_FALSE(TranscriptionOption::fromRawValue(QString::fromLatin1(bad))) << bad;

    EXPECT_TRUE(TranscriptionOption::fastLocal.isLocal());
    EXPECT_TRUE(TranscriptionOption::accurateLocal.isLocal());
    EXPECT_FALSE(TranscriptionOption::cloud.isLocal());
    EXPECT_EQ(TranscriptionOption::cloud.displayName(), QStringLiteral("Fast and Accurate (Cloud)"));
    EXPECT_EQ(TranscriptionOption::accurateLocal.displayName(), QStringLiteral("Slow (High Accuracy)"));
}

TEST(TranscriptionOptionTest, ProcessingTimeEstimates)
{
    const QString prefix = QStringLiteral("Estimated processing time: ");
    // The seconds field is optional so the missing, NaN and infinite durations can be listed with
    // the finite ones; all three of those expect an empty QString rather than any text.
    struct Case {
        TranscriptionOption option;
        std::optional<double> seconds;
        QString expected;
    } cases[] = {
        {TranscriptionOption::fastLocal, 100, prefix + "Less than a minute"},
        {TranscriptionOption::fastLocal, 3000, prefix + "~25 minutes"},
        {TranscriptionOption::fastLocal, 120, prefix + "~1 minutes"},
        {TranscriptionOption::accurateLocal, 3000, prefix + "~1 hour 15 min"},
        {TranscriptionOption::accurateLocal, 7200, prefix + "~3 hours "},
        {TranscriptionOption::accurateLocal, 2400, prefix + "~1 hour "},
        {TranscriptionOption::cloud, 3600, prefix + "~20 minutes"},
        {TranscriptionOption::cloud, std::nullopt, QString()},
        {TranscriptionOption::cloud, std::numeric_limits<double>::quiet_NaN(), QString()},
        {TranscriptionOption::cloud, std::numeric_limits<double>::infinity(), QString()},
    };
    // The expectations fit a factor per option: fastLocal halves the audio length (3000 s gives
    // 1500 s, "~25 minutes"; 100 s gives 50 s, "Less than a minute"), accurateLocal takes 1.5
    // times it (3000 s gives 75 min, "~1 hour 15 min"), and cloud a third (3600 s gives 20 min).
    // Whole hours end with a space, and one minute still reads "minutes".
    for (const Case& c : cases)
        EXPECT_EQ(c.option.estimatedProcessingTimeText(c.seconds), c.expected)
            << c.option.rawValue().toStdString() << " " << c.seconds.value_or(-1);
}

TEST(TranscriptionStatusTest, EqualityComparesCaseAndEveryPayload)
{
    EXPECT_NE(Status::failed("a"), Status::failed("b"));
    EXPECT_EQ(Status::failed("a"), Status::failed("a"));
    EXPECT_NE(Status::completed("p", 0), Status::completed("p", 1));
    EXPECT_EQ(Status::completed("p", 0), Status::completed("p", 0));
    EXPECT_NE(Status::error("t", "p", 0), Status::error("t", "p", 1));
    EXPECT_NE(Status::idle(), Status::uploadingAudio());
    // The case alone makes statuses differ, even when the payload is empty.
    EXPECT_NE(Status::idle(), Status::failed(""));
    EXPECT_EQ(Status::extractingAudio(0.5), Status::extractingAudio(0.5));
    const Status nan = Status::extractingAudio(std::numeric_limits<double>::quiet_NaN());
    // A NaN progress makes a status unequal to itself, so equality compares the double payload
    // directly.
    EXPECT_NE(nan, nan);
    EXPECT_NE(Status::transcribing("x"), Status::failed("x"));
}

TEST(TranscriptionStatusTest, TerminalCasesAndLogText)
{
    EXPECT_TRUE(Status::completed("p", 0).isTerminal());
    EXPECT_TRUE(Status::failed("x").isTerminal());
    EXPECT_TRUE(Status::error("x", "p", 0).isTerminal());
    EXPECT_FALSE(Status::idle().isTerminal());
    EXPECT_FALSE(Status::uploadingAudio().isTerminal());
    EXPECT_FALSE(Status::extractingAudio(1).isTerminal());
    EXPECT_FALSE(Status::transcribing("x").isTerminal());
    EXPECT_EQ(Status::completed("p", 2).toString(), QStringLiteral("completed(projectID: p, audioTrack: 2)"));
    // A default-constructed status is Idle.
    EXPECT_EQ(Status().kind(), Status::Kind::Idle);
}

TEST(TranscriptionKeysTest, JobAndExistenceKeys)
{
    // The job key joins project and track with an underscore, the existence key with a hyphen.
    EXPECT_EQ(transcriptionJobKey("p", 0), QStringLiteral("p_0"));
    EXPECT_EQ(transcriptionExistenceKey("p", 0), QStringLiteral("p-0"));
    EXPECT_EQ(transcriptionJobKey("p", 12), QStringLiteral("p_12"));
    EXPECT_EQ(transcriptionJobKey("Interview", 1), QStringLiteral("Interview_1"));
}
