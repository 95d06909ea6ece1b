/*
 * Runs key-moments jobs through the queue on a real KeyMomentsService, and checks three things: a
 * finished job stores the engine's moments, an engine error becomes the job's failure text, and a
 * cancel stops the request while it is still in flight. SetUp prepares the Demo project on the
 * store first: its metadata, its raw transcript segments and one "old moment" row. Only then does
 * QueueFixture::SetUp build the queue, whose dependencies adjust() rewires so that each job gets
 * its own engine and reads the raw transcript from the same store. The key is shared with the job
 * threads under m_keyMutex, so a test can swap it between jobs.
 */
#include "queue/QueueFixture.h"

#include "key_moments/KeyMomentsSamples.h"
#include "key_moments/KeyMomentsService.h"
#include "key_moments/KeyMomentsTestStore.h"
#include "platform/ProjectPath.h"
#include "key_moments/KeyMomentsServiceExtractor.h"
#include "support/FakeOpenRouterServer.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"

#include <QDir>
#include <QFile>

#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

const QString demo = QStringLiteral("Demo");

// The queue running key-moments jobs on the real key-moments engine: a transcript store on a
// temporary projects root, an in-memory key and the OpenRouter fake on loopback. The track's raw
// transcript comes from the same store.
class KeyMomentsEngineJobTest : public QueueFixture, protected KeyMomentsTestStore {
protected:
    void SetUp() override
    {
        // The store is opened before anything else because the project folder and rows below need
        // m_root and m_db. If openStore hit a fatal assertion, setup stops before touching them.
        openStore(m_engineClock);
        if (HasFatalFailure())
            return;

        QDir().mkpath(QDir(m_root).filePath(demo));
        QFile metadata(QDir(QDir(m_root).filePath(demo)).filePath(QStringLiteral("metadata.json")));
        ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
        // With a duration in the metadata, the engine has a length for the track without
        // estimating one from the transcript.
        metadata.write("{\"name\":\"Demo\",\"duration\":1000}");
        metadata.close();
        ASSERT_TRUE(m_db->saveTranscriptSegments(demo, 0, lateSegments()));
        // This row is the marker every test reads back: a successful extraction replaces it, while
        // a failure or a cancel must leave it as the only stored summary.
        ASSERT_TRUE(m_db->saveKeyMoment(demo, 0, QStringLiteral("Old"), 1, 9, QStringLiteral("old moment"), std::nullopt));

        // This runs last, so the queue and its workers start on a store that already holds the
        // project.
        QueueFixture::SetUp();
    }

    void adjust(QueueService::Dependencies& deps) override
    {
        // The factory hands each job an extractor whose inner lambda builds a fresh service from
        // engineDependencies(). It also counts each build in m_servicesMade, which is how the
        // first test sees one engine per job (1, then 2).
        deps.makeKeyMomentsExtractor = [this] {
            return std::make_unique<KeyMomentsServiceExtractor>([this] {
                ++m_servicesMade;
                return std::make_unique<KeyMomentsService>(engineDependencies());
            });
        };
        // The formatted-transcript getter is cleared, so the job can only get the track's text
        // from m_db. The first test checks that this stored text reaches the model's user message.
        deps.transcripts.getFormattedTranscript = {};
        deps.transcripts.getRawTranscript = [this](const QString& id, int track) { return m_db->getRawTranscript(id, track); };
    }

    KeyMomentsService::Dependencies engineDependencies()
    {
        KeyMomentsService::Dependencies deps = storeDependencies(&m_engineSettings, m_engineClock, m_server.endpoint());
        // The engine reads the key on a queue thread, while the failure test replaces m_key from
        // the test thread, so both sides take m_keyMutex.
        deps.openRouterKey = [this] {
            std::lock_guard lock(m_keyMutex);
            return m_key;
        };
        // Saving a key always reports failure here; none of these tests expects a key to be
        // stored.
        deps.storeOpenRouterKey = [](const QString&) { return false; };
        return deps;
    }

    QStringList storedSummaries() { return KeyMomentsTestStore::storedSummaries(demo); }

    std::shared_ptr<FakeClock> m_engineClock = std::make_shared<FakeClock>();
    SettingsStore m_engineSettings{QString()};
    FakeOpenRouterServer m_server;
    std::mutex m_keyMutex;
    // Starts as a lookup holding a key, so requests are made; the failure cases swap in an empty
    // or unreadable lookup.
    APIKeyLookup m_key{std::optional<QString>(QStringLiteral("sk-or-test"))};
    // Atomic because it is incremented on the queue's worker thread and read on the test thread.
    std::atomic<int> m_servicesMade{0};
};

TEST_F(KeyMomentsEngineJobTest, JobCompletesWithTheEnginesMomentsStored)
{
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes())});
    QueuedJobPtr job = queue->addKeyMomentsJob(demo, 0, QStringLiteral("Demo"), QStringLiteral("focus on the jokes"));
    // finishWork returns once the queue has run the job, so the status and rows below are final.
    finishWork();

    EXPECT_EQ(job->status(), JobStatus::completed());
    EXPECT_EQ(m_servicesMade.load(), 1);
    // Exactly one request: the short sample transcript is sent whole.
    ASSERT_EQ(m_server.requestCount(), 1);
    const FakeHttpRequest request = m_server.requests().first();
    EXPECT_TRUE(FakeOpenRouterServer::message(request, QStringLiteral("user")).contains(QStringLiteral("craziest thing I have seen")))
        << "the model is given the track's stored transcript";
    EXPECT_TRUE(FakeOpenRouterServer::message(request, QStringLiteral("system")).contains(QStringLiteral("focus on the jokes")));

    const QList<KeyMomentRow> rows = m_db->getKeyMoments(demo, 0).value_or(QList<KeyMomentRow>());
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].section, QStringLiteral("Intro"));
    // The model put this moment at 00:05 (5 s). Its quote is spoken in the segment starting at 150
    // s, so the stored start is moved there.
    EXPECT_EQ(rows[0].startTime, 150.0) << "moved to its quote";
    EXPECT_EQ(rows[2].section, QStringLiteral("End"));
    // The job's three rows replace the old set rather than being added to it.
    EXPECT_FALSE(storedSummaries().contains(QStringLiteral("old moment")));

    // A second job makes an engine of its own.
    m_server.script({FakeOpenRouterServer::answer(answerWithQuotes())});
    // A fresh answer is scripted for the second job; this run passes no user context.
    QueuedJobPtr again = queue->addKeyMomentsJob(demo, 0, QStringLiteral("Demo"), std::nullopt);
    finishWork();
    EXPECT_EQ(again->status(), JobStatus::completed());
    EXPECT_EQ(m_servicesMade.load(), 2);
}

TEST_F(KeyMomentsEngineJobTest, EngineFailuresFailTheJobWithTheirTextAndKeepTheOldMoments)
{
    struct Case {
        const char* name;
        APIKeyLookup key;
        FakeHttpResponse reply;
        QString expected;
    };
    const Case cases[] = {
        {"no key", APIKeyLookup(), FakeOpenRouterServer::answer(answerWithQuotes()),
         KeyMomentsError(KeyMomentsError::Kind::apiKeyMissing).localizedDescription()},
        // A stored key the keyring did not give is told as such, not as a missing key.
        {"a keyring that did not give the key", APIKeyLookup::unreadable(), FakeOpenRouterServer::answer(answerWithQuotes()),
         QStringLiteral("The API key could not be read from the keyring. Unlock it and try again.")},
        {"a refused request", APIKeyLookup(QStringLiteral("sk-or-test")), FakeOpenRouterServer::error(400, QStringLiteral("bad model")),
         QStringLiteral("Server error: bad model")},
    };
    // The cases run in turn on the same fixture and store. Each one checks the job's failure text
    // and that the old row survives.
    for (const Case& c : cases) {
        {
            // The inner scope releases the lock before the job starts, so the engine's key lookup
            // is not blocked by the test thread.
            std::lock_guard lock(m_keyMutex);
            m_key = c.key;
        }
        m_server.script({c.reply});
        QueuedJobPtr job = queue->addKeyMomentsJob(demo, 0, QStringLiteral("Demo"), std::nullopt);
        finishWork();
        // JobStatus::failed carries the error's description, so the job shows the same text the
        // engine raised.
        EXPECT_EQ(job->status(), JobStatus::failed(c.expected)) << c.name;
        EXPECT_EQ(storedSummaries(), QStringList{QStringLiteral("old moment")}) << c.name;
    }
}

TEST_F(KeyMomentsEngineJobTest, CancellingTheJobStopsTheEnginesRequestAndStoresNothing)
{
    FakeHttpResponse slow = FakeOpenRouterServer::answer(answerWithQuotes());
    // A 3 s delay keeps the reply pending long enough for the cancel to arrive while the request
    // is open.
    slow.delayMs = 3000;
    m_server.script({slow});
    QueuedJobPtr job = queue->addKeyMomentsJob(demo, 0, QStringLiteral("Demo"), std::nullopt);
    settle();
    // Polls for at most 500 × 10 ms = 5 s until the engine's request reaches the server, so the
    // cancel cannot land before the request exists.
    for (int i = 0; i < 500 && m_server.requestCount() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(m_server.requestCount(), 1);
    ASSERT_TRUE(queue->cancelJob(job->id));
    finishWork();
    // A cancelled job fails with the queue's cancel text, not an engine error text.
    EXPECT_EQ(job->status(), JobStatus::failed(QueueService::canceledByUserText()));
    EXPECT_EQ(storedSummaries(), QStringList{QStringLiteral("old moment")}) << "the cancelled extraction stored nothing";
}

} // namespace
