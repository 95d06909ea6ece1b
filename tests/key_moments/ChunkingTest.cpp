#include "key_moments/TimeBasedChunkingService.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zelvora;
using zelvora::testing::LogCapture;

namespace {

TranscriptSegments evenly(int count, double step, double from = 0.0)
{
    TranscriptSegments list;
    for (int i = 0; i < count; ++i)
        list.append(TranscriptSegment(QStringLiteral("Sentence number %1 is here.").arg(i), from + i * step, from + (i + 1) * step));
    return list;
}

const TimeBasedChunkingService chunking;

} // namespace

TEST(ChunkingTest, ShouldUseChunking)
{
    const TranscriptSegments hour = evenly(100, 10.0); // 0 ... 1000 s
    EXPECT_FALSE(chunking.shouldUseChunking({}, 3600.0, 5000.0));
    EXPECT_FALSE(chunking.shouldUseChunking(hour, std::nullopt, 5000.0));
    EXPECT_TRUE(chunking.shouldUseChunking(hour, 3600.0, 3600.5));
    EXPECT_FALSE(chunking.shouldUseChunking(hour, 3600.0, 3600.0));
    // A metadata duration of 0 or less is ignored: the span of the segments counts.
    EXPECT_FALSE(chunking.shouldUseChunking(hour, 3600.0, 0.0));
    EXPECT_TRUE(chunking.shouldUseChunking(evenly(400, 10.0), 3600.0, -1.0)); // 4000 s span
    // Times are seconds as stored: a span of 3 hours is 3 hours, never read as milliseconds.
    EXPECT_TRUE(chunking.shouldUseChunking(evenly(2, 5400.0), 3600.0, std::nullopt));
    // A span of 0 stays 0; a span beyond ten hours is replaced by 5 s a segment.
    EXPECT_FALSE(chunking.shouldUseChunking({TranscriptSegment(QStringLiteral("x"), 5, 5)}, 3600.0, std::nullopt));
    EXPECT_FALSE(chunking.shouldUseChunking(evenly(2, 20000.0), 3600.0, std::nullopt));
}

TEST(ChunkingTest, NormalizeTimestampKeepsSeconds)
{
    LogCapture log;
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(999.9), 999.9);
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(50000.0), 50000.0);
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(1.5e7), 1.5e7);
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(-3.0), 0.0);
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(std::numeric_limits<double>::quiet_NaN()), 0.0);
    EXPECT_EQ(TimeBasedChunkingService::normalizeTimestamp(std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ ⚠️ Negative timestamp detected: -3.0, using 0.0 instead")));
}

TEST(ChunkingTest, FormatTime)
{
    EXPECT_EQ(TimeBasedChunkingService::formatTime(3599.9), QStringLiteral("59:59"));
    EXPECT_EQ(TimeBasedChunkingService::formatTime(3600), QStringLiteral("1:00:00"));
    EXPECT_EQ(TimeBasedChunkingService::displayTime(-1), QStringLiteral("00:00"));
    EXPECT_EQ(TimeBasedChunkingService::displayTime(std::numeric_limits<double>::infinity()), QStringLiteral("00:00"));
}

TEST(ChunkingTest, TenMinutesBecomeOneChunkWithSummary)
{
    const TranscriptSegments segments = evenly(120, 5.0); // 0 ... 600 s
    const auto chunks = chunking.divideIntoChunks(segments, true);
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks[0].startTime, 0.0);
    EXPECT_EQ(chunks[0].endTime, 600.0);
    ASSERT_TRUE(chunks[0].summary);
    EXPECT_TRUE(chunks[0].summary->startsWith(QStringLiteral("CHUNK SUMMARY [00:00-10:00] - 10.0 minutes:\n\nBeginning: Sentence number 0")));
    // k = 12: the beginning holds the first twelve texts and the ending the last twelve.
    EXPECT_TRUE(chunks[0].summary->contains(QStringLiteral("Sentence number 11 is here.\n\nMiddle: ")));
    EXPECT_TRUE(chunks[0].summary->contains(QStringLiteral("\n\nEnding: Sentence number 108 is here.")));
    EXPECT_TRUE(chunks[0].formattedTranscript.startsWith(QStringLiteral("[00:00] Sentence number 0 is here.")));
    EXPECT_FALSE(chunking.divideIntoChunks(segments, false)[0].summary);
}

TEST(ChunkingTest, EveryLongSegmentStaysInItsRange)
{
    // Twenty thousand segments of one and a half hours: one chunk keeps every segment.
    const TranscriptSegments segments = evenly(2000, 2.7);
    const auto collected = chunking.segmentsInTimeRange(0.0, 5400.0, segments);
    EXPECT_EQ(collected.size(), segments.size());
    // A segment touching the range is collected; one after its end is not.
    const TranscriptSegments edges{{QStringLiteral("a"), 0, 10}, {QStringLiteral("b"), 10, 20}, {QStringLiteral("c"), 20.5, 30}};
    EXPECT_EQ(chunking.segmentsInTimeRange(10, 20, edges).size(), 2);
}

TEST(ChunkingTest, SparseSegmentsGiveSeveralChunks)
{
    // Two segments an hour apart: the total is corrected to 10 s a segment, so the walk makes
    // 20 s steps, and only those holding a segment become chunks; the overlap of the step before
    // the last reaches the last segment too.
    const TranscriptSegments segments{{QStringLiteral("First words."), 0, 5}, {QStringLiteral("Last words."), 3600, 3605}};
    const auto chunks = chunking.divideIntoChunks(segments, true);
    ASSERT_EQ(chunks.size(), 3);
    EXPECT_EQ(chunks[0].startTime, 0.0);
    EXPECT_EQ(chunks[0].endTime, 20.0);
    EXPECT_TRUE(chunks[0].formattedTranscript.contains(QStringLiteral("First words.")));
    EXPECT_EQ(chunks[1].startTime, 3580.0);
    EXPECT_EQ(chunks[2].startTime, 3600.0);
    EXPECT_EQ(chunks[2].endTime, 3605.0);
    EXPECT_TRUE(chunks[2].formattedTranscript.contains(QStringLiteral("Last words.")));
}

TEST(ChunkingTest, DivideEdgeCases)
{
    try {
        chunking.divideIntoChunks({}, true);
        FAIL();
    } catch (const TimeBasedChunkingService::ChunkingError& e) {
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.domain(), QStringLiteral("TimeBasedChunkingService"));
        EXPECT_EQ(e.localizedDescription(), QStringLiteral("No transcript segments provided"));
    }
    EXPECT_TRUE(chunking.divideIntoChunks({TranscriptSegment(QStringLiteral("x"), 0, 0)}, true).isEmpty());
    EXPECT_EQ(chunking.createChunkSummary({}), QStringLiteral("Empty chunk - no content available"));
}

TEST(ChunkingTest, SummaryShapes)
{
    const QString ten = chunking.createChunkSummary(evenly(10, 1.0));
    EXPECT_FALSE(ten.contains(QStringLiteral("Beginning: ")));
    const QString eleven = chunking.createChunkSummary(evenly(11, 1.0));
    // k = 3; the middle is three segments from position 3.
    EXPECT_TRUE(eleven.contains(QStringLiteral("Middle: Sentence number 3 is here. Sentence number 4 is here. Sentence number 5 is here.\n\n")));
    EXPECT_TRUE(eleven.contains(QStringLiteral("Ending: Sentence number 8 is here. Sentence number 9 is here. Sentence number 10 is here.\n\n")));
}

TEST(ChunkingTest, MergeJoinsTitlesSortsAndRemovesRepeats)
{
    auto moment = [](double t, const char* d) { return AIKeyMoment(t, QString::fromUtf8(d), {QStringLiteral("story")}, std::nullopt); };
    const QList<TimeBasedChunkingService::ChunkResult> results{
        {1, {AIKeyMomentSection(QStringLiteral("Talk"), {moment(400, "late"), moment(290, "same")}, 280, 600),
             AIKeyMomentSection(QStringLiteral("talk"), {moment(10, "lower")}, 5, 50)}},
        {0, {AIKeyMomentSection(QStringLiteral("Talk"), {moment(290, "same"), moment(290.5, "same"), moment(290, "other"), moment(20, "early")}, 0, 300)}},
    };
    const AIKeyMomentSections merged = chunking.mergeKeyMoments(results);
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[0].title, QStringLiteral("Talk"));
    EXPECT_EQ(merged[0].startTime, 0.0);
    EXPECT_EQ(merged[0].endTime, 600.0);
    QStringList seen;
    for (const AIKeyMoment& m : merged[0].moments)
        seen << QStringLiteral("%1 %2").arg(m.timestamp).arg(m.description);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("20 early"), QStringLiteral("290 same"), QStringLiteral("290 other"),
                                 QStringLiteral("290.5 same"), QStringLiteral("400 late")}));
    EXPECT_EQ(merged[1].title, QStringLiteral("talk"));
}
