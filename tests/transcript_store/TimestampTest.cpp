/*
 * Table-driven tests of the timestamp helpers. They cover formatting seconds as MM:SS or H:MM:SS,
 * with TranscriptLine's static formatter required to match the free function, and parsing
 * bracketed or bare stamps back into seconds. The format cases pin rounding to the nearest second,
 * the switch to hours at 3599.5 and a neutral 00:00 for negative, non-finite or oversized input.
 * The parse cases pin which spellings are accepted and that everything else gives 0, and a last
 * test checks that formatted stamps read back to the same value.
 */
#include "transcript_store/Timestamp.h"
#include "transcript_store/TranscriptLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zelvora;

namespace {

struct FormatCase {
    double seconds;
    // Expected text as UTF-8, converted with fromUtf8 before each comparison.
    const char* text;
};

// Every time is seconds, whatever its size.
const FormatCase kFormatCases[] = {
    {0, "00:00"},
    {-0.0, "00:00"},
    {0.4999, "00:00"},
    {59.49, "00:59"},
    {59.5, "01:00"},
    {80, "01:20"},
    {99.6, "01:40"},
    {100, "01:40"},
    {150, "02:30"},
    {999, "16:39"},
    {1500, "25:00"},
    {3599.4, "59:59"},
    {3599.5, "1:00:00"},
    {3725, "1:02:05"},
    {7384, "2:03:04"},
    {360000, "100:00:00"},
    {-0.4, "00:00"},
    // Out of range or not a number: a neutral stamp, never a crash or a garbled text.
    {-1, "00:00"},
    {-7384, "00:00"},
    {std::numeric_limits<double>::quiet_NaN(), "00:00"},
    {std::numeric_limits<double>::infinity(), "00:00"},
    {-std::numeric_limits<double>::infinity(), "00:00"},
    {1e19, "00:00"},
    {std::numeric_limits<double>::max(), "00:00"},
};

} // namespace

TEST(TimestampTest, FormatsSecondsAsMinutesOrHours)
{
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(formatTimestamp(c.seconds), QString::fromUtf8(c.text));
        // Both formatters are checked against the one table, so they must agree on every case, the
        // invalid ones included.
        EXPECT_EQ(TranscriptLine::formatTimestamp(c.seconds), QString::fromUtf8(c.text));
    }
}

TEST(TimestampTest, FormatsTheLargestRepresentableSecondCount)
{
    // 2^63 - 1024 is the largest double below 2^63: it still fits and shows its hours in full.
    const double largest = std::nextafter(9223372036854775808.0, 0.0);
    // Hours are not capped at two digits; only minutes and seconds are padded.
    EXPECT_EQ(formatTimestamp(largest), QStringLiteral("2562047788015215:13:04"));
}

namespace {

struct ParseCase {
    const char* text;
    double seconds;
};

// Pieces are read as decimal numbers (fractions, exponents and a leading minus are taken) and
// summed by place, with no range check on minutes: "1:75" is 60 + 75 = 135 and "-1:30" is -60 + 30
// = -30. Brackets are dropped wherever they stand, as "]1[:[2]" giving 62 shows. A lone number, a
// missing piece, a third colon, any space, a comma or a trailing letter gives 0.
const ParseCase kParseCases[] = {
    {"[01:02:03]", 3723},
    {"12:34", 754},
    {"[5:07]", 307},
    {"0:30.5", 30.5},
    {"1:75", 135},
    {"2:03:04", 7384},
    {"]1[:[2]", 62},
    {"-1:30", -30},
    {"1e1:0", 600},
    {"42", 0},
    {"", 0},
    {"[]", 0},
    {"1:2:3:4", 0},
    {"1:", 0},
    {":5", 0},
    {"1: 30", 0},
    {"1 :30", 0},
    {" 1:30", 0},
    {"1:30 ", 0},
    {"ab:cd", 0},
    {"1:3x", 0},
    {"1,5:00", 0},
    // Non-finite pieces and sums are refused.
    {"inf:00", 0},
    {"nan:00", 0},
    {"1:infinity", 0},
    {"1e999:00", 0},
    {"1e308:1e308:1e308", 0},
};

} // namespace

TEST(TimestampTest, ParsesStampsAndRejectsEverythingElse)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(parseTimestamp(QString::fromUtf8(c.text)), c.seconds);
    }
}

TEST(TimestampTest, RefusesEmbeddedNul)
{
    QString text = QStringLiteral("1:30");
    // Puts a NUL between the 1 and the colon; the whole stamp must then be refused and give 0.
    text.insert(1, QChar(u'\0'));
    EXPECT_DOUBLE_EQ(parseTimestamp(text), 0.0);
}

TEST(TimestampTest, FormattedStampsReadBack)
{
    // Only whole seconds, since formatting rounds to the second and a fraction would not read back
    // exactly; 360000 checks that a three-digit hour count parses back.
    for (double seconds : {0.0, 5.0, 150.0, 3599.0, 3600.0, 7384.0, 360000.0}) {
        SCOPED_TRACE(seconds);
        EXPECT_DOUBLE_EQ(parseTimestamp(formatTimestamp(seconds)), seconds);
        // The bracketed form must read back the same as the bare one.
        EXPECT_DOUBLE_EQ(parseTimestamp(QLatin1Char('[') + formatTimestamp(seconds) + QLatin1Char(']')), seconds);
    }
}
