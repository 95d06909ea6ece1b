/*
 * Checks SimplifiedQuoteMatching, which takes AI key moments that carry quotes, finds each quote
 * in the transcript segments and returns a corrected timestamp taken from the matched segment's
 * start. Each test sends quotes through matchOne, either against the fixed nine-segment transcript
 * or against a small list of its own. The captured log then shows which stage of the cascade found
 * the match: direct, exact, lenient, partial ending, or a window across several segments. The last
 * test compares the direct search with a plain substring scan over randomly built segments.
 */
#include "key_moments/SimplifiedQuoteMatching.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;

namespace {

// Each entry holds text, start seconds and end seconds. Several texts carry doubled spaces, a
// newline, quotation marks or capitals, so that only the cleaning stages can find quotes that span
// them.
TranscriptSegments transcript()
{
    // Start times well past 100 s: a matched time must come back as stored, in seconds.
    return {
        {QStringLiteral("Welcome back to the channel everyone."), 150.0, 154.0},
        {QStringLiteral("Today we are  testing\nthe new   engine"), 160.0, 165.0},
        {QStringLiteral("and it is really"), 170.0, 172.0},
        {QStringLiteral("fast on every road."), 172.0, 175.0},
        {QStringLiteral("He said \"wow\" out loud!"), 180.0, 183.0},
        {QStringLiteral("Nobody expected THE FINAL RESULT at all"), 190.0, 195.0},
        {QStringLiteral("red green blue"), 200.0, 201.0},
        {QStringLiteral("the quick brown fox jumps over the lazy dog"), 210.0, 215.0},
        {QStringLiteral("a totally unrelated ending line"), 3725.5, 3730.0},
    };
}

// Sends one moment with original timestamp 1.0, with the quote passed both second and last,
// through a fresh matcher. It returns the first result, or nothing when the quote went unmatched.
// The default argument builds a new transcript on every call.
std::optional<SimplifiedQuoteMatching::MatchResult> matchOne(const QString& quote, const TranscriptSegments& segments = transcript())
{
    const auto results = SimplifiedQuoteMatching().matchQuotes({AIKeyMoment(1.0, quote, {}, quote)}, segments);
    if (results.isEmpty())
        return std::nullopt;
    return results.first();
}

} // namespace

// Each row gives a quote, the start time it must land on and the log line naming the stage that
// caught it. For example, 'testing the new engine' fails the direct search because the stored text
// has doubled spaces and a newline, so only the cleaned exact stage finds it at 160 s.
TEST(QuoteMatchingTest, CascadeFindsEachKindOfQuote)
{
    // A null time means no result is expected, and then the strategy line is never read.
    const struct {
        const char* name;
        const char* quote;
        std::optional<double> time;
        const char* strategyLine;
    } cases[] = {
        {"direct", "Welcome back", 150.0, "Found direct string match at 150.0s"},
        {"direct without marks", "\"wow\" out", 180.0, "Found direct string match at 180.0s"},
        {"short quote sharing a word", "said wow\"", 180.0, "Found lenient match at 180.0s"},
        {"cleaned spacing", "testing the new engine", 160.0, "Found exact match at 160.0s"},
        {"letter case", "the final result", 190.0, "Found exact match at 190.0s"},
        {"across two segments", "really fast on", 170.0, "Found exact match at 170.0s"},
        {"across three segments", "new engine and it is really fast", 160.0, "Found exact match at 160.0s"},
        {"exact prefix", "the quick brown fox sleeps all day long", 210.0, "Found exact match at 210.0s"},
        {"short quote by words", "blue sky red", 200.0, "Found lenient match at 200.0s"},
        {"lenient suffix", "Zebras roam; FINAL RESULT AT ALL", 190.0, "Found partial match with ending (20 chars)"},
        {"lenient prefix, case folded", "THE QUICK BROWN FOX SLEEPS", 210.0, "Found lenient match at 210.0s"},
        {"no match", "completely absent words here", std::nullopt, nullptr},
        {"short unmatched", "zzz", std::nullopt, nullptr},
        {"late segment keeps its seconds", "unrelated ending", 3725.5, "Found direct string match at 3725.5s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // For the lenient suffix row, the last 20 characters are ' FINAL RESULT AT ALL'. Folded to
        // lower case, they occur inside the segment at 190 s, which is why the log reports 20
        // chars.
        const auto result = matchOne(QString::fromUtf8(c.quote));
        // Presence is asserted first, so the dereferences below never touch an empty optional.
        // Rows expecting no match stop here.
        ASSERT_EQ(result.has_value(), c.time.has_value());
        if (!c.time)
            continue;
        // The corrected time and the matched segment's start must agree, and originalTimestamp
        // must keep the 1.0 that matchOne passed in.
        EXPECT_EQ(result->correctedTimestamp, *c.time);
        EXPECT_EQ(result->matchedSegment.startTime, *c.time);
        EXPECT_EQ(result->originalTimestamp, 1.0);
        EXPECT_EQ(result->quote, QString::fromUtf8(c.quote));
        // When the strategy line is missing, every captured line is dumped so the stage that
        // actually matched can be seen.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.strategyLine))) << log.lines().join('\n').toStdString();
    }
}

// Pins the thresholds of the word stage and the partial stage on two segments where no direct or
// exact search can succeed.
TEST(QuoteMatchingTest, LenientStagesOnShortAndMediumQuotes)
{
    TranscriptSegments segments{{QStringLiteral("alpha beta gamma delta"), 10, 11}, {QStringLiteral("epsilon zeta"), 20, 21}};
    // Four words sharing one with a segment: 1 < 4/2, no word match.
    EXPECT_FALSE(matchOne(QStringLiteral("alpha x y z"), segments));
    // Three words sharing one: 1 >= 3/2 (rounded down), a match.
    auto r = matchOne(QStringLiteral("zeta q r"), segments);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->correctedTimestamp, 20.0);
    // Punctuation stays part of a word.
    EXPECT_FALSE(matchOne(QStringLiteral("zeta! q r"), segments));
    // Twelve characters failing the words are tried by their first and last ten, case folded.
    LogCapture log;
    // Neither 'zzygamma' nor 'delt' is a word of any segment. The last ten characters, 'GAMMA
    // DELT', fold to 'gamma delt', which lies inside 'alpha beta gamma delta', so the result is 10
    // s.
    r = matchOne(QStringLiteral("ZZYGAMMA DELT"), segments);
    ASSERT_TRUE(r);
    EXPECT_TRUE(log.contains(QStringLiteral("Found partial match with ending (10 chars)")));
    EXPECT_EQ(r->correctedTimestamp, 10.0);
}

// The segments are listed latest first. The expectation is that the earliest start time wins, not
// the first entry in the list.
TEST(QuoteMatchingTest, EarliestSegmentWinsWhateverTheInputOrder)
{
    TranscriptSegments segments{{QStringLiteral("same words"), 300, 301}, {QStringLiteral("same words"), 100, 101}};
    const auto r = matchOne(QStringLiteral("same words"), segments);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->correctedTimestamp, 100.0);
}

// Multi-segment windows are only attempted when there are enough segments. Three segments allow a
// 3-segment try but not a 4-segment one, and an empty list skips even the 2-segment try.
TEST(QuoteMatchingTest, WindowsNeedEnoughSegments)
{
    LogCapture log;
    TranscriptSegments three{{QStringLiteral("a"), 1, 2}, {QStringLiteral("b"), 2, 3}, {QStringLiteral("c"), 3, 4}};
    EXPECT_FALSE(matchOne(QStringLiteral("nothing like it"), three));
    EXPECT_TRUE(log.contains(QStringLiteral("Trying to match across 3 segments")));
    EXPECT_TRUE(log.contains(QStringLiteral("Not enough segments to try 4-segment matching")));
    // Clearing keeps the second call's checks from seeing lines left by the first call.
    log.clear();
    EXPECT_FALSE(matchOne(QStringLiteral("nothing like it"), {}));
    EXPECT_TRUE(log.contains(QStringLiteral("Not enough segments to try 2-segment matching")));
    EXPECT_FALSE(log.contains(QStringLiteral("Trying to match across 3 segments")));
}

// Lowercasing can change a string's length, so offsets found in the lowercased joined track do not
// line up with the original one. These cases check that the reported start segment and start time
// stay right after such a shift.
TEST(QuoteMatchingTest, WindowsHoldWhenLowercasingLengthensATrack)
{
    // "İ" lowercases to two code units, so the lowercased track is longer than the track itself.
    const TranscriptSegments turkish{{QStringLiteral("Merhaba İstanbul"), 10, 14}, {QStringLiteral("nasılsınız bugün"), 14, 18}};
    // Each of the three dotted capitals adds one code unit when lowercased. Every later offset in
    // the folded track is therefore three units further along, and an offset mapped without that
    // shift would point at the wrong segment.
    const TranscriptSegments dottedFirst{{QStringLiteral("İzmir İzmir İzmir"), 2, 4},
                                         {QStringLiteral("nothing here"), 4, 6},
                                         {QStringLiteral("hello world"), 6, 8},
                                         {QStringLiteral("Foo bar"), 8, 10}};
    const struct {
        const char* name;
        TranscriptSegments segments;
        const char* quote;
        double time;
        const char* windowLine;
    } cases[] = {
        {"exact across two", turkish, "İstanbul nasılsınız", 10.0, "Found match across 2 segments starting at segment 0"},
        {"case folded across two", turkish, "İSTANBUL nasılsınız", 10.0,
         "Found case-insensitive match across 2 segments starting at segment 0"},
        {"case folded after a dotted capital", dottedFirst, "WORLD FOO", 6.0,
         "Found case-insensitive match across 2 segments starting at segment 2"},
        {"exact after a dotted capital", dottedFirst, "here hello world Foo", 4.0,
         "Found match across 3 segments starting at segment 1"},
    };
    // windowLine names both the window size and the starting segment index, so a mis-mapped offset
    // fails here even if the time happened to agree.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        const auto result = matchOne(QString::fromUtf8(c.quote), c.segments);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->correctedTimestamp, c.time);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.windowLine))) << log.lines().join('\n').toStdString();
    }
}

// The first moment has no quote and the second an empty one, so only the third counts as having a
// quote.
TEST(QuoteMatchingTest, CountsAndSkipsMomentsWithoutQuotes)
{
    LogCapture log;
    const QList<AIKeyMoment> moments{AIKeyMoment(1, QStringLiteral("a"), {}, std::nullopt), AIKeyMoment(2, QStringLiteral("b"), {}, QString()),
                                     AIKeyMoment(3, QStringLiteral("c"), {}, QStringLiteral(" "))};
    const auto results = SimplifiedQuoteMatching().matchQuotes(moments, transcript());
    ASSERT_EQ(results.size(), 1); // a single space is a quote, found in the first segment holding one
    EXPECT_EQ(results[0].correctedTimestamp, 150.0);
    EXPECT_TRUE(log.contains(QStringLiteral("Found 1 moments with quotes out of 3 total moments")));
    EXPECT_TRUE(log.contains(QStringLiteral("Completed matching with 1 successful matches out of 1 quotes")));
}

// The reference answer is the start of the first segment in list order whose raw text contains the
// quote. Only quotes the reference finds are checked, since for the rest the matcher may still
// find a looser match.
TEST(QuoteMatchingTest, DirectMatchAgreesWithAPlainSearchOnRandomTexts)
{
    // A small alphabet makes near-misses common, which is where a fast search goes wrong.
    std::srand(7);
    auto randomText = [](int length) {
        QString text;
        // The five choices include a space and a letter outside ASCII, so quotes can cross word
        // gaps and non-ASCII text.
        for (int i = 0; i < length; ++i)
            text += QChar(u"abc é"[std::rand() % 5]);
        return text;
    };
    TranscriptSegments segments;
    for (int i = 0; i < 400; ++i)
        segments.append(TranscriptSegment(randomText(5 + std::rand() % 60), i, i + 1));
    for (int round = 0; round < 300; ++round) {
        const int length = 3 + std::rand() % 40;
        // Odd rounds use free random text, which often matches nothing. Even rounds take the tail
        // of a real segment, so the reference always finds it.
        const QString quote = round % 2 ? randomText(length) : segments.at(std::rand() % segments.size()).text.right(length);
        // Quotes made only of whitespace are skipped and never compared.
        if (quote.trimmed().isEmpty())
            continue;
        std::optional<double> expected;
        for (const TranscriptSegment& segment : segments) {
            if (segment.text.contains(quote)) {
                expected = segment.startTime;
                break;
            }
        }
        // Collects this round's log lines, which are never read.
        zelvora::testing::LogCapture quiet;
        const auto result = matchOne(quote, segments);
        if (expected) {
            ASSERT_TRUE(result) << quote.toStdString();
            EXPECT_EQ(result->correctedTimestamp, *expected) << quote.toStdString();
        }
    }
}
