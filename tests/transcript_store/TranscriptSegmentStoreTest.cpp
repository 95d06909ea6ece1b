/*
 * Tests the transcript database end to end through its public calls: segment and full-text saves
 * and reads, the read cache and its reset cooldown, rollback when a write fails partway,
 * transcript existence checks, key moments, concurrent and nested use of the database queue, and
 * behaviour once that queue has stopped. Each test drives the store from the fixture's db(). It
 * then checks the result two ways: through the store's own reads, and by raw SQL on the project
 * file (rawCount, rawExec on dbFile). Raw SQL also plants triggers and views that make the store's
 * statements fail on purpose. m_clock is advanced by hand, so cooldown timing is exact.
 */
#include "TranscriptDatabaseFixture.h"

#include <QtConcurrent>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The projects these tests write to exist, as project creation leaves them.
class TranscriptSegmentStoreTest : public TranscriptDatabaseFixture {
protected:
    // The base SetUp runs before the projects are made. P0 to P2 exist for the concurrent test,
    // which spreads its threads over them with t % 3.
    void SetUp() override
    {
        TranscriptDatabaseFixture::SetUp();
        for (const char* id : {"Demo", "P0", "P1", "P2"})
            makeProject(QString::fromLatin1(id));
    }
};

// The segments are saved out of time order ("world" at 1.5 before " Hello" at 0.0). The read is
// expected sorted by start, with the fourth constructor value (4) kept. The raw text is expected
// as "Hello world", with no leading space even though the first segment begins with one.
TEST_F(TranscriptSegmentStoreTest, SavedSegmentsReadBackInTimeOrderWithParagraphs)
{
    TranscriptSegments input;
    input.append(TranscriptSegment(QStringLiteral("world"), 1.5, 3.0, 4));
    input.append(TranscriptSegment(QStringLiteral(" Hello"), 0.0, 1.5));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, input));

    const TranscriptSegments read = db().getTranscriptSegments(QStringLiteral("Demo"), 1);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[0], TranscriptSegment(QStringLiteral(" Hello"), 0.0, 1.5));
    EXPECT_EQ(read[1], TranscriptSegment(QStringLiteral("world"), 1.5, 3.0, 4));
    EXPECT_EQ(db().getRawTranscript(QStringLiteral("Demo"), 1), QStringLiteral("Hello world"));
    // Other tracks are separate.
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 2).isEmpty());
    // A track never saved gives no value at all here, not an empty string.
    EXPECT_FALSE(db().getRawTranscript(QStringLiteral("Demo"), 2).has_value());
}

// The second save of three rows must leave exactly three rows in the file. A count of 8 would mean
// the old five were kept alongside the new ones.
TEST_F(TranscriptSegmentStoreTest, SavingReplacesAndAnEmptyListClearsTheTrack)
{
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 0, segments({"a", "b", "c", "d", "e"})));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 0, segments({"x", "y", "z"})));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 0)), (QStringList{"x", "y", "z"}));
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts"), 3);

    // Rows take the table's default creation text, UTC with milliseconds.
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts WHERE created_at GLOB "
                                       "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'"),
              3);

    // An empty list is a valid save: it removes the track's rows. After it, the raw transcript
    // reads as absent, just as for a track never written.
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 0, {}));
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 0).isEmpty());
    EXPECT_FALSE(db().getRawTranscript(QStringLiteral("Demo"), 0).has_value());
}

// A write must never leave a stale read behind, even when it follows the last one within the
// refresh cooldown.
TEST_F(TranscriptSegmentStoreTest, SecondSaveWithinCooldownIsSeenByTheNextRead)
{
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"A"})));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"A"});
    // A one-second step stays inside the five-second reset cooldown. So if the save relied on a
    // cooldown-limited cache reset, the read of "B" below would still return "A".
    m_clock->advance(1.0);
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"B"})));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"B"});

    // A delete must also drop the cached segments; otherwise the read after it would return "B".
    ASSERT_TRUE(db().deleteTranscript(QStringLiteral("Demo"), 1));
    EXPECT_TRUE(db().getTranscriptSegments(QStringLiteral("Demo"), 1).isEmpty());
}

// The reset at 257 happens at clock time 0. The three cases run at 1 s (track 1, skipped), 2 s
// (all tracks, skipped) and 5 s (track 1, runs). The 5 s case runs even though resets were skipped
// at 1 s and 2 s. That shows a skipped reset does not restart the cooldown, and that a full 5 s is
// enough.
TEST_F(TranscriptSegmentStoreTest, ReadsAreCachedUntilAResetOutsideTheCooldown)
{
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"A"})));
    db().getTranscriptSegments(QStringLiteral("Demo"), 1);
    EXPECT_TRUE(db().hasCachedSegments(QStringLiteral("Demo"), 1));

    db().resetTranscriptCache(QStringLiteral("Demo"), 1);
    EXPECT_FALSE(db().hasCachedSegments(QStringLiteral("Demo"), 1));
    db().getTranscriptSegments(QStringLiteral("Demo"), 1);

    struct Case {
        std::optional<int> track;
        double advance;
        bool dropsTrack1;
    };
    // After a reset of track 1: same track or all tracks within 5 s are skipped; another track
    // runs (and leaves track 1 alone); 5 s later it runs again.
    const Case cases[] = {{1, 1.0, false}, {std::nullopt, 1.0, false}, {1, 3.0, true}};
    for (const Case& c : cases) {
        m_clock->advance(c.advance);
        db().resetTranscriptCache(QStringLiteral("Demo"), c.track);
        EXPECT_EQ(!db().hasCachedSegments(QStringLiteral("Demo"), 1), c.dropsTrack1) << c.advance;
        // Each case reads track 1 again, so the next case starts from a cached track and its check
        // means something.
        db().getTranscriptSegments(QStringLiteral("Demo"), 1);
    }
    // This reset of track 2, at 5 s, runs because it names another track, and it leaves track 1
    // cached.
    db().resetTranscriptCache(QStringLiteral("Demo"), 2);
    EXPECT_TRUE(db().hasCachedSegments(QStringLiteral("Demo"), 1));
    EXPECT_TRUE(logContains(QStringLiteral("(within cooldown period)")));
    EXPECT_TRUE(logContains(QStringLiteral("🔴 [DB] Cache reset for project Demo, track 2")));

    // A reset of every track, outside the cooldown, drops them all.
    m_clock->advance(5.0);
    // This reset is at 10 s, five seconds after the two resets that ran at 5 s, so it is outside
    // the cooldown and clears every track.
    db().resetTranscriptCache(QStringLiteral("Demo"));
    EXPECT_FALSE(db().hasCachedSegments(QStringLiteral("Demo"), 1));
    EXPECT_TRUE(logContains(QStringLiteral("🔴 [DB] Cache reset for all tracks in project Demo")));
}

// A failing insert halfway through a save must leave the old segments in place.
TEST_F(TranscriptSegmentStoreTest, FailedSaveRollsBackAndKeepsTheOldRows)
{
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"old1", "old2"})));
    // The read loads the old segments into the cache before the failing save.
    db().getTranscriptSegments(QStringLiteral("Demo"), 1);
    rawExec(dbFile("Demo"), "CREATE TRIGGER boom BEFORE INSERT ON transcripts WHEN NEW.transcript_text = 'boom' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");

    // The trigger refuses only the second of the three inserts, so "new1" is already written when
    // the save fails. A count of 2 below, not 3, shows that write was rolled back with the rest.
    EXPECT_FALSE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"new1", "boom", "new3"})));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), (QStringList{"old1", "old2"}));
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM transcripts WHERE project_id='Demo'"), 2);
    // The connection is usable afterwards (no transaction left open).
    EXPECT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"new"})));
}

// Saving full text twice keeps a single row per track, holding the latest text.
TEST_F(TranscriptSegmentStoreTest, FullTextKeepsOneRowAndRollsBackOnFailure)
{
    ASSERT_TRUE(db().saveFullTranscript(QStringLiteral("Demo"), 1, QStringLiteral("first")));
    ASSERT_TRUE(db().saveFullTranscript(QStringLiteral("Demo"), 1, QStringLiteral("second")));
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM full_transcripts WHERE full_text='second'"), 1);
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM full_transcripts"), 1);

    // This trigger refuses every insert into full_transcripts. The replacing save must then fail
    // and leave the earlier "second" row in place.
    rawExec(dbFile("Demo"), "CREATE TRIGGER boom BEFORE INSERT ON full_transcripts "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(db().saveFullTranscript(QStringLiteral("Demo"), 1, QStringLiteral("third")));
    EXPECT_EQ(rawCount(dbFile("Demo"), "SELECT COUNT(*) FROM full_transcripts WHERE full_text='second'"), 1);
}

TEST_F(TranscriptSegmentStoreTest, DeleteRollsBackWhenTheSecondTableFails)
{
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"keep"})));
    // A BEFORE DELETE trigger in SQLite fires once per deleted row. The inserted full_transcripts
    // row gives the delete something to remove, so the trigger aborts. The transcripts rows
    // deleted in the same call must then come back.
    rawExec(dbFile("Demo"), "CREATE TRIGGER boom BEFORE DELETE ON full_transcripts BEGIN SELECT RAISE(ABORT, 'no'); END;"
                            "INSERT INTO full_transcripts VALUES ('Demo', 1, 'text');");
    EXPECT_FALSE(db().deleteTranscript(QStringLiteral("Demo"), 1));
    EXPECT_EQ(texts(db().getTranscriptSegments(QStringLiteral("Demo"), 1)), QStringList{"keep"});
}

// A track counts as having a transcript if it has segment rows or only a full-text row (track 3
// has only full text).
TEST_F(TranscriptSegmentStoreTest, ExistenceComesFromRowsOrTheCloudReplyFile)
{
    EXPECT_FALSE(db().hasTranscript(QStringLiteral("Demo"), 0));
    ASSERT_TRUE(db().saveFullTranscript(QStringLiteral("Demo"), 3, QStringLiteral("text only")));
    EXPECT_TRUE(db().hasTranscript(QStringLiteral("Demo"), 3));
    ASSERT_TRUE(db().saveTranscriptSegments(QStringLiteral("Demo"), 1, segments({"a"})));
    EXPECT_TRUE(db().hasTranscript(QStringLiteral("Demo"), 1));

    // A healthy count stands even when a reply file exists.
    writeFile(QDir(folder("Demo")).filePath("transcript_track2.json"), "{}");
    // The segment count works here and finds no rows, so the answer is false even though a reply
    // file exists. The fallback message is still logged.
    EXPECT_FALSE(db().hasTranscript(QStringLiteral("Demo"), 2));
    EXPECT_TRUE(logContains(QStringLiteral("Found JSON transcript file as fallback")));

    // A count that fails for a reason other than damage falls back to the file, with no repair.
    db().checkpointAndCloseAllConnections();
    // The view has no columns the count can use, so the count query fails without the file being
    // damaged. The expected answer then comes from the JSON file.
    rawExec(dbFile("Demo"), "DROP TABLE transcripts; CREATE VIEW transcripts AS SELECT 1 AS x;");
    EXPECT_TRUE(db().hasTranscript(QStringLiteral("Demo"), 2));
    // Waiting for queued work first means a repair started in the background would already have
    // left its backup file, so an empty result below proves no repair ran.
    db().waitForPendingWork();
    EXPECT_TRUE(filesIn(folder("Demo"), "*.backup.*").isEmpty());
}

// An empty track gives no moments and a count of 0. Its read gives a present but empty list, and
// deleting its moments still succeeds.
TEST_F(TranscriptSegmentStoreTest, KeyMomentsReadBackSortedWithFallbacks)
{
    const QString p = QStringLiteral("Demo");
    EXPECT_FALSE(db().hasKeyMoments(p, 1));
    EXPECT_EQ(db().countKeyMoments(p, 1), 0);
    ASSERT_TRUE(db().getKeyMoments(p, 1).has_value());
    EXPECT_TRUE(db().getKeyMoments(p, 1)->isEmpty());
    EXPECT_TRUE(db().deleteKeyMoments(p, 1));

    ASSERT_TRUE(db().saveKeyMoment(p, 1, "Intro", 30.0, 35.0, "late", QStringLiteral("a,b")));
    ASSERT_TRUE(db().saveKeyMoment(p, 1, "Intro", 5.0, 9.0, "early", std::nullopt));
    ASSERT_TRUE(db().saveKeyMoment(p, 2, "Other", 1.0, 2.0, "track two", std::nullopt));
    // The raw row has a blob section and a text end time. It is expected to read back with section
    // "General" and an end of 12.5 + 5 = 17.5. Sorted by start time, it falls between 5.0
    // ("early") and 30.0 ("late").
    rawExec(dbFile(p), "INSERT INTO key_moments (project_id, track_id, section, start_time, end_time, summary) "
                       "VALUES ('Demo', 1, x'00', 12.5, 'not a number', 'odd');");

    auto moments = db().getKeyMoments(p, 1);
    ASSERT_TRUE(moments.has_value());
    ASSERT_EQ(moments->size(), 3);
    EXPECT_EQ((*moments)[0].summary, "early");
    EXPECT_FALSE((*moments)[0].internalTags.has_value());
    EXPECT_EQ((*moments)[1].section, "General");
    EXPECT_DOUBLE_EQ((*moments)[1].endTime, 17.5);
    EXPECT_EQ((*moments)[2].internalTags, QStringLiteral("a,b"));
    EXPECT_TRUE(db().hasKeyMoments(p, 1));
    // The log shows the start time with one decimal place.
    EXPECT_TRUE(logContains(QStringLiteral("DEBUG: 💾 Saving key moment at 30.0s for project Demo, track 1")));

    ASSERT_TRUE(db().deleteKeyMoments(p, 1));
    EXPECT_FALSE(db().hasKeyMoments(p, 1));
    EXPECT_TRUE(db().hasKeyMoments(p, 2));
}

// A track without moments reads as an empty list and a count of 0; a store that cannot answer
// reads as none, so a caller can show an error rather than "no moments".
TEST_F(TranscriptSegmentStoreTest, KeyMomentReadsTellFailureFromEmptyTrack)
{
    // The save and delete leave an empty track behind. It must read as a count of 0 and an empty
    // list, the same as a track that never had moments.
    const QString p = QStringLiteral("Demo");
    ASSERT_TRUE(db().saveKeyMoment(p, 1, "Intro", 1.0, 2.0, "one", std::nullopt));
    ASSERT_TRUE(db().deleteKeyMoments(p, 1));
    EXPECT_EQ(db().countKeyMoments(p, 1), 0);
    ASSERT_TRUE(db().getKeyMoments(p, 1).has_value());
    EXPECT_TRUE(db().getKeyMoments(p, 1)->isEmpty());

    db().checkpointAndCloseAllConnections();
    // Once the table is a view the reads cannot be answered. Count and list then come back with no
    // value, and the existence check answers false.
    rawExec(dbFile(p), "DROP TABLE key_moments; CREATE VIEW key_moments AS SELECT 1 AS x;");
    EXPECT_FALSE(db().countKeyMoments(p, 1).has_value());
    EXPECT_FALSE(db().hasKeyMoments(p, 1));
    EXPECT_FALSE(db().getKeyMoments(p, 1).has_value());
}

TEST_F(TranscriptSegmentStoreTest, ReplacingKeyMomentsIsAllOrNothing)
{
    const QString p = QStringLiteral("Demo");
    KeyMomentRow a;
    a.summary = "a";
    a.startTime = 1.0;
    KeyMomentRow b = a;
    b.summary = "b";
    // Both rows share start time 1.0.
    ASSERT_TRUE(db().replaceKeyMoments(p, 1, {a, b}));
    rawExec(dbFile(p), "CREATE TRIGGER boom BEFORE INSERT ON key_moments WHEN NEW.summary = 'boom' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    KeyMomentRow bad = a;
    bad.summary = "boom";
    // The first row of the new list is written before "boom" is refused. The old pair must remain,
    // with "b" second, showing the partial replacement was undone.
    EXPECT_FALSE(db().replaceKeyMoments(p, 1, {a, bad}));
    auto moments = db().getKeyMoments(p, 1);
    ASSERT_TRUE(moments.has_value());
    EXPECT_EQ(moments->size(), 2);
    EXPECT_EQ((*moments)[1].summary, "b");
}

// Work from many threads lands on the one queue; nothing interleaves or deadlocks.
TEST_F(TranscriptSegmentStoreTest, ConcurrentCallersAndNestedCallsOnTheQueue)
{
    TranscriptDatabase& store = db(); // one instance, made before the threads start
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Six threads use projects P0 to P2 (t % 3), each with its own track t. No two threads share a
    // project and track, so each read after its own save must return exactly its two segments.
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const TranscriptSegments list = segments({"one", "two"});
                if (!store.saveTranscriptSegments(QStringLiteral("P%1").arg(t % 3), t, list))
                    ++failures;
                if (store.getTranscriptSegments(QStringLiteral("P%1").arg(t % 3), t).size() != 2)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);

    // Called from work already on the database queue, every operation runs inline.
    const bool nested = db().databaseQueue().sync([&] {
        db().checkpointAndCloseAllConnections();
        const bool saved = db().saveTranscriptSegments(QStringLiteral("P0"), 9, segments({"n"}));
        return saved && db().getRawTranscript(QStringLiteral("P0"), 9) == QStringLiteral("n")
            && db().hasTranscript(QStringLiteral("P0"), 9);
    });
    EXPECT_TRUE(nested);
}

// Once the database queue has stopped (the store is going), every operation answers with its
// usual failure at once instead of waiting for work that will never run, and writes change nothing.
TEST_F(TranscriptSegmentStoreTest, AfterTheQueueStopsEveryOperationFailsAtOnce)
{
    const QString id = QStringLiteral("Demo");
    ASSERT_TRUE(db().saveTranscriptSegments(id, 0, segments({"kept"})));
    ASSERT_TRUE(db().saveKeyMoment(id, 0, QStringLiteral("S"), 1.0, 2.0, QStringLiteral("kept"), std::nullopt));
    // The rows saved above are the ones the raw counts check after the store is destroyed.
    db().databaseQueue().stop();

    struct Answers {
        bool savedSegments = true;
        bool savedFullText = true;
        bool savedMoment = true;
        bool replacedMoments = true;
        bool deletedMoments = true;
        bool deletedTranscript = true;
        std::optional<QList<KeyMomentRow>> moments;
        std::optional<qint64> momentCount;
        TranscriptSegments read;
        std::optional<QString> raw;
    };
    // Asked from a thread of its own: a call that waits for ever fails the test instead of hanging it.
    auto promise = std::make_shared<std::promise<Answers>>();
    std::future<Answers> answered = promise->get_future();
    TranscriptDatabase* store = &db();
    std::thread([promise, store, id] {
        Answers a;
        a.savedSegments = store->saveTranscriptSegments(id, 0, segments({"lost"}));
        a.savedFullText = store->saveFullTranscript(id, 0, QStringLiteral("lost"));
        a.savedMoment = store->saveKeyMoment(id, 0, QStringLiteral("S"), 3.0, 4.0, QStringLiteral("lost"), std::nullopt);
        a.replacedMoments = store->replaceKeyMoments(id, 0, {});
        a.deletedMoments = store->deleteKeyMoments(id, 0);
        a.deletedTranscript = store->deleteTranscript(id, 0);
        a.moments = store->getKeyMoments(id, 0);
        a.momentCount = store->countKeyMoments(id, 0);
        a.read = store->getTranscriptSegments(id, 0);
        a.raw = store->getRawTranscript(id, 0);
        // Waiting for pending work must also return at once on a stopped queue; otherwise the
        // promise is never set.
        store->waitForPendingWork();
        promise->set_value(a);
    }).detach();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "an operation waited for the stopped queue";
    const Answers a = answered.get();
    EXPECT_FALSE(a.savedSegments);
    EXPECT_FALSE(a.savedFullText);
    EXPECT_FALSE(a.savedMoment);
    EXPECT_FALSE(a.replacedMoments);
    EXPECT_FALSE(a.deletedMoments);
    EXPECT_FALSE(a.deletedTranscript);
    EXPECT_FALSE(a.moments.has_value()) << "a store that cannot be read is not a track without moments";
    EXPECT_FALSE(a.momentCount.has_value());
    EXPECT_TRUE(a.read.isEmpty());
    EXPECT_FALSE(a.raw.has_value());

    // The store is destroyed before the raw counts. The file then holds one key moment and one
    // transcript row, both "kept", showing no write after the stop reached it.
    m_db.reset();
    EXPECT_EQ(rawCount(dbFile(id), QStringLiteral("SELECT COUNT(*) FROM key_moments")), 1);
    EXPECT_EQ(rawCount(dbFile(id), QStringLiteral("SELECT COUNT(*) FROM transcripts WHERE transcript_text = 'kept'")), 1);
    EXPECT_EQ(rawCount(dbFile(id), QStringLiteral("SELECT COUNT(*) FROM transcripts")), 1);
}

} // namespace
