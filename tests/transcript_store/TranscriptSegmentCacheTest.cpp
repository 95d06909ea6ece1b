#include "transcript_store/TranscriptSegmentCache.h"

#include "TranscriptDatabaseFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

TranscriptSegments numbered(int count, const QString& prefix = QStringLiteral("s"))
{
    TranscriptSegments list;
    for (int i = 0; i < count; ++i)
        list.append(TranscriptSegment(prefix + QString::number(i), i, i + 1.0));
    return list;
}

QStringList sorted(QStringList keys)
{
    keys.sort();
    return keys;
}

TEST(TranscriptSegmentCacheTest, TheLeastRecentlyUsedEntryIsDroppedWhenTheEntryBoundIsPassed)
{
    TranscriptSegmentCache cache({2, 1000});
    cache.insert("A", numbered(1));
    cache.insert("B", numbered(1));
    ASSERT_TRUE(cache.find("A")); // A is now the more recent one
    cache.insert("C", numbered(1));

    EXPECT_EQ(sorted(cache.keys()), (QStringList{"A", "C"}));
    EXPECT_FALSE(cache.find("B"));
    const std::optional<TranscriptSegments> a = cache.find("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(*a, numbered(1));
    EXPECT_EQ(cache.segmentCount(), 2);
}

TEST(TranscriptSegmentCacheTest, TheSegmentBoundHoldsAcrossInsertsAndReplacements)
{
    TranscriptSegmentCache cache({10, 5});
    cache.insert("A", numbered(3));
    cache.insert("B", numbered(2));
    EXPECT_EQ(cache.segmentCount(), 5);

    cache.insert("C", numbered(1)); // 6 > 5: the oldest (A) goes
    EXPECT_EQ(sorted(cache.keys()), (QStringList{"B", "C"}));
    EXPECT_EQ(cache.segmentCount(), 3);

    cache.insert("B", numbered(4, "new")); // replaced, not counted twice: 4 + 1
    EXPECT_EQ(cache.segmentCount(), 5);
    const std::optional<TranscriptSegments> b = cache.find("B");
    ASSERT_TRUE(b);
    EXPECT_EQ(*b, numbered(4, "new"));

    // Larger than the whole bound: not kept, and nothing else is pushed out for it.
    cache.insert("D", numbered(6));
    EXPECT_FALSE(cache.contains("D"));
    EXPECT_EQ(sorted(cache.keys()), (QStringList{"B", "C"}));

    cache.remove("B");
    EXPECT_EQ(cache.segmentCount(), 1);
    cache.clear();
    EXPECT_EQ(cache.entryCount(), 0u);
    EXPECT_EQ(cache.segmentCount(), 0);
}

class TranscriptSegmentCacheStoreTest : public TranscriptDatabaseFixture {
protected:
    TranscriptDatabase& boundedDb(std::size_t maxEntries, qsizetype maxSegments)
    {
        auto deps = dependencies();
        deps.segmentCacheLimits = {maxEntries, maxSegments};
        m_db = std::make_unique<TranscriptDatabase>(deps);
        return *m_db;
    }
};

// Reads of many projects keep at most the bound; a project read again after it was dropped comes
// from its file, with what the file holds now.
TEST_F(TranscriptSegmentCacheStoreTest, ReadsEvictOldProjectsAndAReadAfterEvictionComesFromTheFile)
{
    TranscriptDatabase& store = boundedDb(2, 1000);
    for (const char* id : {"A", "B", "C"})
        makeProject(QString::fromLatin1(id));
    for (const char* id : {"A", "B", "C"})
        ASSERT_TRUE(store.saveTranscriptSegments(id, 1, segments({id, "second"})));
    store.checkpointAndCloseAllConnections();

    EXPECT_EQ(texts(store.getTranscriptSegments("A", 1)), (QStringList{"A", "second"}));
    EXPECT_EQ(texts(store.getTranscriptSegments("B", 1)), (QStringList{"B", "second"}));
    EXPECT_EQ(texts(store.getTranscriptSegments("A", 1)), (QStringList{"A", "second"})); // A used last
    EXPECT_EQ(texts(store.getTranscriptSegments("C", 1)), (QStringList{"C", "second"}));
    EXPECT_TRUE(store.hasCachedSegments("A", 1));
    EXPECT_FALSE(store.hasCachedSegments("B", 1));
    EXPECT_TRUE(store.hasCachedSegments("C", 1));

    // Changed behind the store's back: only a read that goes to the file can see it.
    for (const char* id : {"B", "C"})
        rawExec(dbFile(id), "UPDATE transcripts SET transcript_text = 'changed' WHERE transcript_text = 'second'");
    EXPECT_EQ(texts(store.getTranscriptSegments("B", 1)), (QStringList{"B", "changed"}));
    EXPECT_FALSE(store.hasCachedSegments("A", 1)); // the least recently read made room for B
    EXPECT_EQ(texts(store.getTranscriptSegments("C", 1)), (QStringList{"C", "second"})); // still cached
}

// A bound in segments: one long transcript pushes the others out; one longer than the bound is
// never cached, yet reads back whole every time.
TEST_F(TranscriptSegmentCacheStoreTest, TheSegmentBoundLimitsWhatStaysCached)
{
    TranscriptDatabase& store = boundedDb(10, 4);
    makeProject(QStringLiteral("Short"));
    makeProject(QStringLiteral("Long"));
    ASSERT_TRUE(store.saveTranscriptSegments("Short", 1, segments({"a", "b"})));
    ASSERT_TRUE(store.saveTranscriptSegments("Short", 2, segments({"c", "d"})));
    ASSERT_TRUE(store.saveTranscriptSegments("Long", 1, segments({"1", "2", "3", "4", "5"})));

    EXPECT_EQ(store.getTranscriptSegments("Short", 1).size(), 2);
    EXPECT_EQ(store.getTranscriptSegments("Short", 2).size(), 2);
    EXPECT_TRUE(store.hasCachedSegments("Short", 1));
    EXPECT_TRUE(store.hasCachedSegments("Short", 2));
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(texts(store.getTranscriptSegments("Long", 1)), (QStringList{"1", "2", "3", "4", "5"}));
    EXPECT_FALSE(store.hasCachedSegments("Long", 1));
    EXPECT_TRUE(store.hasCachedSegments("Short", 1));

    ASSERT_TRUE(store.saveTranscriptSegments("Short", 3, segments({"e", "f", "g"})));
    EXPECT_EQ(store.getTranscriptSegments("Short", 3).size(), 3); // 2 + 2 + 3 > 4
    EXPECT_FALSE(store.hasCachedSegments("Short", 1));
    EXPECT_FALSE(store.hasCachedSegments("Short", 2));
    EXPECT_TRUE(store.hasCachedSegments("Short", 3));
}

// A cached transcript is answered on the calling thread while the database queue is busy (a long
// save, a recovery): the reader never waits for the queue. A track not cached still reads from
// its file, once the queue is free.
TEST_F(TranscriptSegmentCacheStoreTest, ACachedReadNeverWaitsForTheDatabaseQueue)
{
    TranscriptDatabase& store = db();
    makeProject(QStringLiteral("P"));
    ASSERT_TRUE(store.saveTranscriptSegments("P", 1, segments({"cached", "lines"})));
    ASSERT_TRUE(store.saveTranscriptSegments("P", 2, segments({"from", "file"})));
    ASSERT_EQ(texts(store.getTranscriptSegments("P", 1)), (QStringList{"cached", "lines"}));

    // Holds the queue until released, or for two seconds at most.
    std::promise<void> release;
    std::atomic_bool held{true};
    std::promise<void> started;
    store.databaseQueue().post([&held, &started, released = release.get_future().share()] {
        started.set_value();
        released.wait_for(std::chrono::seconds(2));
        held = false;
    });
    started.get_future().wait();

    m_log.clear();
    EXPECT_EQ(texts(store.getTranscriptSegments("P", 1)), (QStringList{"cached", "lines"}));
    EXPECT_TRUE(held) << "the cached read waited for the database queue";
    EXPECT_TRUE(m_log.contains(QStringLiteral("Using cached transcript segments")));

    auto uncached = std::async(std::launch::async, [&store] { return store.getTranscriptSegments("P", 2); });
    EXPECT_EQ(uncached.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "a read of the file waits its turn";
    release.set_value();
    EXPECT_EQ(texts(uncached.get()), (QStringList{"from", "file"}));
}

} // namespace
