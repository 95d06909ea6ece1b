/*
 * Tests the transcript text formatters: sentence splitting, grouping sentences into paragraphs,
 * stamping plain text with estimated times, and stamping segments or paragraphs with their real
 * start times. Tests whose formatter writes debug lines create a QuietLog, which holds a
 * discarding sink for the length of the test. stamps() pulls the bracketed times that open each
 * line of the output, and words() builds runs of a known word count, so timing rules can be
 * checked without comparing whole strings.
 */
#include "transcript_store/TranscriptTextFormatting.h"

#include "platform/Log.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// Keeps the formatter's debug lines out of the test output.
class QuietLog {
public:
    // The destructor sets an empty sink, so the discarding sink does not outlive the test that
    // made it.
    QuietLog() { setLogSink([](const QString&) {}); }
    ~QuietLog() { setLogSink({}); }
};

QStringList stamps(const QString& formatted)
{
    // MultilineOption makes ^ match at the start of every line, so only stamps that open a line
    // are collected. Capture 1 is the text inside the brackets, e.g. "00:04" from "[00:04] text".
    static const QRegularExpression stamp(QStringLiteral("^\\[([^\\]]+)\\] "), QRegularExpression::MultilineOption);
    QStringList found;
    auto it = stamp.globalMatch(formatted);
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("word");
    // For example, words(3) gives "word word word".
    return list.join(QLatin1Char(' '));
}

} // namespace

// These cases expect the following: a piece too short to stand alone joins the next one ("Yes!"
// with "Ok.", "Hi:" with "there"). A line break reads as a space. A mark not followed by a space
// ("end.Still") does not split. A single unmarked word gives no sentences.
TEST(TranscriptTextFormattingTest, SplitsSentencesAndCarriesShortPiecesForward)
{
    struct Case {
        const char* text;
        QStringList sentences;
    } cases[] = {
        {"Hello world. This is a test? Yes! Ok.", {"Hello world.", "This is a test?", "Yes! Ok."}},
        {"Note: this part", {"Note:", "this part"}},
        {"Hi: there", {"Hi: there"}},
        {"Fine", {}},
        {"", {}},
        {"First line\nsecond line. Third one;  fourth", {"First line second line.", "Third one;", "fourth"}},
        {"No mark at the end.Still same", {"No mark at the end.Still same"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitIntoSentences(QString::fromUtf8(c.text)), c.sentences);
    }
}

TEST(TranscriptTextFormattingTest, CountsCharactersNotCodeUnits)
{
    // Two emoji flags are 8 UTF-16 units but only 2 characters: too short to stand alone.
    const QString flags = QString::fromUtf8("🇩🇪🇫🇷. Then the rest");
    EXPECT_EQ(splitIntoSentences(flags), QStringList{flags});
}

TEST(TranscriptTextFormattingTest, GroupsSentencesBetweenBounds)
{
    const QStringList four = {"One one.", "Two two.", "Three three.", "Four four."};
    // With bounds 3 and 6, four full-stop sentences give three and then one. The seven ';' pieces
    // give six and then "part 6;". In the third case the paragraph runs past three sentences
    // because the third ends in ';', and closes at "!". The cases suggest a paragraph closes after
    // the minimum only at '.', '?' or '!', and always at the maximum.
    EXPECT_EQ(groupSentencesIntoParagraphs(four, 3, 6),
              (QStringList{"One one. Two two. Three three.", "Four four."}));

    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << QStringLiteral("part %1;").arg(i);
    const QStringList grouped = groupSentencesIntoParagraphs(seven, 3, 6);
    ASSERT_EQ(grouped.size(), 2);
    EXPECT_EQ(grouped[1], QStringLiteral("part 6;"));

    const QStringList colonThenStop = {"Intro:", "Two two.", "Three three;", "Four four!"};
    EXPECT_EQ(groupSentencesIntoParagraphs(colonThenStop, 3, 6),
              QStringList{"Intro: Two two. Three three; Four four!"});
    EXPECT_TRUE(groupSentencesIntoParagraphs({}, 3, 6).isEmpty());
}

TEST(TranscriptTextFormattingTest, FormatTranscriptKeepsAlreadyStampedText)
{
    QuietLog quiet;
    const QString stamped = QStringLiteral("[00:00] Already done.\n\n[00:05] More text here.\n\n");
    // Text whose first line already starts with a stamp is returned unchanged.
    EXPECT_EQ(formatTranscript(stamped, true), stamped);

    // A marker only on a later line does not count.
    const QString laterMarker = QStringLiteral("Plain first sentence here.\n[00:05] Later line here.");
    EXPECT_NE(formatTranscript(laterMarker, true), laterMarker);
    EXPECT_TRUE(formatTranscript(laterMarker, true).startsWith(QStringLiteral("[00:00] ")));

    // Text too short to form a sentence is also returned unchanged.
    EXPECT_EQ(formatTranscript(QStringLiteral("Tiny"), true), QStringLiteral("Tiny"));
}

TEST(TranscriptTextFormattingTest, ParagraphModeEstimatesFromWordCount)
{
    QuietLog quiet;
    // Each paragraph is three sentences; ten words move the clock 4 s, seven or fewer 3 s.
    const QString tenWords = QStringLiteral("%1. %2. %3.").arg(words(4), words(3), words(3));
    const QString sevenWords = QStringLiteral("%1. %2. %3.").arg(words(3), words(2), words(2));
    const QString text = tenWords + QLatin1Char(' ') + sevenWords + QLatin1Char(' ') + tenWords;
    const QString formatted = formatTranscript(text, true);
    // Tracing the clock: 0 s, plus 4 s for the ten-word paragraph gives 00:04, plus 3 s for the
    // seven-word paragraph gives 00:07.
    EXPECT_EQ(stamps(formatted), (QStringList{"00:00", "00:04", "00:07"}));
    EXPECT_TRUE(formatted.endsWith(QStringLiteral("\n\n")));
    EXPECT_TRUE(formatted.startsWith(QStringLiteral("[00:00] ") + tenWords + QStringLiteral("\n\n")));
}

TEST(TranscriptTextFormattingTest, ParagraphModeWritesLongTimesInSeconds)
{
    QuietLog quiet;
    // 50 paragraphs of 3 s each: the 51st starts at 150 s, shown as 02:30.
    QStringList parts;
    for (int i = 0; i < 51; ++i)
        parts << QStringLiteral("Short one. Short two. Short three.");
    const QStringList found = stamps(formatTranscript(parts.join(QLatin1Char(' ')), true));
    ASSERT_EQ(found.size(), 51);
    // Times past a minute are written as minutes and seconds, not as a plain count of seconds.
    EXPECT_EQ(found.last(), QStringLiteral("02:30"));
}

TEST(TranscriptTextFormattingTest, SentenceModeEstimatesFromCharacters)
{
    QuietLog quiet;
    const QString forty = QString(39, QLatin1Char('a')) + QLatin1Char('.'); // 40 characters: 3.2 s
    const QString ten = QString(9, QLatin1Char('b')) + QLatin1Char('.');    // 10 characters: 1.5 s
    const QString text = forty + QLatin1Char(' ') + ten + QLatin1Char(' ') + forty + QLatin1Char(' ') + ten;
    // 0, 3.2 -> 3, 4.7 -> 5, 7.9 -> 8
    EXPECT_EQ(stamps(formatTranscript(text, false)), (QStringList{"00:00", "00:03", "00:05", "00:08"}));
}

TEST(TranscriptTextFormattingTest, SegmentEntriesUseSecondsAndSkipBlankText)
{
    const TranscriptSegments segments = {
        {QStringLiteral("  Later\nline  "), 7384, 7390},
        {QStringLiteral("   "), 10, 11},
        {QStringLiteral("Hello"), 150, 152},
    };
    // The entries are ordered by start time, with inner whitespace and line breaks collapsed and
    // the blank segment left out. 150 s is written as 02:30. 7384 s is 2 h + 184 s, so it gets the
    // hour form 2:03:04.
    EXPECT_EQ(formatSegmentsWithTimestamps(segments),
              QStringLiteral("[02:30] Hello\n\n[2:03:04] Later line\n\n"));
    EXPECT_EQ(formatSegmentsWithTimestamps({}), QString());
}

TEST(TranscriptTextFormattingTest, ParagraphsTakeTheNearestSegmentStart)
{
    const TranscriptSegments ascending = {
        {QStringLiteral("First sentence here. Second sentence here."), 0, 4},
        {QStringLiteral("Third sentence here."), 5, 7},
        {QStringLiteral("Fourth sentence is here. Fifth sentence here."), 65, 70},
        {QStringLiteral("Sixth sentence here."), 71, 72},
    };
    // With bounds 3 and 3, each paragraph is three sentences. The second paragraph's "Fourth
    // sentence" begins in the segment starting at 65 s, hence 01:05. The reversed input must give
    // the same text, so the segments are sorted before matching.
    const QString formatted = formatParagraphsWithTimestamps(ascending, 3, 3);
    EXPECT_EQ(formatted,
              QStringLiteral("[00:00] First sentence here. Second sentence here. Third sentence here.\n\n"
                             "[01:05] Fourth sentence is here. Fifth sentence here. Sixth sentence here.\n\n"));

    TranscriptSegments descending(ascending.rbegin(), ascending.rend());
    EXPECT_EQ(formatParagraphsWithTimestamps(descending, 3, 3), formatted);
}

TEST(TranscriptTextFormattingTest, ParagraphsFallBackToSegmentsWithoutSentences)
{
    const TranscriptSegments shortOnes = {{QStringLiteral("B"), 3, 4}, {QStringLiteral("A"), 1, 2}};
    // "A" and "B" form no sentences, so each segment is stamped on its own, in start-time order.
    // Blank text and an empty list both give an empty string.
    EXPECT_EQ(formatParagraphsWithTimestamps(shortOnes, 3, 6), QStringLiteral("[00:01] A\n\n[00:03] B\n\n"));
    EXPECT_EQ(formatParagraphsWithTimestamps({{QStringLiteral("  "), 1, 2}}, 3, 6), QString());
    EXPECT_EQ(formatParagraphsWithTimestamps({}, 3, 6), QString());
}

TEST(TranscriptTextFormattingTest, DamagedTimesNeverBreakFormatting)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TranscriptSegments segments = {
        {QStringLiteral("Bad time"), nan, nan},
        {QStringLiteral("Good time"), 2, 3},
        {QStringLiteral("Also bad"), -std::numeric_limits<double>::infinity(), 0},
    };
    // A NaN time and a negative-infinity time are both stamped 00:00. In the output order, the
    // negative-infinity segment comes first and the NaN segment comes last.
    EXPECT_EQ(formatSegmentsWithTimestamps(segments),
              QStringLiteral("[00:00] Also bad\n\n[00:02] Good time\n\n[00:00] Bad time\n\n"));
}
