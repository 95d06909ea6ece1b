/*
 * Tests two pure pieces of the playback screen. TranscriptTab maps exact raw strings to its three
 * cases, each with an icon, an id and a hash. DividerRules supplies the divider's drag arithmetic,
 * the distance at which a drag begins and the look for each hover and drag state. Each test runs a
 * table of inputs with expected results, so a failing row prints its input.
 */
#include "playback/DividerRules.h"
#include "playback/TranscriptTab.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvora;

namespace {

TEST(TranscriptTabTest, RawValuesMatchExactly)
{
    // fromRawValue takes only an exact raw value: a change of case, a missing inner space, a
    // leading or trailing space or an empty string all give nullopt.
    struct Case { const char* text; std::optional<TranscriptTab> tab; };
    const Case cases[] = {
        {"Transcription", TranscriptTab::transcription}, {"Key Moments", TranscriptTab::keyMoments},
        {"AskArdeno", TranscriptTab::askArdeno},          {"transcription", std::nullopt},
        {"KeyMoments", std::nullopt},                     {" AskArdeno", std::nullopt},
        {"AskArdeno ", std::nullopt},                     {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptTab::fromRawValue(QString::fromUtf8(c.text)), c.tab) << c.text;
}

TEST(TranscriptTabTest, CasesInOrderWithIconsAndHashing)
{
    const QList<TranscriptTab> all = TranscriptTab::allCases();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].rawValue(), QStringLiteral("Transcription"));
    EXPECT_EQ(all[0].icon(), QStringLiteral("text.bubble"));
    EXPECT_EQ(all[2].icon(), QStringLiteral("brain.head.profile"));
    EXPECT_FALSE(all[1].icon().isEmpty());
    EXPECT_EQ(all[1].id(), QStringLiteral("Key Moments"));

    // Adding a tab rebuilt from its raw value leaves the set at three, so equality and qHash agree
    // whether a tab came from allCases or from fromRawValue.
    QSet<TranscriptTab> set(all.begin(), all.end());
    set.insert(*TranscriptTab::fromRawValue(QStringLiteral("Key Moments")));
    EXPECT_EQ(set.size(), 3);
    EXPECT_EQ(qHash(*TranscriptTab::fromRawValue(QStringLiteral("AskArdeno"))), qHash(TranscriptTab(TranscriptTab::askArdeno)));
}

TEST(DividerRulesTest, DragKeepsTheGrabPointAndTheMinimum)
{
    struct Case { double position, translation, expected; };
    // Worked rows: 300 + 25 = 325; 300 − 200 lands exactly on the 100 minimum; 300 − 250 would be
    // 50 and is held at 100; a NaN translation leaves 150 unchanged; a start of 50 with no
    // movement is still raised to 100.
    const Case cases[] = {
        {300, 25, 325}, {300, -150, 150}, {300, -200, 100}, {300, -250, 100}, {100, -1, 100},
        {150, std::nan(""), 150}, {50, 0, 100},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DividerRules::positionAfterDrag(c.position, c.translation), c.expected) << c.position << " " << c.translation;
}

TEST(DividerRulesTest, ADragStartsAtTenPoints)
{
    // Both numbers act as one translation, measured by its length. (6, 7) is √85 ≈ 9.2 and does
    // not start; (8, 6) is exactly 10 and starts, so the threshold is inclusive.
    EXPECT_FALSE(DividerRules::dragStarts(0, 9.9));
    EXPECT_FALSE(DividerRules::dragStarts(6, 7));
    EXPECT_TRUE(DividerRules::dragStarts(0, -10));
    EXPECT_TRUE(DividerRules::dragStarts(8, 6));
}

TEST(DividerRulesTest, AppearanceFollowsHoverAndDrag)
{
    using A = DividerRules::Appearance;
    // Either flag raises the first three values to 2.0, 0.7 and 0.9. Only the last value differs:
    // 1.05 for the second flag alone and 1.1 whenever the first is set, so the first flag wins
    // when both are set.
    EXPECT_EQ(DividerRules::appearance(false, false), (A{1.0, 0.3, 0.6, 1.0}));
    EXPECT_EQ(DividerRules::appearance(false, true), (A{2.0, 0.7, 0.9, 1.05}));
    EXPECT_EQ(DividerRules::appearance(true, false), (A{2.0, 0.7, 0.9, 1.1}));
    EXPECT_EQ(DividerRules::appearance(true, true), (A{2.0, 0.7, 0.9, 1.1}));
}

} // namespace
