/*
 * Table tests for the workspace's pure rules: transcript line timing, paging, search, layout
 * geometry and the transcript pane's decisions. Each rule is a free function or a small value
 * type, so the tests call it with numbers and compare the results without any widgets. The timing
 * tests also check the binary-search lookups against the row-by-row scans on random transcripts.
 */
#include "transcript_store/TranscriptLine.h"
#include "workspace/TranscriptLineTimes.h"
#include "workspace/TranscriptPaging.h"
#include "workspace/TranscriptPaneRules.h"
#include "workspace/TranscriptSearch.h"
#include "workspace/WorkspaceLayout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace zelvora;

namespace {

// Used throughout as an unknown time or size, to check that NaN never produces a wrong row,
// position or label.
const double nan = std::numeric_limits<double>::quiet_NaN();

// --- Time rule: pill, seek, current line and follow index all read seconds as stored.

TEST(TranscriptTimeRule, PillAndSeekUseStoredSeconds)
{
    // Row 0 ignores its stored time. The other rows format their stored seconds as they are: 150
    // gives "02:30" and 7384 gives "2:03:04" with hours. A negative time shows "00:00" but still
    // seeks to -1.
    struct Case { int index; double stored; const char* pill; double seek; };
    const Case cases[] = {
        {0, 3.2, "00:00", 0.0},      // row 0: always "00:00" and a seek to 0
        {1, 42.0, "00:42", 42.0},
        {2, 150.0, "02:30", 150.0},  // no millisecond guess above 100
        {3, 7384.0, "2:03:04", 7384.0},
        {4, -1.0, "00:00", -1.0},
    };
    for (const Case& c : cases) {
        const TranscriptLine line(QStringLiteral("x"), c.stored);
        EXPECT_EQ(TranscriptPaneRules::pillText(c.index, line), QString::fromLatin1(c.pill)) << c.stored;
        EXPECT_DOUBLE_EQ(TranscriptPaneRules::seekTime(c.index, line), c.seek) << c.stored;
    }
}

TEST(TranscriptTimeRule, CurrentLineTable)
{
    // With stamps at 10, 20 and 30, each time maps to a half-open row range [first, end) and to
    // the row the list should scroll to.
    const TranscriptLineTimes times({10.0, 20.0, 30.0});
    struct Case { double t; int first; int end; int follow; };
    const Case cases[] = {
        {5.0, 0, 1, 0},    // row 0 has no lower bound
        {0.5, 0, 1, 0},    // under a second the list follows row 0
        {10.0, 0, 1, 0},
        {19.99, 0, 1, 0},
        {20.0, 1, 2, 1},
        {25.0, 1, 2, 1},
        {30.0, 2, 3, 2},
        {500.0, 2, 3, 2},  // the last row has no upper bound
    };
    for (const Case& c : cases) {
        EXPECT_EQ(times.currentRows(c.t), std::make_pair(c.first, c.end)) << c.t;
        EXPECT_EQ(times.followIndex(c.t), c.follow) << c.t;
    }
}

TEST(TranscriptTimeRule, FollowRuleKeepsItsFirstSecondAndEarlyTimes)
{
    // At 0.9 s the current row is 1 (0.5 ≤ 0.9 < 3.0), yet the follow index stays 0 until 1.0 s.
    const TranscriptLineTimes times({0.2, 0.5, 3.0, 8.0});
    EXPECT_EQ(times.followIndex(0.9), 0);      // below 1 s, whatever the lines
    EXPECT_EQ(times.currentRows(0.9), std::make_pair(1, 2));
    EXPECT_EQ(times.followIndex(1.0), 1);
    const TranscriptLineTimes late({5.0, 9.0});
    EXPECT_EQ(late.followIndex(2.0), 0);       // before the first line
    EXPECT_EQ(late.followIndex(nan), 0);
}

TEST(TranscriptTimeRule, RowsSharingAStampFollowTheFirst)
{
    // A stamp repeated in rows 1 and 2 leaves no current row between 5 and 10. At the start,
    // though, a time before the first stamp marks both rows that share it.
    const TranscriptLineTimes times({0.0, 5.0, 5.0, 10.0});
    EXPECT_EQ(times.currentRows(7.0), std::make_pair(0, 0)); // [5,5) is empty: neither row
    EXPECT_FALSE(times.isLineCurrent(1, 7.0));
    EXPECT_FALSE(times.isLineCurrent(2, 7.0));
    const TranscriptLineTimes start({0.0, 0.0, 10.0});
    EXPECT_EQ(start.currentRows(-1.0), std::make_pair(0, 2)); // both rows of the first stamp
    EXPECT_EQ(start.currentRows(5.0), std::make_pair(0, 0));
}

TEST(TranscriptTimeRule, SingleAndEmptyLists)
{
    // A single line is current at every time, NaN included.
    const TranscriptLineTimes one({42.0});
    for (double t : {0.0, 41.0, 1e9, nan})
        EXPECT_TRUE(one.isLineCurrent(0, t));
    // An empty list has an empty range and a follow index of 0 rather than an out-of-range row.
    const TranscriptLineTimes none;
    EXPECT_EQ(none.currentRows(3.0), std::make_pair(0, 0));
    EXPECT_EQ(none.followIndex(3.0), 0);
    EXPECT_FALSE(TranscriptLineTimes({1.0, 2.0}).isLineCurrent(0, nan));
}

// The binary search must give exactly what the rules give row by row.
TEST(TranscriptTimeRule, BinarySearchAgreesWithTheRulesOnRandomTranscripts)
{
    // Fixed seed 7, so every run sees the same 200 transcripts.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(0, 3); // gaps of 0 make shared stamps
    for (int round = 0; round < 200; ++round) {
        std::vector<double> values;
        // Stamps start at 0, 0.5 or 1.0 and climb in steps of 0 to 2.25 s, so each list is sorted
        // and has 1 to 17 rows.
        double t = (round % 3) * 0.5;
        const int n = 1 + round % 17;
        for (int i = 0; i < n; ++i) {
            values.push_back(t);
            t += gap(random) * 0.75;
        }
        const TranscriptLineTimes times(values);
        ASSERT_TRUE(times.isSorted());
        // Probes step by 0.25 from -1 to 2 s past the end, landing exactly on every stamp, since
        // all stamps are multiples of 0.25, to test the boundaries. ASSERT stops at the first
        // disagreement.
        for (double probe = -1.0; probe < t + 2.0; probe += 0.25) {
            for (int row = 0; row < n; ++row)
                ASSERT_EQ(times.isLineCurrent(row, probe), times.isLineCurrentByScan(row, probe))
                    << "round " << round << " row " << row << " t " << probe;
            ASSERT_EQ(times.followIndex(probe), times.followIndexByScan(probe)) << probe;
        }
    }
}

TEST(TranscriptTimeRule, OutOfOrderListsUseTheRulesLiterally)
{
    // Out-of-order stamps must still match the scan. A NaN stamp also counts as unsorted.
    const TranscriptLineTimes times({10.0, 5.0, 20.0});
    EXPECT_FALSE(times.isSorted());
    EXPECT_EQ(times.followIndex(12.0), times.followIndexByScan(12.0));
    EXPECT_TRUE(times.isLineCurrent(2, 25.0));
    EXPECT_FALSE(TranscriptLineTimes({1.0, nan, 3.0}).isSorted());
}

// --- Paging

TEST(TranscriptPagingTest, PagesOfFifty)
{
    struct Case { int lines; int firstPage; bool loadedAll; };
    // Pages hold 50 lines: 51 lines show 50 at first, and a second page loads the last one.
    const Case cases[] = {{0, 0, true}, {1, 1, true}, {50, 50, true}, {51, 50, false}, {120, 50, false}};
    for (const Case& c : cases) {
        TranscriptPaging paging;
        EXPECT_EQ(paging.loadInitialLines(c.lines), c.firstPage) << c.lines;
        EXPECT_EQ(paging.loadedAllLines(), c.loadedAll) << c.lines;
    }
    TranscriptPaging paging;
    paging.loadInitialLines(51);
    EXPECT_EQ(paging.loadMoreLines(), 1);
    EXPECT_TRUE(paging.loadedAllLines());
    EXPECT_EQ(paging.loadMoreLines(), 0);
}

TEST(TranscriptPagingTest, ReachingARowLoadsWholePagesAtOnceWithoutALimit)
{
    TranscriptPaging paging;
    paging.loadInitialLines(20000);
    // Reaching row 120 from 50 visible rows loads whole pages up to 150, adding 100; row 75 is
    // already visible and adds nothing.
    EXPECT_EQ(paging.ensureVisible(120), 100); // two pages: rows 50..149
    EXPECT_EQ(paging.visibleCount(), 150);
    EXPECT_EQ(paging.ensureVisible(75), 0);
    // A hit 19,000 lines down is reachable (far beyond 50 pages) in one step.
    EXPECT_EQ(paging.ensureVisible(19000), 19050 - 150);
    EXPECT_TRUE(paging.isVisible(19000));
    EXPECT_FALSE(paging.loadedAllLines());
    // Row 19999 fills the final page to 20000, adding 950 rows and marking everything loaded.
    EXPECT_EQ(paging.ensureVisible(19999), 950);
    EXPECT_TRUE(paging.loadedAllLines());
}

TEST(TranscriptPagingTest, AnIndexBeyondTheLinesLoadsEverythingAndStaysInvisible)
{
    TranscriptPaging paging;
    paging.loadInitialLines(130);
    // An index past the end loads all 130 lines but, having no row, never becomes visible.
    paging.ensureVisible(5000);
    EXPECT_EQ(paging.visibleCount(), 130);
    EXPECT_TRUE(paging.loadedAllLines());
    EXPECT_FALSE(paging.isVisible(5000));
}

// --- Search

TEST(TranscriptSearchTest, FindsLowerCasedSubstrings)
{
    const QStringList texts{QStringLiteral("The end"), QStringLiteral("other"), QStringLiteral("THEN"), QStringLiteral("no")};
    // Matching ignores case, so "other" counts for "the". An empty query matches nothing, and a
    // space matches only text that contains one.
    EXPECT_EQ(TranscriptSearch::findMatches(texts, QStringLiteral("the")), (QList<int>{0, 1, 2}));
    EXPECT_TRUE(TranscriptSearch::findMatches(texts, QString()).isEmpty());
    EXPECT_EQ(TranscriptSearch::findMatches({QStringLiteral("a b"), QStringLiteral("ab")}, QStringLiteral(" ")), QList<int>{0});
}

TEST(TranscriptSearchTest, StepsWrapBothWays)
{
    struct Case { int current; int count; bool forward; int expected; };
    // Stepping wraps at both ends. With no matches the position stays as it was, and a stale
    // position 7 in a list of three steps forward to 2.
    const Case cases[] = {
        {0, 3, false, 2}, {2, 3, true, 0}, {1, 3, true, 2}, {0, 1, true, 0}, {0, 1, false, 0},
        {5, 0, true, 5},  // no matches: nothing moves
        {7, 3, true, 2},  // a stale position is brought into range
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptSearch::step(c.current, c.count, c.forward), c.expected) << c.current << "/" << c.count;
}

TEST(TranscriptSearchTest, HighlightsOnlyTheFirstOccurrenceInTheLinesOwnCase)
{
    using Span = TranscriptSearch::Span;
    // The span is found in the line's own text: "An" at 0, and in the second case the first "Ab",
    // not the later "ab".
    EXPECT_EQ(TranscriptSearch::firstOccurrence(QStringLiteral("An anagram"), QStringLiteral("an")), (Span{0, 2}));
    EXPECT_EQ(TranscriptSearch::firstOccurrence(QStringLiteral("xxAbxxab"), QStringLiteral("AB")), (Span{2, 2}));
    EXPECT_FALSE(TranscriptSearch::firstOccurrence(QStringLiteral("abc"), QStringLiteral("zz")));
    EXPECT_FALSE(TranscriptSearch::firstOccurrence(QStringLiteral("abc"), QString()));
}

TEST(TranscriptSearchTest, ALetterWhoseLowerCaseIsLongerNeverShiftsOrOverrunsTheSpan)
{
    // "İ" lower-cases to two code units; the span must still cover "sta" in the line itself.
    const QString text = QStringLiteral("\u0130\u0130\u0130 Istanbul");
    const auto span = TranscriptSearch::firstOccurrence(text, QStringLiteral("STA"));
    ASSERT_TRUE(span);
    EXPECT_EQ(text.mid(span->start, span->length), QStringLiteral("sta"));
    const auto tail = TranscriptSearch::firstOccurrence(QStringLiteral("\u0130x"), QStringLiteral("X"));
    ASSERT_TRUE(tail);
    // A span in a two-unit string must end within those two units.
    EXPECT_LE(tail->start + tail->length, 2);
}

// --- Workspace geometry

TEST(WorkspaceLayoutTest, InitialDividerPosition)
{
    // 1000 and 600 land on 40 percent; 450 gives 200 rather than 180; an unknown height gives 300.
    EXPECT_DOUBLE_EQ(WorkspaceLayout::initialDividerPosition(1000.0), 400.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::initialDividerPosition(450.0), 200.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::initialDividerPosition(600.0), 240.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::initialDividerPosition(std::nullopt), 300.0);
}

TEST(WorkspaceLayoutTest, DividerClamp)
{
    // The constrained position can be a clamped value or nothing: 600 against 450 gives 430, while
    // 800 against 300 and a NaN position give none.
    EXPECT_EQ(WorkspaceLayout::constrainedDividerPosition(600.0, 450.0), 430.0);
    EXPECT_EQ(WorkspaceLayout::constrainedDividerPosition(800.0, 300.0), std::nullopt);
    EXPECT_EQ(WorkspaceLayout::constrainedDividerPosition(250.0, 150.0), 100.0); // 80, then the floor
    EXPECT_EQ(WorkspaceLayout::constrainedDividerPosition(nan, 150.0), std::nullopt);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::panelHeight(900.0, 300.0), 530.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::panelHeight(300.0, 250.0), 100.0);
    // Both cases come out 40 less than the given height.
    EXPECT_DOUBLE_EQ(WorkspaceLayout::tabContentHeight(300.0), 260.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::tabContentHeight(240.0), 200.0);
}

TEST(WorkspaceLayoutTest, SkipNeverJumpsToZeroOrNaNWithAnUnknownDuration)
{
    struct Case { double now; double duration; double forward; };
    // A forward skip adds 10 s and stops at a known duration, so 95 of 100 gives 100. A zero, NaN
    // or infinite duration does not clamp, and a NaN current time counts as 0.
    const Case cases[] = {
        {5.0, 100.0, 15.0}, {95.0, 100.0, 100.0},
        {5.0, 0.0, 15.0}, {5.0, nan, 15.0}, {5.0, std::numeric_limits<double>::infinity(), 15.0},
        {nan, 100.0, 10.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WorkspaceLayout::skipForwardTarget(c.now, c.duration), c.forward) << c.now << " " << c.duration;
    // A backward skip subtracts 10 s and never goes below 0; NaN also gives 0.
    EXPECT_DOUBLE_EQ(WorkspaceLayout::skipBackwardTarget(4.0), 0.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::skipBackwardTarget(25.0), 15.0);
    EXPECT_DOUBLE_EQ(WorkspaceLayout::skipBackwardTarget(nan), 0.0);
}

// --- Pane decision tables

TEST(TranscriptPaneRulesTest, ContentAndTranscriptArea)
{
    using C = TranscriptPaneRules::Content;
    using A = TranscriptPaneRules::TranscriptArea;
    // The first flag alone shows the transcript area; otherwise either of the other two shows the
    // loading card, and none shows the empty card.
    EXPECT_EQ(TranscriptPaneRules::content(true, true, true), C::transcriptArea);
    EXPECT_EQ(TranscriptPaneRules::content(false, true, false), C::loadingCard);
    EXPECT_EQ(TranscriptPaneRules::content(false, false, true), C::loadingCard);
    EXPECT_EQ(TranscriptPaneRules::content(false, false, false), C::emptyCard);
    // Each earlier flag outranks the later ones, so preparing wins over progress, and progress
    // wins over lines.
    EXPECT_EQ(TranscriptPaneRules::transcriptArea(true, true, true, true), A::preparing);
    EXPECT_EQ(TranscriptPaneRules::transcriptArea(false, true, true, true), A::progress);
    EXPECT_EQ(TranscriptPaneRules::transcriptArea(false, false, true, true), A::lines);
    EXPECT_EQ(TranscriptPaneRules::transcriptArea(false, false, true, false), A::emptyView);
}

TEST(TranscriptPaneRulesTest, TranscribeButtonAndMethodList)
{
    using B = TranscriptPaneRules::TranscribeControls;
    // The first flag forces the download control; otherwise the second gives cancel-and-check, and
    // neither gives the transcribe button with its chevron.
    EXPECT_EQ(TranscriptPaneRules::transcribeControls(true, true), B::download);
    EXPECT_EQ(TranscriptPaneRules::transcribeControls(false, true), B::cancelAndCheck);
    EXPECT_EQ(TranscriptPaneRules::transcribeControls(false, false), B::transcribeWithChevron);
    // Of the combinations shown, only the first flag set alone shows the method list.
    EXPECT_TRUE(TranscriptPaneRules::showsMethodList(true, false, false));
    EXPECT_FALSE(TranscriptPaneRules::showsMethodList(true, false, true));
    EXPECT_FALSE(TranscriptPaneRules::showsMethodList(true, true, false));
    EXPECT_FALSE(TranscriptPaneRules::showsMethodList(false, false, false));
}

TEST(TranscriptPaneRulesTest, StatusLines)
{
    using S = TranscriptPaneRules::Status;
    using L = TranscriptPaneRules::StatusLine;
    // The percentage is cut off, not rounded (0.999 shows 99%), and NaN shows 0%.
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::extractingAudio(0.999)), (L{QStringLiteral("Extracting audio: 99%"), false}));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::extractingAudio(0.425)), (L{QStringLiteral("Extracting audio: 42%"), false}));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::extractingAudio(nan)).text, QStringLiteral("Extracting audio: 0%"));
    // Transcribing text is shown verbatim, so a "%1" in it is not treated as a placeholder.
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::transcribing(QStringLiteral("50% %1"))).text, QStringLiteral("50% %1"));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::failed(QStringLiteral("boom"))), (L{QStringLiteral("Error: boom"), true}));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::error(QStringLiteral("late"), QStringLiteral("P"), 1)), (L{QStringLiteral("Error: late"), true}));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::idle()).text, QStringLiteral("Processing..."));
    EXPECT_EQ(TranscriptPaneRules::statusLine(S::uploadingAudio()).text, QStringLiteral("Uploading audio to transcription service..."));
}

TEST(TranscriptPaneRulesTest, OnlyANewCompletionRefreshes)
{
    using S = TranscriptPaneRules::Status;
    const QString p = QStringLiteral("P");
    // A completion refreshes unless the second flag is set and its project and index match the
    // given ones; a failure never refreshes.
    EXPECT_FALSE(TranscriptPaneRules::statusChangeNeedsRefresh(S::completed(p, 0), true, p, 0));
    EXPECT_TRUE(TranscriptPaneRules::statusChangeNeedsRefresh(S::completed(p, 0), false, p, 0));
    EXPECT_TRUE(TranscriptPaneRules::statusChangeNeedsRefresh(S::completed(p, 1), true, p, 0));
    EXPECT_TRUE(TranscriptPaneRules::statusChangeNeedsRefresh(S::completed(QStringLiteral("Q"), 0), true, p, 0));
    EXPECT_FALSE(TranscriptPaneRules::statusChangeNeedsRefresh(S::failed(QStringLiteral("x")), false, p, 0));
}

} // namespace
