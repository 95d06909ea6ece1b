/*
 * Tests how KeyMomentParser turns an answer text into titled sections with timed, tagged moments.
 * Each check goes through the parse helper, which builds a fresh parser per call, so no state
 * carries from one answer to the next. The cases cover header forms, moment lines read by pattern
 * or by splitting into tokens, and timestamp arithmetic where negatives and overflow read as 0.
 * They also cover line endings, thinking blocks, answers refused with ParserError, and the log
 * lines for skipped input. One test runs under a comma-decimal locale built on the spot to show
 * that reading times does not depend on the C locale.
 */
#include "key_moments/KeyMomentParser.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

using namespace zelvora;
using zelvora::testing::LogCapture;

namespace {

// The process's locale switched to German (decimal comma) for the life of the object, built with
// localedef into a temporary folder; inactive where it cannot be built.
class CommaDecimalLocale {
public:
    // Each step can fail and return early, leaving m_active false and m_previous empty, so the
    // destructor then restores nothing. LOCPATH is set before setlocale because setlocale reads it
    // to find the locale compiled into the folder.
    CommaDecimalLocale()
    {
        if (!m_folder.isValid())
            return;
        QProcess build;
        build.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                   QStringLiteral("UTF-8"), m_folder.filePath(QStringLiteral("de_DE.UTF-8"))});
        // A timeout after 60000 ms, a crash or a nonzero exit code all leave the object inactive.
        if (!build.waitForFinished(60000) || build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0)
            return;
        // setlocale with a null name only reports the current locale; it is copied into a
        // std::string because the returned text may be overwritten by the next setlocale call.
        m_previous = std::setlocale(LC_ALL, nullptr);
        qputenv("LOCPATH", QFile::encodeName(m_folder.path()));
        m_active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    // The old locale is restored only when one was saved, but LOCPATH is unset every time, even
    // when it was never set.
    ~CommaDecimalLocale()
    {
        if (!m_previous.empty())
            std::setlocale(LC_ALL, m_previous.c_str());
        qunsetenv("LOCPATH");
    }
    bool isActive() const { return m_active; }

private:
    // Holds the compiled locale; being the first member, it is destroyed after the destructor body
    // has already switched the locale back.
    QTemporaryDir m_folder;
    std::string m_previous;
    bool m_active = false;
};

// One row of the moment-line table; when read is false the line must be skipped, and time, tag and
// description are not checked.
struct MomentCase {
    const char* name;
    const char* line;
    bool read;
    double time;
    const char* tag;
    const char* description;
};

// The quotes flag goes straight to parseResponse and decides whether a quote is taken from the
// description.
AIKeyMomentSections parse(const QString& text, bool quotes = true)
{
    return KeyMomentParser().parseResponse(text, quotes);
}

} // namespace

TEST(KeyMomentParserTest, ReadsTheExampleSectionAndMoment)
{
    // The range 00:00-02:15 gives 0 and 2*60+15 = 135 seconds; the moment at 00:05 gives 5.
    const auto sections = parse(QStringLiteral("#SECTION: [Introduction][00:00-02:15]\n"
                                               "* [00:05] [important] - \"Welcome to our special episode\" Host introduces the main topic of the video"));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].title, QStringLiteral("Introduction"));
    EXPECT_EQ(sections[0].startTime, 0.0);
    EXPECT_EQ(sections[0].endTime, 135.0);
    ASSERT_EQ(sections[0].moments.size(), 1);
    const AIKeyMoment& m = sections[0].moments[0];
    EXPECT_EQ(m.timestamp, 5.0);
    EXPECT_EQ(m.tags, QStringList{QStringLiteral("important")});
    EXPECT_EQ(m.description, QStringLiteral("\"Welcome to our special episode\" Host introduces the main topic of the video"));
    EXPECT_EQ(m.quote, QStringLiteral("Welcome to our special episode"));

    // Without quote extraction the quote is absent, and a description without quotes never has one.
    EXPECT_FALSE(parse(QStringLiteral("#SECTION: [A][00:00-01:00]\n* [00:05] [funny] - \"x y\" z"), false)[0].moments[0].quote);
    EXPECT_FALSE(parse(QStringLiteral("#SECTION: [A][00:00-01:00]\n* [00:05] [funny] - no quote here"))[0].moments[0].quote.has_value());
    // Typographic quotation marks are not quotes.
    EXPECT_FALSE(parse(QStringLiteral("#SECTION: [A][00:00-01:00]\n* [00:05] [funny] - \u201Chello\u201D there"))[0].moments[0].quote);
}

// Moment lines read either by the line pattern or, failing that, by whitespace tokens; each row
// gives the expected time, the single tag and the description. For example, 1:02:03 is 3600+120+3
// = 3723 seconds.
TEST(KeyMomentParserTest, MomentLinesByPatternAndByTokens)
{
    const MomentCase cases[] = {
        {"hours", "* [1:02:03] [story] - A tale", true, 3723.0, "story", "A tale"},
        {"fraction by tokens", "* [01:05.5] [funny] - So funny here", true, 65.5, "funny", "So funny here"},
        {"no tag: dash becomes the tag", "* [01:05] - Great moment here", true, 65.0, "-", "Great moment here"},
        {"three tokens are too few", "* [01:05] - hello", false, 0, "", ""},
        {"hyphen inside tag", "* [00:10] [must-see] - Watch this", true, 10.0, "must-see", "Watch this"},
        {"dash glued to tag", "* [00:10] [funny]- Watch this", true, 10.0, "funny", "Watch this"},
        {"bare seconds", "* 65 [funny] - Big laugh", true, 65.0, "funny", "Big laugh"},
        {"seconds with unit refused", "* [65s] [funny] - Big laugh", false, 0, "", ""},
        {"double bullet", "** [00:07] [weird] - Odd", true, 7.0, "weird", "Odd"},
        {"no dash", "* [00:07] [weird] odd thing here", false, 0, "", ""},
        {"leading tabs", "\t  * [00:09] [rage] - Angry", true, 9.0, "rage", "Angry"},
        // A time from outside is never negative or infinite: a timestamp that is reads as 0, a
        // bare number of seconds that is costs its line.
        {"negative stamp reads as 0", "* [-01:05] [funny] - text here", true, 0.0, "funny", "text here"},
        {"negative piece reads as 0", "* [01:-05] [funny] - text here", true, 0.0, "funny", "text here"},
        {"negative bare seconds skipped", "* -1 [funny] - text here", false, 0, "", ""},
        {"negative bracketed seconds skipped", "* [-1] [funny] - text here", false, 0, "", ""},
        {"minutes past the double range read as 0", "* 1e308:0 [funny] - huge", true, 0.0, "funny", "huge"},
        {"infinity minus infinity reads as 0", "* -1e308:1e308:0 [funny] - text", true, 0.0, "funny", "text"},
        {"bare seconds beyond a double skipped", "* 1e309 [funny] - text here", false, 0, "", ""},
        {"hexadecimal seconds skipped", "* 0x41 [funny] - text here", false, 0, "", ""},
    };
    for (const MomentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sits between a header and an anchor moment so the section keeps at least one
        // moment. A skipped case line then shows as one moment instead of a section dropped for
        // being empty.
        const QString answer = QStringLiteral("#SECTION: [S][00:00-10:00]\n") + QString::fromUtf8(c.line)
                               + QStringLiteral("\n* [00:01] [important] - anchor");
        const auto sections = parse(answer);
        ASSERT_EQ(sections.size(), 1);
        const auto& moments = sections[0].moments;
        // The case line comes before the anchor, so when it is read it is moments[0].
        ASSERT_EQ(moments.size(), c.read ? 2 : 1);
        if (c.read) {
            EXPECT_DOUBLE_EQ(moments[0].timestamp, c.time);
            EXPECT_EQ(moments[0].tags, QStringList{QString::fromUtf8(c.tag)});
            EXPECT_EQ(moments[0].description, QString::fromUtf8(c.description));
        }
    }
}

// 1 followed by 308 zeros is a finite double, but as minutes it is multiplied by 60 and overflows.
// The test expects 0 for both section bounds and for the moment's stamp, and expects the moment to
// be kept.
TEST(KeyMomentParserTest, HugeDigitRunsNeverGiveAnInfiniteTime)
{
    const QString huge = QStringLiteral("1") + QString(308, QLatin1Char('0')); // 1e308: finite, times 60 is not
    const auto sections = parse(QStringLiteral("#SECTION: [S][%1:00-%1:30]\n* [%1:00] [funny] - Far away\n* [00:01] [important] - anchor")
                                    .arg(huge));
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0].startTime, 0.0);
    EXPECT_EQ(sections[0].endTime, 0.0);
    ASSERT_EQ(sections[0].moments.size(), 2);
    EXPECT_EQ(sections[0].moments[0].timestamp, 0.0);
    EXPECT_EQ(sections[0].moments[0].description, QStringLiteral("Far away"));
}

// The same two-section answer is joined with LF, CR LF and CR in turn. Every ending must give
// identical results, including a header without a range and a fractional time of 65.5.
TEST(KeyMomentParserTest, LineEndsMayBeCrLfOrCr)
{
    const struct {
        const char* name;
        QString lineEnd;
    } ends[] = {{"LF", QStringLiteral("\n")}, {"CR LF", QStringLiteral("\r\n")}, {"CR", QStringLiteral("\r")}};
    for (const auto& end : ends) {
        SCOPED_TRACE(end.name);
        const QString answer = QStringList{QStringLiteral("#SECTION: Opening"), QStringLiteral("* [00:05] [funny] - By the pattern"),
                                           QStringLiteral("* [01:05.5] [story] - By the tokens"), QStringLiteral("* 70 [story] - Bare seconds"),
                                           QStringLiteral("#SECTION: [Later][01:00-02:00]"), QStringLiteral("* [01:10] [important] - Last")}
                                   .join(end.lineEnd)
                               + end.lineEnd;
        const auto sections = parse(answer);
        ASSERT_EQ(sections.size(), 2);
        EXPECT_EQ(sections[0].title, QStringLiteral("Opening"));
        ASSERT_EQ(sections[0].moments.size(), 3);
        EXPECT_EQ(sections[0].moments[0].description, QStringLiteral("By the pattern"));
        EXPECT_EQ(sections[0].moments[1].description, QStringLiteral("By the tokens"));
        EXPECT_EQ(sections[0].moments[1].timestamp, 65.5);
        EXPECT_EQ(sections[0].moments[2].description, QStringLiteral("Bare seconds"));
        EXPECT_EQ(sections[1].title, QStringLiteral("Later"));
        // 01:00-02:00 gives an end of 2*60 = 120 seconds.
        EXPECT_EQ(sections[1].endTime, 120.0);
        EXPECT_EQ(sections[1].moments[0].description, QStringLiteral("Last"));
    }
}

// Skipped where the locale cannot be built. Under a decimal-comma locale strtod stops at the
// period and reads "0.5" as 0, which the first assertion uses to prove the locale is in effect.
// The parser must still read 65.5 both through a timestamp and as bare seconds.
TEST(KeyMomentParserTest, TimesReadTheSameUnderACommaDecimalLocale)
{
    CommaDecimalLocale locale;
    if (!locale.isActive())
        GTEST_SKIP() << "no comma-decimal locale could be built here (localedef and its German locale source are needed)";
    ASSERT_EQ(std::strtod("0.5", nullptr), 0.0) << "the process's locale reads a decimal comma";

    const auto sections = parse(QStringLiteral("#SECTION: [S][00:00-10:00]\n* [01:05.5] [funny] - By the tokens\n"
                                               "* 65.5 [funny] - Bare seconds\n* [00:01] [important] - anchor"));
    ASSERT_EQ(sections.size(), 1);
    ASSERT_EQ(sections[0].moments.size(), 3);
    EXPECT_EQ(sections[0].moments[0].timestamp, 65.5);
    EXPECT_EQ(sections[0].moments[1].timestamp, 65.5);
    // 1*3600 + 2*60 + 3.25 = 3723.25, with the period as the decimal mark whatever the locale.
    EXPECT_EQ(KeyMomentParser::parseTimestamp(QStringLiteral("1:02:03.25")), 3723.25);
    EXPECT_FALSE(KeyMomentParser::readNumber(QStringLiteral("65,5")));
}

TEST(KeyMomentParserTest, SkippedLinesAreLogged)
{
    // Collects log lines for its lifetime, so it must exist before the parse call.
    LogCapture log;
    parse(QStringLiteral("#SECTION: [S][00:00-10:00]\n* [01:05] - hello\n* [65s] [funny] - Big laugh\n* [00:01] [important] - anchor"));
    EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ ⚠️ Invalid moment format: * [01:05] - hello")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ ⚠️ Invalid timestamp format: [65s]")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("ℹ️ ✅ Parsed moment at 1.0s with tag [important]")));
}

// Header forms: the range may be bracketed after the title, and a range with hours gives bounds of
// 0 plus a warning. An empty title is taken from the next line. Order and dropping of empty
// sections are checked too.
TEST(KeyMomentParserTest, SectionHeaders)
{
    // A space after the hash and the range after the title.
    auto s = parse(QStringLiteral("# SECTION: Introduction [00:00-02:15]\n* [00:05] [funny] - Hi there"));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("Introduction"));
    EXPECT_EQ(s[0].endTime, 135.0);
    // Hours in a range are not read: bounds 0, and a warning.
    LogCapture log;
    s = parse(QStringLiteral("#SECTION: [Intro][1:00:00-1:30:00]\n* [00:05] [funny] - Hi there"));
    EXPECT_EQ(s[0].title, QStringLiteral("Intro"));
    EXPECT_EQ(s[0].startTime, 0.0);
    EXPECT_EQ(s[0].endTime, 0.0);
    EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ ⚠️ No time range found in section title: [Intro][1:00:00-1:30:00]")));
    // Nothing after "SECTION:" on its line: the next line is the title.
    s = parse(QStringLiteral("#SECTION:\nLate title\n* [00:05] [funny] - Hi there"));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("Late title"));
    // Sections come in answer order, never sorted, and a section without moments is dropped.
    s = parse(QStringLiteral("#SECTION: [B][10:00-20:00]\n* [10:05] [funny] - b\n#SECTION: [Empty][00:00-01:00]\n- not a moment\n"
                             "#SECTION: [A][00:00-05:00]\n* [00:05] [funny] - a"));
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].title, QStringLiteral("B"));
    EXPECT_EQ(s[1].title, QStringLiteral("A"));
}

TEST(KeyMomentParserTest, RefusesAnswersWithoutSections)
{
    const char* answers[] = {
        "I'm sorry, I can't help with that.",
        "#section: [Lower][00:00-01:00]\n* [00:05] [funny] - lower-case header",
        "#SECTION: [Only dashes][00:00-01:00]\n- [00:05] [funny] - not a star",
        "",
    };
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        // FAIL() ends the test at once when no exception comes, so the catch block runs only for a
        // ParserError.
        try {
            parse(QString::fromUtf8(answer));
            FAIL() << "parsed";
        } catch (const KeyMomentParser::ParserError& e) {
            EXPECT_EQ(e.kind(), KeyMomentParser::ParserError::Kind::noSectionsFound);
            EXPECT_EQ(e.errorDescription(), QStringLiteral("No sections found in AI response"));
        }
    }
}

// Three layouts: sections inside a thinking block, a block with no headers followed by sections,
// and an unclosed block with sections after it.
TEST(KeyMomentParserTest, ThinkingBlocks)
{
    // Sections inside the block are taken from inside.
    auto s = parse(QStringLiteral("<thinking>#SECTION: [Inside][00:00-01:00]\n* [00:05] [funny] - in</thinking>\nclosing words"));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("Inside"));
    // A block without headers: the text from the first "#SECTION:" after it.
    s = parse(QStringLiteral("<thinking>let me think about <transcript_analysis>it</transcript_analysis></thinking>\n"
                             "#SECTION: [Outside][00:00-01:00]\n* [00:05] [funny] - out"));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("Outside"));
    EXPECT_EQ(s[0].moments[0].description, QStringLiteral("out"));
    // An unclosed block with sections after it.
    s = parse(QStringLiteral("<thinking>hmm\n#SECTION: [Open][00:00-01:00]\n* [00:05] [funny] - open"));
    ASSERT_EQ(s.size(), 1);
    EXPECT_EQ(s[0].title, QStringLiteral("Open"));
}

// Four parts, a leading space, letters, inf, nan, a comma and a negative piece all give 0. Pieces
// are not range-checked: 99:99 gives 99*60+99 = 6039. A minus-zero minutes piece gives 5, and a
// leading plus is accepted.
TEST(KeyMomentParserTest, ParseTimestamp)
{
    const struct {
        const char* text;
        double seconds;
    } cases[] = {{"01:05", 65}, {"[1:02:03]", 3723}, {"90", 90}, {"1:2:3:4", 0}, {"", 0}, {" 01:05", 0}, {"01:05.5", 65.5},
                 {"99:99", 99 * 60 + 99}, {"ab:cd", 0}, {"inf", 0}, {"nan:10", 0}, {"-5", 0}, {"-01:05", 0},
                 {"01:-05", 0}, {"-0:05", 5}, {"1e308:00", 0}, {"1e308:0:0", 0}, {"+01:05", 65}, {"1,5", 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(KeyMomentParser::parseTimestamp(QString::fromUtf8(c.text)), c.seconds) << c.text;
}

// withTimestamp returns a new moment with only the time changed; the original keeps its timestamp
// of 5.
TEST(KeyMomentParserTest, CorrectedMomentLeavesTheOriginal)
{
    const AIKeyMoment original(5.0, QStringLiteral("d"), {QStringLiteral("t")}, QStringLiteral("q"));
    const AIKeyMoment moved = original.withTimestamp(42.0);
    EXPECT_EQ(original.timestamp, 5.0);
    EXPECT_EQ(moved.timestamp, 42.0);
    EXPECT_EQ(moved.description, original.description);
    EXPECT_EQ(moved.quote, original.quote);
}
