/*
 * Checks KeyMomentReplyChecker on AI replies. validateResponseFormat says whether a reply has the
 * expected section and moment lines and logs a warning for each problem it sees. reformatResponse
 * rewrites replies with headings or lists into that form, or falls back to a placeholder.
 * extractTranscriptBreakdown pulls out the text between the breakdown tags. The placeholder is
 * also passed to KeyMomentParser to show that the fallback still parses.
 */
#include "key_moments/KeyMomentParser.h"
#include "key_moments/KeyMomentReplyChecker.h"
#include "key_moments/QStringPrinter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;

TEST(ReplyCheckerTest, Validation)
{
    // A null warning means no warning glyph may appear in the log at all. A reply without quotes
    // and one with the old header form both still pass, but they log their warning.
    const struct {
        const char* name;
        const char* answer;
        bool passes;
        const char* warning;
    } cases[] = {
        {"example form", "#SECTION: [Intro][00:00-02:15]\n* [00:05] [important] - \"Hi\" there", true, nullptr},
        {"range after an unbracketed title", "#SECTION: Intro [00:00-02:15]\n* [00:05] [important] - \"Hi\" there", false,
         "⚠️ ⚠️ No properly formatted sections with time ranges found in AI response"},
        {"no quotes", "#SECTION: [Intro][00:00-02:15]\n* [00:05] [important] - there", true,
         "⚠️ ⚠️ No quotes found in key moments - this will cause parser issues"},
        {"no space after bullet", "#SECTION: [Intro][00:00-02:15]\n*[00:05] [important] - \"Hi\"", false,
         "⚠️ ⚠️ No properly formatted moments found in AI response"},
        {"old header form", "#SECTION: [Intro][later]\n* [00:05] [important] - \"Hi\"", true, "⚠️ ⚠️ Found sections with old format (missing time ranges)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(KeyMomentReplyChecker::validateResponseFormat(QString::fromUtf8(c.answer)), c.passes);
        if (c.warning)
            EXPECT_TRUE(log.hasLine(QString::fromUtf8(c.warning))) << log.lines().join('\n').toStdString();
        else
            EXPECT_FALSE(log.contains(QStringLiteral("⚠️")));
    }
}

// A '## ' heading becomes a section with a fixed 00:00-30:00 range. Each list item becomes a
// moment at 00:00 whose quote and text are the item itself.
TEST(ReplyCheckerTest, Reformatting)
{
    EXPECT_EQ(KeyMomentReplyChecker::reformatResponse(QStringLiteral("## Intro\n- First\n- Second")),
              QStringLiteral("#SECTION: [Intro][00:00-30:00]* [00:00] [important] - \"First\" First\n* [00:00] [important] - \"Second\" Second\n"));
    // Without hash headings, a Video Analysis section comes first, and a line ending in a colon,
    // such as 'Key Points:', opens a section named by the text before the colon.
    EXPECT_EQ(KeyMomentReplyChecker::reformatResponse(QStringLiteral("Key Points:\n1. Alpha\n2. Beta")),
              QStringLiteral("#SECTION: [Video Analysis][00:00-30:00]\n\n#SECTION: [Key Points][00:00-30:00]\n"
                             "* [00:00] [important] - \"Alpha\" Alpha\n* [00:00] [important] - \"Beta\" Beta\n"));
    // A heading line after a list item is not a section; after an empty line it is.
    const QString list = KeyMomentReplyChecker::reformatResponse(QStringLiteral("Analysis\n- One\nLater:\n\nNext:\n- Two"));
    EXPECT_FALSE(list.contains(QStringLiteral("[Later]")));
    EXPECT_TRUE(list.contains(QStringLiteral("#SECTION: [Next][00:00-30:00]\n* [00:00] [important] - \"Two\" Two\n")));
    // A hash and a space anywhere takes the headings path.
    EXPECT_FALSE(KeyMomentReplyChecker::reformatResponse(QStringLiteral("Analysis with # here\n- One")).startsWith(QStringLiteral("#SECTION: [Video Analysis]")));
    // Neither: the placeholder, which reads as one moment at 0 s.
    const QString placeholder = KeyMomentReplyChecker::reformatResponse(QStringLiteral("Sorry, I cannot do that."));
    // The placeholder parses as a section titled Video Content that ends at 1800 s, which is the
    // same 30:00 used by the reformatted ranges.
    EXPECT_EQ(placeholder, KeyMomentReplyChecker::placeholder());
    const auto sections = KeyMomentParser().parseResponse(placeholder, true);
    EXPECT_EQ(sections[0].title, QStringLiteral("Video Content"));
    EXPECT_EQ(sections[0].endTime, 1800.0);
}

// The text between the tags comes back trimmed.
TEST(ReplyCheckerTest, TranscriptBreakdown)
{
    EXPECT_EQ(KeyMomentReplyChecker::extractTranscriptBreakdown(QStringLiteral("a <transcript_breakdown> x y \n</transcript_breakdown>")),
              QStringLiteral("x y"));
    // Two spaces between the tags give an empty result, while nothing at all between them, or the
    // tags in the wrong order, gives no result and logs the invalid-content warning.
    EXPECT_EQ(KeyMomentReplyChecker::extractTranscriptBreakdown(QStringLiteral("<transcript_breakdown>  </transcript_breakdown>")), QString());
    LogCapture log;
    EXPECT_FALSE(KeyMomentReplyChecker::extractTranscriptBreakdown(QStringLiteral("<transcript_breakdown></transcript_breakdown>")));
    EXPECT_FALSE(KeyMomentReplyChecker::extractTranscriptBreakdown(QStringLiteral("</transcript_breakdown> <transcript_breakdown>")));
    EXPECT_TRUE(log.hasLine(QStringLiteral("⚠️ ⚠️ Found transcript breakdown tags but content was invalid")));
    // With no tags at all there is simply no result; the warning checked above is only for tags
    // that are present but unusable.
    EXPECT_FALSE(KeyMomentReplyChecker::extractTranscriptBreakdown(QStringLiteral("nothing")));
}
