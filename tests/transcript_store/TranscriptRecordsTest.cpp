/*
 * Checks the transcript line and segment records. For a line, it covers how the timestamp is
 * formatted and cached when the line is made, that equality includes a per-line id, and which JSON
 * keys are written. For a segment, it covers field-by-field equality with doubles compared as
 * values, the JSON round trip, and which objects decoding refuses.
 */
#include "transcript_store/TranscriptLine.h"
#include "transcript_store/TranscriptSegment.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace zelvora;

namespace {

// Keys are sorted so the comparisons below do not depend on the order QJsonObject returns them in.
QStringList sortedKeys(const QJsonObject& object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

} // namespace

TEST(TranscriptLineTest, CachesStampAndSecondsWhenMade)
{
    // Large times are seconds like any other: no rescaling by size.
    struct Case {
        double timestamp;
        const char* stamp;
    } cases[] = {{42.4, "00:42"}, {150, "02:30"}, {7384, "2:03:04"}, {65000, "18:03:20"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timestamp);
        const TranscriptLine line(QStringLiteral("x"), c.timestamp);
        EXPECT_EQ(line.getFormattedTimestamp(), QString::fromUtf8(c.stamp));
        EXPECT_DOUBLE_EQ(line.getNormalizedTimestamp(), c.timestamp);
        // Each line gets a non-null id when it is made.
        EXPECT_FALSE(line.id.isNull());
    }
}

TEST(TranscriptLineTest, CacheKeepsCreationValueUntilForced)
{
    TranscriptLine line(QStringLiteral("Hello"), 42.4);
    // Only the raw timestamp changes here; the cached values stay as they were at creation.
    line.timestamp = 90;
    EXPECT_EQ(line.getFormattedTimestamp(false), QStringLiteral("00:42"));
    // A forced call computes from the current timestamp without writing back to the cache, as the
    // next unforced call still shows.
    EXPECT_EQ(line.getFormattedTimestamp(true), QStringLiteral("01:30"));
    EXPECT_EQ(line.getFormattedTimestamp(false), QStringLiteral("00:42"));
    EXPECT_DOUBLE_EQ(line.getNormalizedTimestamp(false), 42.4);
    EXPECT_DOUBLE_EQ(line.getNormalizedTimestamp(true), 90.0);
    EXPECT_DOUBLE_EQ(line.getNormalizedTimestamp(false), 42.4);
}

TEST(TranscriptLineTest, NonFiniteTimeShowsNeutralStamp)
{
    const TranscriptLine line(QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN());
    // A NaN time formats as zero.
    EXPECT_EQ(line.getFormattedTimestamp(), QStringLiteral("00:00"));
}

TEST(TranscriptLineTest, EqualityIncludesIdentity)
{
    const TranscriptLine a(QStringLiteral("same"), 3.0);
    const TranscriptLine b(QStringLiteral("same"), 3.0);
    // Lines made separately with the same text and time get different ids, so they are unequal. A
    // copy keeps the id and equals its source until its text or time changes.
    EXPECT_FALSE(a == b);
    TranscriptLine copy = a;
    EXPECT_TRUE(copy == a);
    copy.text = QStringLiteral("changed");
    EXPECT_FALSE(copy == a);
    TranscriptLine retimed = a;
    retimed.timestamp = 4.0;
    EXPECT_FALSE(retimed == a);
}

TEST(TranscriptLineTest, EncodesOptionalKeysOnlyWhenPresent)
{
    const TranscriptLine plain(QStringLiteral("Hi"), 5.0);
    const QJsonObject json = plain.toJson();
    // Without speaker, end or words, five keys are written, including both cached timestamp
    // values.
    EXPECT_EQ(sortedKeys(json), (QStringList{QStringLiteral("_formattedTimestamp"), QStringLiteral("_normalizedTimestamp"),
                                             QStringLiteral("id"), QStringLiteral("text"), QStringLiteral("timestamp")}));
    EXPECT_EQ(QUuid::fromString(json.value(QStringLiteral("id")).toString()), plain.id);
    EXPECT_EQ(json.value(QStringLiteral("_formattedTimestamp")).toString(), QStringLiteral("00:05"));

    const TranscriptLine full(QStringLiteral("Hi there"), 5.0, QStringLiteral("A"), 6.5,
                              QStringList{QStringLiteral("Hi"), QStringLiteral("there")});
    const QJsonObject fullJson = full.toJson();
    // Speaker, end and words add three keys to the plain five.
    EXPECT_EQ(fullJson.size(), 8);
    EXPECT_EQ(fullJson.value(QStringLiteral("speakerID")).toString(), QStringLiteral("A"));
    EXPECT_DOUBLE_EQ(fullJson.value(QStringLiteral("end")).toDouble(), 6.5);
    EXPECT_EQ(fullJson.value(QStringLiteral("words")).toArray().size(), 2);
}

TEST(TranscriptSegmentTest, EqualityComparesEveryFieldAsValues)
{
    const TranscriptSegment base(QStringLiteral("a"), 1, 2);
    EXPECT_TRUE(base == TranscriptSegment(QStringLiteral("a"), 1, 2));
    // A paragraph id of 0 is not the same as no paragraph id.
    EXPECT_FALSE(base == TranscriptSegment(QStringLiteral("a"), 1, 2, 0));
    EXPECT_FALSE(base == TranscriptSegment(QStringLiteral("b"), 1, 2));
    EXPECT_FALSE(base == TranscriptSegment(QStringLiteral("a"), 1, 3));
    // Times compare as doubles, so 0.0 equals -0.0, and a NaN time makes a segment unequal even to
    // an identical one.
    EXPECT_TRUE(TranscriptSegment(QStringLiteral("a"), 0.0, 1) == TranscriptSegment(QStringLiteral("a"), -0.0, 1));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(TranscriptSegment(QStringLiteral("a"), nan, 1) == TranscriptSegment(QStringLiteral("a"), nan, 1));
}

TEST(TranscriptSegmentTest, JsonRoundTripKeepsParagraphOnlyWhenPresent)
{
    const TranscriptSegment plain(QStringLiteral("Hello"), 1.25, 2.5);
    // paragraphId is left out entirely when it is absent.
    EXPECT_EQ(sortedKeys(plain.toJson()),
              (QStringList{QStringLiteral("endTime"), QStringLiteral("startTime"), QStringLiteral("text")}));
    EXPECT_EQ(TranscriptSegment::fromJson(plain.toJson()), plain);

    const TranscriptSegment grouped(QStringLiteral("Hello"), 1.25, 2.5, 7);
    EXPECT_EQ(grouped.toJson().value(QStringLiteral("paragraphId")).toInt(), 7);
    EXPECT_EQ(TranscriptSegment::fromJson(grouped.toJson()), grouped);
}

TEST(TranscriptSegmentTest, DecodingRefusesMalformedObjects)
{
    // In order: missing text, missing startTime, startTime as a string, text as a number,
    // paragraphId as a string, a fractional paragraphId, and a paragraphId of 1e12, far beyond
    // 32-bit int range.
    const char* bad[] = {
        R"({"startTime":1,"endTime":2})",
        R"({"text":"a","endTime":2})",
        R"({"text":"a","startTime":"1","endTime":2})",
        R"({"text":5,"startTime":1,"endTime":2})",
        R"({"text":"a","startTime":1,"endTime":2,"paragraphId":"3"})",
        R"({"text":"a","startTime":1,"endTime":2,"paragraphId":1.5})",
        R"({"text":"a","startTime":1,"endTime":2,"paragraphId":1e12})",
    };
    for (const char* json : bad) {
        SCOPED_TRACE(json);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        EXPECT_FALSE(TranscriptSegment::fromJson(object).has_value());
    }
    // An explicit null paragraphId decodes as absent instead of failing.
    const auto withNull = TranscriptSegment::fromJson(
        QJsonDocument::fromJson(R"({"text":"a","startTime":1,"endTime":2,"paragraphId":null})").object());
    ASSERT_TRUE(withNull.has_value());
    EXPECT_FALSE(withNull->paragraphId.has_value());
}
