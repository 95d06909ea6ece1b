/*
 * Checks the shaping helpers that turn stored key-moment rows into what the pane shows and
 * exports. These cover the summary and quote taken from stored text, tag splitting and collection,
 * section order and tag filtering, export records and the bracketed time label. Rows come from the
 * local row helper, and several checks are tables that stream the stored text into the failure
 * message, so a failing case names itself.
 */
#include "key_moments_ui/KeyMomentShaping.h"

#include <gtest/gtest.h>

using namespace zelvora;

namespace {

// The end time is always start + 5, which the export check relies on when it expects an end of 9
// for a start of 4. Tags stay absent unless given, and that is the case tagsOf must treat as
// having no tags.
KeyMomentRow row(qint64 id, const QString& section, double start, const QString& summary,
                 std::optional<QString> tags = std::nullopt)
{
    KeyMomentRow r;
    r.id = id;
    r.section = section;
    r.startTime = start;
    r.endTime = start + 5;
    r.summary = summary;
    r.internalTags = std::move(tags);
    return r;
}

} // namespace

TEST(KeyMomentShapingTest, SummaryQuoteAndFallbackTable)
{
    struct Case {
        const char* stored;
        double start;
        const char* summary;
        std::optional<QString> quote;
    };
    // Worked examples: a straight-quoted span becomes the quote and leaves the summary. In "Mixed
    // \"Case\" and case" both "Case" and "case" go, so the quote's text is removed regardless of
    // case. An empty "" pair is not a quote, so its closing mark opens " empty pair ". Text with
    // nothing left falls back to "Key moment at 00:05" for the start of 5, or to the section name
    // for the other starts.
    const Case cases[] = {
        {"Crowd reacts \"no way!\" - huge moment", 0, "Crowd reacts huge moment", QStringLiteral("no way!")},
        {"\"only a quote\"", 5.0, "Key moment at 00:05", QStringLiteral("only a quote")},
        {"", 1, "Key moment in Intro section", std::nullopt},
        {"[00:10] [funny] - \"said it\"", 10, "Key moment in Intro section", QStringLiteral("said it")},
        {"First line  \nsecond \"later quote\"", 1, "First line", QStringLiteral("later quote")},
        {"  keeps  its - spacing", 1, "  keeps  its - spacing", std::nullopt},
        {"Says \u201Cwow\u201D \"wow\" then", 1, "Says  then", QStringLiteral("wow")},
        {"\"\" empty pair \"real\"", 1, "\"real\"", QStringLiteral(" empty pair ")},
        {"Prefix [1:02:03] [tag] - rest \"q\"", 1, "Prefix rest", QStringLiteral("q")},
        {"Mixed \"Case\" and case", 1, "Mixed and", QStringLiteral("Case")},
    };
    for (const Case& c : cases) {
        // Every case uses id 7 and section Intro, so the section fallback reads "Key moment in
        // Intro section".
        const VideoKeyMoment m = KeyMomentShaping::makeVideoKeyMoment(row(7, "Intro", c.start, QString::fromUtf8(c.stored)), "Intro");
        EXPECT_EQ(m.summary, QString::fromUtf8(c.summary)) << c.stored;
        EXPECT_EQ(m.quote, c.quote) << c.stored;
        EXPECT_EQ(m.id, 7);
    }
}

TEST(KeyMomentShapingTest, TagsSplitTrimAndCollect)
{
    // Pieces split on commas and are trimmed of spaces, and the empty piece between ",," is
    // dropped.
    EXPECT_EQ(KeyMomentShaping::tagsOf(row(1, "S", 0, "x", QStringLiteral("funny, reaction,,important "))),
              QStringList({"funny", "reaction", "important"}));
    // A leading piece that is blank after trimming still comes back, as an empty tag.
    EXPECT_EQ(KeyMomentShaping::tagsOf(row(1, "S", 0, "x", QStringLiteral(" , a"))), QStringList({"", "a"}));
    // The newline before the comma is not trimmed away and stays in the first tag.
    EXPECT_EQ(KeyMomentShaping::tagsOf(row(1, "S", 0, "x", QStringLiteral("a\n,b"))), QStringList({"a\n", "b"}));
    EXPECT_TRUE(KeyMomentShaping::tagsOf(row(1, "S", 0, "x")).isEmpty());
    const QList<KeyMomentRow> rows{row(1, "S", 0, "x", QStringLiteral("b,a")), row(2, "S", 1, "y", QStringLiteral("a, C")),
                                   row(3, "S", 2, "z")};
    // Tags from all rows with duplicates dropped; "C" sorts before "a" and "b" because uppercase
    // letters come first in a code-point order.
    EXPECT_EQ(KeyMomentShaping::collectAvailableTags(rows), QStringList({"C", "a", "b"}));
}

TEST(KeyMomentShapingTest, SectionsOrderedByEarliestMomentAndFilteredByAnySelectedTag)
{
    const QList<KeyMomentRow> rows{
        row(1, "Zeta", 12.0, "a", QStringLiteral("funny")),   row(2, "Alpha", 60.0, "b"),
        row(3, "Mid", 3.5, "c", QStringLiteral("Funny")),     row(4, "Zeta", 30.0, "d", QStringLiteral("rage,x")),
        row(5, "Zeta", 20.0, "e"),                             row(6, "Zeta", 12.0, "f", QStringLiteral("other")),
    };
    // Sections order by their earliest start, whatever the row order or name: Mid at 3.5, Zeta at
    // 12, Alpha at 60.
    EXPECT_EQ(KeyMomentShaping::sectionOrder(rows), QStringList({"Mid", "Zeta", "Alpha"}));

    auto ids = [](const QList<VideoKeyMoment>& moments) {
        QList<qint64> out;
        for (const auto& m : moments)
            out.append(m.id);
        return out;
    };
    // With no tag selected, Zeta's moments sort by start: ids 1 and 6 tie at 12.0 and come out in
    // row order, then 5 at 20 and 4 at 30.
    EXPECT_EQ(ids(KeyMomentShaping::momentsOfSection(rows, "Zeta", {})), QList<qint64>({1, 6, 5, 4}));
    // A moment passes if it has any selected tag; "rage" is found in "rage,x" once it is split.
    EXPECT_EQ(ids(KeyMomentShaping::momentsOfSection(rows, "Zeta", {"funny", "rage"})), QList<qint64>({1, 4}));
    // Matching is case-sensitive: Mid's "Funny" does not match "funny".
    EXPECT_TRUE(KeyMomentShaping::momentsOfSection(rows, "Mid", {"funny"}).isEmpty());
}

TEST(KeyMomentShapingTest, ExportRecordsCarryStoredTextAndSkipVanishedRows)
{
    const QList<KeyMomentRow> rows{row(1, "S", 4, "Cheer \"yes\" - loud", QStringLiteral("a, b")), row(2, "T", 1, "plain")};
    // Moment 99 has no row with its id, so it yields no record.
    const QList<VideoKeyMoment> moments{KeyMomentShaping::makeVideoKeyMoment(rows[0], "S"), VideoKeyMoment{99, 0, "gone", {}, {}}};
    const auto records = KeyMomentShaping::makeExportableMoments(moments, rows);
    ASSERT_EQ(records.size(), 1);
    // The record carries the stored summary, quote and dash included, not the shaped one.
    EXPECT_EQ(records[0].summary, "Cheer \"yes\" - loud");
    EXPECT_EQ(records[0].section, "S");
    EXPECT_EQ(records[0].tags, QStringList({"a", "b"}));
    EXPECT_DOUBLE_EQ(records[0].endTime, 9);
}

TEST(KeyMomentShapingTest, BracketedTimeTruncatesAndRefusesNonFinite)
{
    struct Case {
        double start;
        const char* text;
    };
    // Times truncate to whole seconds (59.9 gives 00:59) and switch to h:mm:ss from 3600. 7384.7
    // is 2 h 3 min 4 s, and NaN or 1e300 fall back to 00:00.
    const Case cases[] = {{0, "[00:00]"}, {59.9, "[00:59]"}, {3599.99, "[59:59]"}, {3600, "[1:00:00]"},
                          {7384.7, "[2:03:04]"}, {std::nan(""), "[00:00]"}, {1e300, "[00:00]"}};
    for (const Case& c : cases)
        EXPECT_EQ((VideoKeyMoment{1, c.start, {}, {}, {}}.formattedTime()), QString::fromLatin1(c.text)) << c.start;
}
