/*
 * Tests transcript consolidation, which orders timed lines by time and merges them into groups,
 * and the key-moments job, which passes the consolidated text to an extractor and stores its
 * result. The table fixes the merge rule. A line joins the current group while its time is at most
 * 3 seconds after the group's first line and the merged text stays at or under 20 words. Equal
 * times keep their input order. The fixture tests drive displayLines, rawTranscript and the
 * keyMoments fake from QueueFixture, and use finishWork() to let worker-side steps end.
 */
#include "QueueFixture.h"

#include "queue/TranscriptConsolidation.h"

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using Line = TranscriptConsolidation::TimedLine;

// Gives count single-letter words joined by spaces, so word limits can be stated by number; a
// count of 0 gives an empty string.
QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << QStringLiteral("w");
    return list.join(QLatin1Char(' '));
}

TEST(TranscriptConsolidationTest, MergesWithinThreeSecondsAndTwentyWords)
{
    struct Case {
        const char* name;
        QList<Line> input;
        QList<Line> expected;
    };
    // Trace of the first row: "a b" at 0 plus "c d" at 1 makes 4 words, and "e" at 2.5 makes 5.
    // "f" at 3.5 is 3.5 s after the group's first line, so it starts a new group even though it is
    // only 1 s after "e".
    const Case cases[] = {
        {"window from the group's first line",
         {{0.0, QStringLiteral("a b")}, {1.0, QStringLiteral("c d")}, {2.5, QStringLiteral("e")}, {3.5, QStringLiteral("f")}},
         {{0.0, QStringLiteral("a b c d e")}, {3.5, QStringLiteral("f")}}},
        {"21 words stay apart", {{0.0, words(15)}, {1.0, words(6)}}, {{0.0, words(15)}, {1.0, words(6)}}},
        {"exactly 20 words merge", {{0.0, words(15)}, {1.0, words(5)}}, {{0.0, words(15) + QLatin1Char(' ') + words(5)}}},
        {"3.0 s is inside, 3.01 s outside",
         {{0.0, QStringLiteral("a")}, {2.0, QStringLiteral("b")}, {3.0, QStringLiteral("c")}, {3.01, QStringLiteral("d")}},
         {{0.0, QStringLiteral("a b c")}, {3.01, QStringLiteral("d")}}},
        {"reordered by time", {{5.0, QStringLiteral("late")}, {0.0, QStringLiteral("early")}},
         {{0.0, QStringLiteral("early")}, {5.0, QStringLiteral("late")}}},
        {"equal times keep their order", {{1.0, words(19)}, {1.0, QStringLiteral("x y")}, {1.0, QStringLiteral("z")}},
         {{1.0, words(19)}, {1.0, QStringLiteral("x y z")}}},
        {"one line unchanged", {{7.0, QStringLiteral("solo")}}, {{7.0, QStringLiteral("solo")}}},
        {"a line over 20 words stands alone", {{0.0, words(25)}, {0.5, QStringLiteral("a")}},
         {{0.0, words(25)}, {0.5, QStringLiteral("a")}}},
        {"a time that is not a number never merges", {{0.0, QStringLiteral("a")}, {std::nan(""), QStringLiteral("b")}},
         {{0.0, QStringLiteral("a")}, {std::nan(""), QStringLiteral("b")}}},
    };
    for (const Case& c : cases) {
        const QList<Line> result = TranscriptConsolidation::consolidateTranscriptLines(c.input);
        ASSERT_EQ(result.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < result.size(); ++i) {
            EXPECT_EQ(result[i].text, c.expected[i].text) << c.name;
            // NaN never equals itself, so the row holding a NaN time compares only the text there.
            if (!std::isnan(c.expected[i].timestamp)) {
                EXPECT_EQ(result[i].timestamp, c.expected[i].timestamp) << c.name;
            }
        }
    }
    // The expected counts show wordCount splitting on single spaces and keeping empty pieces: two
    // spaces between a and b give 3, and an empty string gives 1.
    EXPECT_EQ(TranscriptConsolidation::wordCount(QStringLiteral("a  b")), 3);
    EXPECT_EQ(TranscriptConsolidation::wordCount(QString()), 1);
}

TEST(TranscriptConsolidationTest, TextIsCleanedAndStampedInSeconds)
{
    // Newlines and runs of spaces collapse to single spaces, and a line of only whitespace is
    // dropped. Each kept line is stamped [mm:ss] from its seconds, so 150 s gives [02:30], and it
    // is followed by a blank line.
    const QString text = TranscriptConsolidation::transcriptText(
        {{0.0, QStringLiteral("one\ntwo  three")}, {12.0, QStringLiteral(" \n ")}, {150.0, QStringLiteral("later")}});
    EXPECT_EQ(text, QStringLiteral("[00:00] one two three\n\n[02:30] later\n\n"));
}

using KeyMomentsJobTest = QueueFixture;

TEST_F(KeyMomentsJobTest, ExtractorReadsTheConsolidatedTranscriptOrTheRawOne)
{
    // Pairs of text and seconds, given out of order: a at 0 and b at 1 merge, while late at 10 s
    // is more than 3 s after the group's start and stands apart.
    displayLines = QList<QPair<QString, double>>{{QStringLiteral("late"), 10.0}, {QStringLiteral("b"), 1.0}, {QStringLiteral("a"), 0.0}};
    QueuedJobPtr job = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), QStringLiteral("focus on pricing"));
    finishWork();
    ASSERT_EQ(keyMoments.calls().size(), 1u);
    EXPECT_EQ(keyMoments.calls()[0].text, QStringLiteral("[00:00] a b\n\n[00:10] late\n\n"));
    EXPECT_EQ(keyMoments.calls()[0].userContext, QStringLiteral("focus on pricing"));
    EXPECT_EQ(job->status(), JobStatus::completed());

    // The expected text carries no [mm:ss] stamp, unlike the consolidated form above.
    displayLines = QList<QPair<QString, double>>{{QStringLiteral("raw words"), 0.0}}; // one line: raw text
    queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    finishWork();
    ASSERT_EQ(keyMoments.calls().size(), 2u);
    EXPECT_EQ(keyMoments.calls()[1].text, QStringLiteral("raw words"));

    // With no raw transcript, track 3 has nothing to read, and the failure names both project and
    // track.
    rawTranscript.reset();
    QueuedJobPtr empty = queue->addKeyMomentsJob(QStringLiteral("P"), 3, QStringLiteral("Talk"), std::nullopt);
    finishWork();
    EXPECT_EQ(empty->status(), JobStatus::failed(QStringLiteral("No transcript found for project P, track 3")));

    // The extractor's error is set before the job runs, and the transcript is restored before
    // finishWork lets the job read it. The failure therefore comes from the extractor, and its
    // message becomes the job's reason unchanged.
    keyMoments.error = QStringLiteral("OpenRouter API key not set");
    QueuedJobPtr failing = queue->addKeyMomentsJob(QStringLiteral("P"), 4, QStringLiteral("Talk"), std::nullopt);
    rawTranscript = QStringLiteral("words");
    finishWork();
    EXPECT_EQ(failing->status(), JobStatus::failed(QStringLiteral("OpenRouter API key not set")));
}

TEST_F(KeyMomentsJobTest, CancelledBeforeItsStoreKeepsTheOldMomentsAndStaysCancelled)
{
    // Holding the extractor keeps the job inside extraction, so the cancel lands while a result is
    // still pending.
    keyMoments.holdUntilReleased = true;
    QueuedJobPtr job = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    settle();
    // Waiting for the start makes sure the cancel comes after the extractor began, not before the
    // job ran.
    ASSERT_TRUE(keyMoments.waitStarted());
    ASSERT_TRUE(queue->cancelJob(job->id));
    // Released after the cancel, the extractor returns a result that the job must discard rather
    // than store.
    keyMoments.release();
    finishWork();
    EXPECT_TRUE(keyMoments.stored().isEmpty()) << "nothing may be stored after the cancel";
    EXPECT_EQ(job->status(), JobStatus::failed(QueueService::canceledByUserText()));

    // An uncancelled run stores.
    keyMoments.holdUntilReleased = false;
    QueuedJobPtr next = queue->addKeyMomentsJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), std::nullopt);
    finishWork();
    // Stored entries use the project_track key, so one store for track 0 of P shows the second run
    // wrote exactly once.
    EXPECT_EQ(keyMoments.stored(), QStringList{QStringLiteral("P_0")});
    EXPECT_EQ(next->status(), JobStatus::completed());
}

} // namespace
