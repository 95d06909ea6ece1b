/*
 * Checks how TranscriptManager groups stored segments into display lines and how it answers
 * whether a track has a transcript. Grouping is tested against fixed cases and against a quadratic
 * reference on random data. A segment joins a group when its start lies less than 0.1 s from the
 * group's first start. The existence answer comes from the store, a track's JSON reply file or a
 * plain text file. That answer is cached for under two seconds and dropped by resetCache (which
 * has a cooldown), by resetDatabaseConnections, by store writes and by project renames. A usable
 * reply file also queues a background import, which the fixture runs on demand.
 */
#include "TranscriptManagerFixture.h"

#include <QRandomGenerator>

#include <cmath>

namespace zelvora::testing {
namespace {

// Segments are named s0, s1 and so on in input order, each one second long, so expected lines can
// name them by position.
TranscriptSegments at(std::initializer_list<double> starts)
{
    TranscriptSegments list;
    int i = 0;
    for (double start : starts)
        list.append(TranscriptSegment(QStringLiteral("s%1").arg(i++), start, start + 1.0));
    return list;
}

// The grouping as first described: each segment, in start order, joins the first group made
// whose start lies less than 0.1 away, else opens one. Quadratic; the oracle for the linear form.
DisplayLines referenceGrouping(TranscriptSegments segments)
{
    // A stable sort keeps equal starts in their stored order, as the real grouping must.
    std::stable_sort(segments.begin(), segments.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    DisplayLines groups;
    for (const TranscriptSegment& segment : segments) {
        // Negative starts are skipped here; rounds where this leaves nothing are skipped by the
        // random test.
        if (segment.startTime < 0)
            continue;
        bool joined = false;
        for (DisplayLine& group : groups) {
            // The comparison is with the group's first timestamp, not its latest member, so groups
            // never chain: 0.00, 0.08 and 0.16 give two lines.
            if (std::abs(segment.startTime - group.timestamp) < 0.1) {
                group.text += QLatin1Char(' ') + segment.text;
                joined = true;
                break;
            }
        }
        if (!joined)
            groups.append({segment.text, segment.startTime});
    }
    return groups;
}

struct GroupingCase {
    const char* name;
    TranscriptSegments segments;
    DisplayLines expected;
};

TEST(TranscriptGroupingTest, GroupsSegmentsStartingWithinATenthOfASecond)
{
    // In doubles 5.1 - 5.0 is just under 0.1 and 12.3 - 12.2 just over, which decides the two hair
    // cases. When every start is negative, the real grouping keeps each one as its own line rather
    // than returning nothing.
    const std::vector<GroupingCase> cases = {
        {"near starts join the first", at({0.00, 0.05, 0.12}), {{"s0 s1", 0.00}, {"s2", 0.12}}},
        {"groups never chain", at({0.00, 0.08, 0.16}), {{"s0 s1", 0.00}, {"s2", 0.16}}},
        {"exactly 0.1 apart stays apart", at({0.0, 0.1}), {{"s0", 0.0}, {"s1", 0.1}}},
        {"5.0 and 5.1 differ by a hair less", at({5.0, 5.1}), {{"s0 s1", 5.0}}},
        {"12.2 and 12.3 differ by a hair more", at({12.2, 12.3}), {{"s0", 12.2}, {"s1", 12.3}}},
        {"unsorted input comes out in time order", at({3.0, 1.0, 2.0}), {{"s1", 1.0}, {"s2", 2.0}, {"s0", 3.0}}},
        {"equal starts keep the stored order", at({1.0, 1.0, 1.0}), {{"s0 s1 s2", 1.0}}},
        {"negative starts are skipped", at({-1.0, 2.0}), {{"s1", 2.0}}},
        {"only negative starts: one line each", at({-2.0, -1.0}), {{"s0", -2.0}, {"s1", -1.0}}},
        {"a start that is not a number is left out", at({1.0, std::nan(""), 2.0}), {{"s0", 1.0}, {"s2", 2.0}}},
        {"nothing gives nothing", {}, {}},
    };
    for (const GroupingCase& c : cases) {
        // Timestamps are compared exactly because each line keeps its first segment's start
        // unchanged.
        const DisplayLines lines = TranscriptManager::groupSegments(c.segments);
        ASSERT_EQ(lines.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, c.expected[i].text) << c.name;
            EXPECT_EQ(lines[i].timestamp, c.expected[i].timestamp) << c.name;
        }
    }
}

TEST(TranscriptGroupingTest, MatchesTheQuadraticGroupingOnDenseRandomTimes)
{
    // A fixed seed makes the 50 rounds repeatable.
    QRandomGenerator random(42);
    for (int round = 0; round < 50; ++round) {
        TranscriptSegments segments;
        const int count = 1 + random.bounded(200);
        for (int i = 0; i < count; ++i) {
            // Starts on a 0.01 s grid in a short span, so many fall within a tenth of another.
            const double start = random.bounded(300) / 100.0 - (random.bounded(10) == 0 ? 1.0 : 0.0);
            segments.append(TranscriptSegment(QStringLiteral("w%1").arg(i), start, start + 0.5));
        }
        const DisplayLines expected = referenceGrouping(segments);
        // When every start is negative, the reference gives nothing while groupSegments gives a
        // line each, so such rounds are not compared.
        if (expected.isEmpty())
            continue;
        EXPECT_EQ(TranscriptManager::groupSegments(segments), expected) << "round " << round;
    }
}

// The project the tests write to exists, as project creation leaves it.
class TranscriptDisplayTest : public TranscriptManagerFixture {
protected:
    void SetUp() override
    {
        TranscriptManagerFixture::SetUp();
        makeProject(QStringLiteral("Demo"));
    }
};

TEST_F(TranscriptDisplayTest, DisplayLinesComeFromStoredSegmentsOrNothing)
{
    // No stored segments gives no value rather than an empty list.
    EXPECT_FALSE(manager().getFormattedTranscript(QStringLiteral("Demo"), 0).has_value());

    // "world" at 1.04 lies within 0.1 of "hello" at 1.0, so after sorting they share one line
    // stamped 1.0; loadSegments still returns all three raw segments.
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 0,
                                            {TranscriptSegment(QStringLiteral("world"), 1.04, 2.0),
                                             TranscriptSegment(QStringLiteral("hello"), 1.0, 1.5),
                                             TranscriptSegment(QStringLiteral("again"), 4.0, 5.0)}));
    const auto lines = manager().getFormattedTranscript(QStringLiteral("Demo"), 0);
    ASSERT_TRUE(lines.has_value());
    EXPECT_EQ(*lines, (DisplayLines{{QStringLiteral("hello world"), 1.0}, {QStringLiteral("again"), 4.0}}));
    EXPECT_EQ(manager().loadSegments(QStringLiteral("Demo"), 0).size(), 3);
    EXPECT_TRUE(manager().loadSegments(QStringLiteral("Demo"), 1).isEmpty());
}

// --- Existence check and its caches

TEST_F(TranscriptDisplayTest, AnExistenceAnswerIsReusedForLessThanTwoSeconds)
{
    const QString id = QStringLiteral("Demo");
    // This first "no" is cached together with the clock's time.
    EXPECT_FALSE(manager().hasValidTranscript(id, 0));
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0, {TranscriptSegment(QStringLiteral("hi"), 0.0, 1.0)}));

    // At 1.9 s the cached "no" still answers even though the store now has a segment; at exactly
    // 2.0 s the store is asked again.
    m_clock->advance(1.9);
    EXPECT_FALSE(manager().hasValidTranscript(id, 0)); // cached
    m_clock->advance(0.1);
    EXPECT_TRUE(manager().hasValidTranscript(id, 0)); // 2.0 s: asked again, entry replaced
}

TEST_F(TranscriptDisplayTest, ResetDropsTheProjectsAnswersButHonoursItsCooldown)
{
    const QString id = QStringLiteral("a");
    // Caches answers for projects "a", "a_b" and "ab".
    EXPECT_FALSE(manager().hasValidTranscript(id, 0));
    EXPECT_FALSE(manager().hasValidTranscript(QStringLiteral("a_b"), 3));
    EXPECT_FALSE(manager().hasValidTranscript(QStringLiteral("ab"), 0));

    // resetCache drops every key starting with the project id plus an underscore, so "a_b" track 3
    // goes too while "ab" stays.
    manager().resetCache(id);
    EXPECT_FALSE(manager().hasCachedAnswer(id, 0));
    EXPECT_FALSE(manager().hasCachedAnswer(QStringLiteral("a_b"), 3)); // its keys begin with "a_"
    EXPECT_TRUE(manager().hasCachedAnswer(QStringLiteral("ab"), 0));

    EXPECT_FALSE(manager().hasValidTranscript(id, 0));
    // A second reset 4.9 s after the first is skipped and logged, and the entry survives; at 5.0 s
    // the reset applies again.
    m_clock->advance(4.9);
    manager().resetCache(id);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Skipping redundant cache reset for project a (cooldown period)")));
    EXPECT_TRUE(manager().hasCachedAnswer(id, 0));
    m_clock->advance(0.1);
    manager().resetCache(id);
    EXPECT_FALSE(manager().hasCachedAnswer(id, 0));
}

TEST_F(TranscriptDisplayTest, AStoreWriteIsSeenAtOnceWithinTheResetCooldown)
{
    const QString id = QStringLiteral("Demo");
    // The cooldown is running, so the fresh answer after saveSegments cannot come from a
    // resetCache call.
    manager().resetCache(id); // starts the cooldown
    EXPECT_FALSE(manager().hasValidTranscript(id, 0));
    ASSERT_TRUE(manager().saveSegments(id, 0, {{QStringLiteral("Hello."), 0.0, 1.0}}));
    EXPECT_TRUE(manager().hasValidTranscript(id, 0));
}

struct ReplyFileCase {
    const char* name;
    const char* fileName;
    int track;
    QByteArray content;
    bool counts;
};

TEST_F(TranscriptDisplayTest, AReplyFileCountsOnlyForItsTrackAndOnlyWithUsableContent)
{
    // "usable" has non-blank text; "padded" is the write-permission probe object, which must not
    // count as a transcript.
    const QByteArray usable = json({{QStringLiteral("text"), QStringLiteral("Hello there.")}});
    const QByteArray padded = QByteArray("{\"test\": \"This is a test file to verify JSON write permissions\"}");
    // The legacy transcript.json belongs only to track 0. An error object, non-JSON bytes, or
    // blank text with no words do not count, while words alone do.
    const std::vector<ReplyFileCase> cases = {
        {"own file of track 0", "transcript_track0.json", 0, usable, true},
        {"own file of track 1", "transcript_track1.json", 1, usable, true},
        {"own file of track 2", "transcript_track2.json", 2, usable, true},
        {"legacy file is track 0's", "transcript.json", 0, usable, true},
        {"legacy file is not track 1's", "transcript.json", 1, usable, false},
        {"another track's file", "transcript_track1.json", 0, usable, false},
        {"write-test object", "transcript_track0.json", 0, padded, false},
        {"error object", "transcript_track0.json", 0,
         json({{QStringLiteral("error"), QStringLiteral("disk full, could not serialise the reply at all")},
               {QStringLiteral("timestamp"), QStringLiteral("2026-01-01 12:00:00 +0000")}}),
         false},
        {"not JSON", "transcript_track0.json", 0, QByteArray(80, ' ') + "garbage", false},
        {"blank text and no words", "transcript_track0.json", 0,
         json({{QStringLiteral("text"), QStringLiteral("   ")}, {QStringLiteral("words"), QJsonArray()}}), false},
        {"words only", "transcript_track0.json", 0,
         json({{QStringLiteral("words"), words({word(QStringLiteral("Hi."), 0, 400)})}}), true},
    };
    int n = 0;
    for (const ReplyFileCase& c : cases) {
        // A separate project per case keeps cached answers and files from leaking between cases.
        const QString id = QStringLiteral("P%1").arg(n++);
        writeFile(file(id, QString::fromLatin1(c.fileName)), c.content);
        EXPECT_EQ(manager().hasValidTranscript(id, c.track), c.counts) << c.name;
        // A file that counts queues exactly one background import; the queue is cleared so each
        // case sees only its own.
        EXPECT_EQ(m_background.size(), c.counts ? 1u : 0u) << c.name << ": an import starts only for a usable reply";
        m_background.clear();
    }
}

TEST_F(TranscriptDisplayTest, AUsableReplyFileIsImportedInSecondsInTheBackground)
{
    const QString id = QStringLiteral("Demo");
    QJsonArray utterances;
    // Forty utterances 1.5 s apart, each 1.2 s long; the second runs 1500 to 2700 ms and is stored
    // as 1.5 to 2.7 s.
    for (int i = 0; i < 40; ++i)
        utterances.append(word(QStringLiteral("Utterance %1.").arg(i), i * 1500.0, i * 1500.0 + 1200.0));
    writeFile(file(id, QStringLiteral("transcript_track2.json")),
              json({{QStringLiteral("text"), QStringLiteral("all of it")}, {QStringLiteral("utterances"), utterances}}));

    // The file alone makes the answer yes before anything reaches the store.
    EXPECT_TRUE(manager().hasValidTranscript(id, 2));
    EXPECT_TRUE(db().getTranscriptSegments(id, 2).isEmpty()); // not yet: the import runs in the background
    runBackgroundWork();
    const TranscriptSegments stored = db().getTranscriptSegments(id, 2);
    ASSERT_EQ(stored.size(), 40);
    EXPECT_DOUBLE_EQ(stored[1].startTime, 1.5);
    EXPECT_DOUBLE_EQ(stored[1].endTime, 2.7);
    EXPECT_TRUE(m_log.contains(QStringLiteral("Successfully imported JSON transcript to database")));
}

TEST_F(TranscriptDisplayTest, AStoreRowWithoutContentAnswersNoWithoutLookingAtFiles)
{
    const QString id = QStringLiteral("Demo");
    // A full-text row without segments counts as no transcript, and the text file next to it is
    // not consulted.
    ASSERT_TRUE(db().saveFullTranscript(id, 0, QStringLiteral("only a full text row")));
    writeFile(file(id, QStringLiteral("transcript_track0.txt")), "text file");
    EXPECT_FALSE(manager().hasValidTranscript(id, 0));
    EXPECT_TRUE(m_log.contains(QStringLiteral("Transcript exists in database but has no content, treating as non-existent")));
}

TEST_F(TranscriptDisplayTest, APlainTextTranscriptFileCounts)
{
    // A text file holding one space counts for its track, while an empty legacy transcript.txt
    // does not.
    writeFile(file(QStringLiteral("A"), QStringLiteral("transcript_track3.txt")), " ");
    EXPECT_TRUE(manager().hasValidTranscript(QStringLiteral("A"), 3));
    writeFile(file(QStringLiteral("B"), QStringLiteral("transcript.txt")), "");
    EXPECT_FALSE(manager().hasValidTranscript(QStringLiteral("B"), 0));
}

// --- Renames and deletion

TEST_F(TranscriptDisplayTest, ConnectionResetDropsThePrefixedAnswersWithoutCooldown)
{
    // Caches answers for three projects so the prefix match of the reset can be seen.
    for (const char* id : {"Demo", "Demo_2", "Demo2"})
        manager().hasValidTranscript(QString::fromLatin1(id), 0);
    manager().resetCache(QStringLiteral("Demo")); // a cooldown does not hold the connection reset back
    manager().hasValidTranscript(QStringLiteral("Demo"), 0);

    // Drops "Demo" and "Demo_2" but keeps "Demo2", the same underscore prefix rule as resetCache,
    // even while resetCache's cooldown is running.
    manager().resetDatabaseConnections(QStringLiteral("Demo"));
    EXPECT_FALSE(manager().hasCachedAnswer(QStringLiteral("Demo"), 0));
    EXPECT_FALSE(manager().hasCachedAnswer(QStringLiteral("Demo_2"), 0));
    EXPECT_TRUE(manager().hasCachedAnswer(QStringLiteral("Demo2"), 0));
}

TEST_F(TranscriptDisplayTest, ProjectRenameMovesTheTranscriptAndResetsBothCaches)
{
    makeProject(QStringLiteral("Old"));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Old"), 0, {TranscriptSegment(QStringLiteral("kept"), 0.0, 1.0)}));
    // Caches a "no" for the new name before the rename happens.
    EXPECT_FALSE(manager().hasValidTranscript(QStringLiteral("New"), 0));
    // Connections to "Old" are closed before its folder is renamed on disk.
    manager().resetDatabaseConnections(QStringLiteral("Old"));
    ASSERT_TRUE(QDir(m_root).rename(QStringLiteral("Old"), QStringLiteral("New")));

    // After the update, the earlier "no" for "New" is gone and the segment stored under "Old" is
    // read under "New".
    EXPECT_TRUE(manager().updateProjectID(QStringLiteral("Old"), QStringLiteral("New")));
    EXPECT_TRUE(manager().hasValidTranscript(QStringLiteral("New"), 0)); // the stale "no" is gone
    EXPECT_EQ(storedTexts(QStringLiteral("New"), 0), QStringList{QStringLiteral("kept")});
}

} // namespace
} // namespace zelvora::testing
