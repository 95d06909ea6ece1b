/*
 * Drives the transcription service against a fake cloud server, a fake clock that records each
 * sleep it is asked for, an in-memory settings store and an in-memory transcript store. The
 * fixture wires the service's dependencies as lambdas that read fixture fields (key presence,
 * extraction outcome, audio path), so a test sets those fields before starting a job; makeService
 * rebuilds the service when a table needs a fresh one per row. Statuses reach the test through
 * three channels: a key's publisher (recorded by follow), the service-wide terminal updates, and
 * the queue outcomes. All three are written from worker threads under m_mutex. Tests call
 * waitForIdle before reading results, and poll schedules are asserted as lists of recorded sleep
 * seconds.
 */
#include "transcription/TranscriptionService.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/ProjectVideoLookup.h"

#include "platform/SettingsStore.h"
#include "support/FakeAssemblyAIServer.h"
#include "support/FakeClock.h"
#include "support/LogCapture.h"

#include "MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace zelvora {
// Lets gtest print a status through its toString text when an assertion on statuses fails.
void PrintTo(const TranscriptionTypes::TranscriptionStatus& status, std::ostream* os)
{
    *os << status.toString().toStdString();
}
} // namespace zelvora

using namespace zelvora;
using namespace zelvora::testing;
using Status = TranscriptionTypes::TranscriptionStatus;

namespace {

// The same key is given to the fake server and returned by both key lambdas, so the client and the
// server agree whenever m_hasKey is set.
const QString kKey = QStringLiteral("test-key-123");

// The transcript store as the service sees it, in memory.
struct MemoryStore {
    // The hooks run on job worker threads while the test reads the maps, so each hook takes this
    // lock.
    std::mutex mutex;
    std::map<QString, QList<TranscriptSegment>> segments;
    std::map<QString, QString> texts;
    bool failSegments = false;
    bool failText = false;
    int resets = 0;

    // Returns lambdas that capture this, so the store must outlive any service holding them.
    // Entries are keyed by transcriptionJobKey, which the tests read back as "Interview_1" for
    // project "Interview", track 1.
    TranscriptionService::StoreHooks hooks()
    {
        TranscriptionService::StoreHooks h;
        h.saveTranscriptSegments = [this](const QString& p, int t, const QList<TranscriptSegment>& s) {
            std::lock_guard lock(mutex);
            // With failSegments set the save reports false and keeps the earlier entry, which the
            // service turns into a failed status.
            if (failSegments)
                return false;
            segments[transcriptionJobKey(p, t)] = s;
            return true;
        };
        h.saveFullTranscript = [this](const QString& p, int t, const QString& text) {
            std::lock_guard lock(mutex);
            if (failText)
                return false;
            texts[transcriptionJobKey(p, t)] = text;
            return true;
        };
        h.resetTranscriptCache = [this](const QString&, std::optional<int>) {
            std::lock_guard lock(mutex);
            ++resets;
        };
        // A key counts as transcribed when either its text or its segments are non-empty.
        // operator[] inserts an empty entry for an unseen key, and that entry still answers false.
        h.hasTranscript = [this](const QString& p, int t) {
            std::lock_guard lock(mutex);
            const QString key = transcriptionJobKey(p, t);
            return !texts[key].isEmpty() || !segments[key].isEmpty();
        };
        return h;
    }
};

class TranscriptionServiceTest : public ::testing::Test {
protected:
    // Stops the test if the temporary directory could not be made, since writeAudio and the
    // project folders live in it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        makeService();
    }
    // Destroys the service, whose workers call back into the fixture's lambdas, while the
    // fixture's other members still exist.
    void TearDown() override { m_service.reset(); }

    // Replacing m_service destroys the previous service. The recorded status, queue and update
    // vectors are not cleared here, so table tests clear them themselves when they need per-row
    // counts.
    void makeService()
    {
        TranscriptionService::Dependencies deps;
        deps.clock = m_clock;
        deps.settings = &m_settings;
        // Called whenever the service needs a client. Each client points at the fake server, and
        // its loadKey reads m_hasKey at the moment of the call, not when the service was built.
        deps.makeClient = [this] {
            AssemblyAIKeyAccess access;
            access.loadKey = [this]() -> std::optional<QString> {
                if (m_hasKey)
                    return kKey;
                return std::nullopt;
            };
            return std::make_unique<AssemblyAIService>(m_server.baseUrl(), access);
        };
        // Counts only the calls made on the test thread; TheKeyIsCheckedOnTheJobsWorker expects
        // that count to stay at zero. An unreadable keyring wins over a present key, and without a
        // key the lookup is default-constructed.
        deps.cloudKey = [this] {
            if (std::this_thread::get_id() == m_testThread)
                ++m_keyChecksOnCaller;
            if (m_keyUnreadable)
                return APIKeyLookup::unreadable();
            return m_hasKey.load() ? APIKeyLookup(QString(kKey)) : APIKeyLookup();
        };
        deps.store = m_store.hooks();
        deps.updateQueueJob = [this](const QString& p, int t, const TranscriptionService::QueueJobOutcome& outcome) {
            std::lock_guard lock(m_mutex);
            m_queueUpdates.push_back({transcriptionJobKey(p, t), outcome});
        };
        // Whether a job extracts first follows m_extracted. Extraction always reports 0.5 and then
        // 1.0 progress, which is how StartedJobTimesOut finds extractingAudio(0.5), and then
        // returns either m_audioPath or m_extractionError.
        deps.audio.isAudioExtracted = [this](const QString&, int) { return m_extracted; };
        deps.audio.extractedAudioPath = [this](const QString&, int) { return m_audioPath; };
        deps.audio.extractAudio = [this](const QString&, const QString&, int, std::function<void(double)> progress) {
            progress(0.5);
            progress(1.0);
            TranscriptionService::ExtractionResult result;
            if (m_extractionError.isEmpty())
                result.audioPath = m_audioPath;
            else
                result.error = m_extractionError;
            return result;
        };
        m_service = std::make_unique<TranscriptionService>(std::move(deps));
        // RegistryReplaysLastStatus shows that only terminal statuses reach this callback, so
        // m_statusUpdates counts job endings.
        m_updatesToken = m_service->subscribeStatusUpdates([this](const TranscriptionService::StatusUpdate& update) {
            std::lock_guard lock(m_mutex);
            m_statusUpdates.push_back(update);
        });
    }

    // Produces a file of exactly size bytes; only its size matters to the service. 999 bytes is
    // refused as containing no audio, while 5000 passes that check.
    QString writeAudio(qint64 size, const QString& name = QStringLiteral("extracted_audio.m4a"))
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.resize(size);
        return path;
    }

    // Follows a job's statuses from before it starts (the registry replays its current one).
    void follow(const QString& p, int t)
    {
        // The key's publisher replays its current status on subscribe, so the first recorded entry
        // is the key's state at the time of this call.
        m_service->statusPublisher(p, t).subscribe([this](const Status& status) {
            std::lock_guard lock(m_mutex);
            m_statuses.push_back(status);
        });
    }
    // Runs one cloud job on a fresh audio file to its end, following its statuses.
    void runCloudJob(const QString& p, int t)
    {
        // A new 5000-byte file for each job, large enough to pass the size check before upload.
        m_audioPath = writeAudio(5000);
        follow(p, t);
        m_service->transcribeExtractedAudio(m_audioPath, p, t);
        m_service->waitForIdle();
    }
    // Every status check answers, after 100 ms, that "live-id" is still processing.
    void answerStatusChecksWithSlowProcessing()
    {
        // Only GET status checks are overridden; returning nullopt lets the fake server answer
        // uploads and submissions as it normally does. The 100 ms delay keeps a job polling long
        // enough for a test to act on it while it runs.
        m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            if (request.method == "GET") {
                FakeHttpResponse r = FakeHttpResponse::json(R"({"id":"live-id","status":"processing"})");
                r.delayMs = 100;
                return r;
            }
            return std::nullopt;
        });
    }
    // The server answers `count` status checks with `status` before completing.
    void setPendingStatuses(const char* status, int count)
    {
        // Each entry answers one status check before the fake server reports completion, so count
        // pending checks lead to count + 1 checks in total.
        FakeAssemblyAIServer::Script script;
        for (int i = 0; i < count; ++i)
            script.pendingStatuses << status;
        m_server.setScript(script);
    }
    std::vector<Status> statuses()
    {
        std::lock_guard lock(m_mutex);
        return m_statuses;
    }
    // Keeps only the Transcribing texts, in order, which is where the service reports polling
    // progress.
    std::vector<QString> descriptions()
    {
        std::vector<QString> out;
        for (const Status& s : statuses()) {
            if (s.kind() == Status::Kind::Transcribing)
                out.push_back(s.description());
        }
        return out;
    }
    std::vector<Status> terminals()
    {
        std::vector<Status> out;
        for (const Status& s : statuses()) {
            if (s.isTerminal())
                out.push_back(s);
        }
        return out;
    }
    std::vector<std::pair<QString, TranscriptionService::QueueJobOutcome>> queueUpdates()
    {
        std::lock_guard lock(m_mutex);
        return m_queueUpdates;
    }
    std::vector<TranscriptionService::StatusUpdate> statusUpdates()
    {
        std::lock_guard lock(m_mutex);
        return m_statusUpdates;
    }

    // Removed with the fixture. It holds audio files, project folders and videos made by tests.
    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    SettingsStore m_settings; // in memory
    FakeAssemblyAIServer m_server{kKey};
    MemoryStore m_store;
    // Read on worker threads by both key lambdas, hence atomic.
    std::atomic<bool> m_hasKey = true;
    std::atomic<bool> m_keyUnreadable = false; // the keyring does not give the key
    // Key checks made on the thread that starts the jobs (the queue starts them on the GUI thread).
    const std::thread::id m_testThread = std::this_thread::get_id();
    std::atomic<int> m_keyChecksOnCaller{0};
    // Plain fields that the audio hooks read on workers. Tests set them before starting a job and
    // do not change them while it runs.
    bool m_extracted = true;
    QString m_audioPath;
    QString m_extractionError;
    // Declared after the fake server, the store and the settings, so it is destroyed before them.
    std::unique_ptr<TranscriptionService> m_service;
    TranscriptionService::StatusUpdateToken m_updatesToken = 0;

    std::mutex m_mutex;
    std::vector<Status> m_statuses;
    std::vector<std::pair<QString, TranscriptionService::QueueJobOutcome>> m_queueUpdates;
    std::vector<TranscriptionService::StatusUpdate> m_statusUpdates;
    // Captures log lines for the reuse check in CloudJobExtractsThroughTheExtractionService.
    LogCapture m_log;
};

} // namespace

// --- Registry

TEST_F(TranscriptionServiceTest, RegistryReplaysLastStatusAndForwardsOnlyTerminalOnes)
{
    // Subscribing to a key never used before creates its stream at idle and replays that right
    // away.
    std::vector<Status> first;
    m_service->statusPublisher("p", 0).subscribe([&](const Status& s) { first.push_back(s); });
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], Status::idle());

    // Idle and the in-progress statuses are replayed to the key's stream but never reach the
    // service-wide updates.
    for (const Status& s : {Status::transcribing("x"), Status::extractingAudio(0.3), Status::idle(), Status::uploadingAudio()})
        m_service->updateStatus(s, "p", 0);
    EXPECT_TRUE(statusUpdates().empty());

    // Completed is terminal, so it is the first and only status forwarded as a StatusUpdate,
    // tagged with the project.
    m_service->updateStatus(Status::completed("p", 0), "p", 0);
    ASSERT_EQ(statusUpdates().size(), 1u);
    EXPECT_EQ(statusUpdates()[0].projectID, QStringLiteral("p"));
    EXPECT_EQ(statusUpdates()[0].status, Status::completed("p", 0));

    std::vector<Status> late;
    m_service->statusPublisher("p", 0).subscribe([&](const Status& s) { late.push_back(s); });
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0], Status::completed("p", 0));

    // A key never asked for gets its subject on the first update.
    m_service->updateStatus(Status::failed("boom"), "q", 3);
    // value() reads the current status without subscribing. The first update to key "q" created
    // its stream.
    EXPECT_EQ(m_service->statusPublisher("q", 3).value(), Status::failed("boom"));

    // A new job of the same key does not start from the old job's end.
    std::vector<Status> fresh;
    // beginJobStatus starts the key over at idle, so a subscriber sees the new job and not the
    // completed one before it.
    m_service->beginJobStatus("p", 0).subscribe([&](const Status& s) { fresh.push_back(s); });
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0], Status::idle());
}

TEST_F(TranscriptionServiceTest, ResetDropsSubjectsAndActiveFlags)
{
    std::vector<Status> old;
    m_service->statusPublisher("p", 0).subscribe([&](const Status& s) { old.push_back(s); });
    m_service->updateStatus(Status::transcribing("a"), "p", 0);
    m_service->resetState();
    // After resetState the old subscriber's stream is detached. This update goes to a new stream,
    // so the old one saw two statuses: the idle replay and "a".
    m_service->updateStatus(Status::transcribing("b"), "p", 0);
    ASSERT_EQ(old.size(), 2u); // idle, a: nothing after the reset
    EXPECT_FALSE(m_service->isTranscribing("p", 0));
    m_service->resetState();
    // The second reset drops the stream that took "b", so the key starts again from idle.
    EXPECT_EQ(m_service->statusPublisher("p", 0).value(), Status::idle());
}

TEST_F(TranscriptionServiceTest, ResetCanKeepJobsStillRunningHere)
{
    answerStatusChecksWithSlowProcessing();
    std::vector<Status> live;
    m_service->statusPublisher("live", 0).subscribe([&](const Status& s) {
        std::lock_guard lock(m_mutex);
        live.push_back(s);
    });
    m_service->resumePolling("live-id", "live", 0);
    m_service->updateStatus(Status::failed("old"), "gone", 1);
    // Running jobs are listed as project_track keys. "gone_1" has only a failed status, so it is
    // not listed.
    EXPECT_EQ(m_service->runningJobKeys(), QStringList{QStringLiteral("live_0")});

    // "gone_1" is not running, so asking to keep it keeps nothing.
    m_service->resetState({QStringLiteral("live_0"), QStringLiteral("gone_1")});
    EXPECT_TRUE(m_service->isTranscribing("live", 0));
    EXPECT_EQ(m_service->statusPublisher("gone", 1).value(), Status::idle());
    EXPECT_TRUE(m_service->cancelTranscription("live", 0));
    m_service->waitForIdle();
    std::lock_guard lock(m_mutex);
    ASSERT_FALSE(live.empty());
    // The kept job's stream was not dropped by the reset, so the cancel's failure still reaches
    // this subscriber.
    EXPECT_EQ(live.back(), Status::failed("Transcription canceled by user")) << "the kept job's stream still reports";
    EXPECT_TRUE(m_service->runningJobKeys().isEmpty());
}

TEST_F(TranscriptionServiceTest, ExistenceAnswersAreCachedForFiveSeconds)
{
    int asked = 0;
    bool stored = false;
    TranscriptionService::WorkflowHooks workflow;
    workflow.hasValidTranscript = [&](const QString&, int) {
        ++asked;
        return stored;
    };
    m_service->setWorkflowHooks(workflow);

    // At t = 0 the hook is asked and answers false, and that answer is cached.
    EXPECT_FALSE(m_service->transcriptExists("p", 1));
    stored = true;
    m_clock->advance(2);
    // At t = 2 the cached false is returned even though the hook would now say true, so asked
    // stays at 1.
    EXPECT_FALSE(m_service->transcriptExists("p", 1));
    EXPECT_EQ(asked, 1);
    m_clock->advance(3); // 5 s after the stored answer
    // At t = 5 the cached answer has expired: an answer exactly five seconds old counts as stale,
    // so the hook is asked again.
    EXPECT_TRUE(m_service->transcriptExists("p", 1));
    EXPECT_EQ(asked, 2);

    stored = false;
    // Invalidating forces the next call to ask the hook, whatever the cached answer's age.
    m_service->invalidateExistenceCache("p", 1);
    EXPECT_FALSE(m_service->transcriptExists("p", 1));
    EXPECT_EQ(asked, 3);
    m_service->invalidateExistenceCache("never", 9); // harmless
}

// --- Cloud runs

TEST_F(TranscriptionServiceTest, QueuedTranscriptIsPolledOnScheduleThenStoredInSeconds)
{
    // 25 queued answers come first, then completion. The waits recorded are twenty of 5 s followed
    // by five of 15 s, with no wait after the completing check, so 26 checks in all.
    setPendingStatuses("queued", 25);
    runCloudJob("Interview", 1);

    std::vector<double> expected(20, 5.0);
    expected.insert(expected.end(), 5, 15.0);
    EXPECT_EQ(m_clock->sleeps(), expected);
    EXPECT_EQ(m_server.statusCheckCount(), 26);

    // Polling text runs from the generic start, through one "(status: queued)" line per queued
    // answer, to "Processing transcript..." before storing.
    const std::vector<QString> texts = descriptions();
    EXPECT_EQ(texts.front(), QStringLiteral("Transcribing audio..."));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("Transcribing audio (status: queued)...")), 25);
    EXPECT_EQ(texts.back(), QStringLiteral("Processing transcript..."));
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::completed("Interview", 1));
    ASSERT_EQ(statusUpdates().size(), 1u);

    // Cloud times arrive in milliseconds and are stored in seconds.
    const QList<TranscriptSegment> segments = m_store.segments[QStringLiteral("Interview_1")];
    ASSERT_EQ(segments.size(), 2);
    EXPECT_DOUBLE_EQ(segments[0].startTime, 0.25);
    EXPECT_DOUBLE_EQ(segments[1].endTime, 2.48);
    EXPECT_EQ(m_store.texts[QStringLiteral("Interview_1")], QStringLiteral("Hello there. How are you?"));

    ASSERT_EQ(queueUpdates().size(), 1u);
    EXPECT_TRUE(queueUpdates()[0].second.completed);
    EXPECT_FALSE(m_service->isTranscribing("Interview", 1));
    // The settings record for a job is named active_transcription_<project>_<track> and is removed
    // once the job ends.
    EXPECT_FALSE(m_settings.contains(QStringLiteral("active_transcription_Interview_1")));
}

TEST_F(TranscriptionServiceTest, StartedJobTimesOutAfterNineHundredSeconds)
{
    // 500 pending answers ensure the time limit, not the script, ends this job.
    setPendingStatuses("processing", 500);
    m_extracted = false;
    m_audioPath = writeAudio(5000);

    follow("p", 0);
    // startTranscription with m_extracted false goes through the extraction hook first and records
    // the job's start time.
    m_service->startTranscription(QStringLiteral("/videos/p.mov"), "p", 0);
    m_service->waitForIdle();

    // Polls 10 s apart; the poll at exactly 900 s still goes out, the one at 910 s does not.
    EXPECT_EQ(m_server.statusCheckCount(), 91);
    const std::vector<double> sleeps = m_clock->sleeps();
    EXPECT_TRUE(std::all_of(sleeps.begin(), sleeps.end(), [](double s) { return s == 10.0; }));
    const std::vector<Status> all = statuses();
    EXPECT_NE(std::find(all.begin(), all.end(), Status::extractingAudio(0.5)), all.end());
    ASSERT_EQ(terminals().size(), 1u);
    const QString timeout = QStringLiteral("Transcription timed out after 15 minutes. Please try again.");
    // A timeout ends with an error status carrying project and track, unlike the failed statuses
    // elsewhere. The queue gets the same text.
    EXPECT_EQ(terminals()[0], Status::error(timeout, "p", 0));
    ASSERT_EQ(queueUpdates().size(), 1u);
    EXPECT_EQ(queueUpdates()[0].second.errorText, timeout);
    EXPECT_FALSE(m_service->isTranscribing("p", 0));
    EXPECT_FALSE(m_settings.contains(QStringLiteral("active_transcription_p_0")));
}

// This path is started from already extracted audio and records no start time, so the 900 s limit
// does not apply. The 180-check cap ends the job instead.
TEST_F(TranscriptionServiceTest, JobWithoutStartDateStopsAtTheAttemptLimit)
{
    setPendingStatuses("processing", 500);
    runCloudJob("p", 0);
    EXPECT_EQ(m_server.statusCheckCount(), 180);
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0].kind(), Status::Kind::Error);
}

TEST_F(TranscriptionServiceTest, FailingStatusChecksAreRetriedEveryFiveSecondsUpToTheLimit)
{
    // Every status check fails with 503, while upload and submission still use the fake server's
    // normal answers.
    m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
        if (request.method == "GET")
            return FakeHttpResponse::text("upstream down", 503);
        return std::nullopt;
    });
    runCloudJob("p", 0);
    EXPECT_EQ(m_server.statusCheckCount(), 180);
    // A failed check waits 5 s rather than the usual 10 s and announces a retry: 180 checks with
    // 179 waits between them.
    EXPECT_EQ(m_clock->sleeps(), std::vector<double>(179, 5.0));
    const std::vector<QString> texts = descriptions();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QStringLiteral("Retrying status check...")), 179);
    ASSERT_EQ(terminals().size(), 1u);
    // The final failure carries the last HTTP status and its body text.
    EXPECT_EQ(terminals()[0], Status::failed("Error checking status: API Error: 503 - upstream down"));
}

TEST_F(TranscriptionServiceTest, PollReplyTable)
{
    struct Case {
        const char* name;
        QByteArray reply;
        Status expected;
        int checks;
    } cases[] = {
        {"service marked the transcript failed", R"({"id":"x","status":"error","error":"Audio too short"})",
         Status::failed("Audio too short"), 1},
        {"error without text", R"({"id":"x","status":"error"})", Status::failed("Unknown error during transcription"), 1},
        {"no status", R"({"id":"x"})", Status::failed("Invalid response: missing status"), 1},
        {"numeric status", R"({"id":"x","status":3})", Status::failed("Invalid response: missing status"), 1},
    };
    for (const Case& c : cases) {
        // A fresh service per row. The recorded vectors outlive it, so they are cleared to keep
        // terminals and queue counts per row.
        makeService();
        {
            std::lock_guard lock(m_mutex);
            m_statuses.clear();
            m_queueUpdates.clear();
        }
        const QByteArray reply = c.reply;
        m_server.setOverride([reply](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            if (request.method == "GET")
                return FakeHttpResponse::json(reply);
            return std::nullopt;
        });
        // The fake server's check count runs across rows, so each row measures its own difference.
        const int before = m_server.statusCheckCount();
        runCloudJob("p", 0);
        EXPECT_EQ(m_server.statusCheckCount() - before, c.checks) << c.name;
        ASSERT_EQ(terminals().size(), 1u) << c.name;
        EXPECT_EQ(terminals()[0], c.expected) << c.name << ": " << terminals()[0].toString().toStdString();
        ASSERT_EQ(queueUpdates().size(), 1u) << c.name;
        EXPECT_EQ(queueUpdates()[0].second.errorText, c.expected.errorText()) << c.name;
    }
}

TEST_F(TranscriptionServiceTest, UnknownStatusWordPollsAgainInFiveSeconds)
{
    FakeAssemblyAIServer::Script script;
    script.pendingStatuses << "Queued" << "processing";
    m_server.setScript(script);
    runCloudJob("p", 0);
    EXPECT_EQ(m_clock->sleeps(), (std::vector<double>{5.0, 10.0}));
    const std::vector<QString> texts = descriptions();
    EXPECT_NE(std::find(texts.begin(), texts.end(), QStringLiteral("Checking status...")), texts.end());
    EXPECT_EQ(terminals().back(), Status::completed("p", 0));
}

TEST_F(TranscriptionServiceTest, RefusalsBeforeUploadEndTheJobOnceAndAreNotLost)
{
    struct Case {
        const char* name;
        bool hasKey;
        qint64 size; // -1: no file
        QString expected;
        bool keyUnreadable = false;
    } cases[] = {
        {"no key", false, 5000,
         "AssemblyAI API key not configured\n\nEnter your AssemblyAI API key in the app preferences"},
        // A stored key the keyring did not give is not reported as missing.
        {"key unreadable", true, 5000, "The API key could not be read from the keyring.\n\nUnlock it and try again.", true},
        {"missing file", true, -1, ""},
        {"tiny file", true, 999,
         "No audio detected in the selected track\n\nTry selecting a different audio track from the audio track menu"},
    };
    for (const Case& c : cases) {
        makeService();
        m_hasKey = c.hasKey;
        m_keyUnreadable = c.keyUnreadable;
        // Each row writes a file named after its row, so a file from an earlier row cannot satisfy
        // a later one.
        const QString path = c.size < 0 ? m_dir.filePath("gone.m4a") : writeAudio(c.size, QStringLiteral("%1.m4a").arg(c.name));
        const QString expected = c.size < 0 ? QStringLiteral("Audio file not found: %1\n\nThe audio extraction may have "
                                                             "failed. Try reimporting the video")
                                                  .arg(path)
                                            : c.expected;
        // The returned publisher outlives the call; subscribing after waitForIdle replays the
        // job's last status only.
        const TranscriptionStatusPublisher job = m_service->transcribeExtractedAudio(path, "p", 0);
        m_service->waitForIdle();
        // Subscribing after the call still sees how the job ended.
        std::vector<Status> seen;
        job.subscribe([&](const Status& s) { seen.push_back(s); });
        ASSERT_EQ(seen.size(), 1u) << c.name;
        EXPECT_EQ(seen[0], Status::failed(expected)) << c.name;
        EXPECT_EQ(m_service->statusPublisher("p", 0).value(), Status::failed(expected)) << c.name;
        EXPECT_FALSE(m_service->isTranscribing("p", 0)) << c.name;
    }
    EXPECT_EQ(m_server.uploadCount(), 0);
}

TEST_F(TranscriptionServiceTest, UploadFailureFailsTheJobWithoutStoringAnId)
{
    // The upload answers 500 with a body of raw bytes, which the service reports as "No response
    // body" in the message below.
    m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
        if (request.path() == "/v2/upload")
            return FakeHttpResponse::text("\xff\xfe", 500);
        return std::nullopt;
    });
    runCloudJob("p", 0);
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::failed("Failed to upload audio: Upload error: 500 - No response body"));
    // No transcript id was obtained, so no settings record was written.
    EXPECT_FALSE(m_settings.contains(QStringLiteral("active_transcription_p_0")));
    // One queue outcome and one service-wide update: the job ended exactly once.
    EXPECT_EQ(queueUpdates().size(), 1u);
    EXPECT_EQ(statusUpdates().size(), 1u);
}

TEST_F(TranscriptionServiceTest, ExtractionFailureEndsTheJob)
{
    m_extracted = false;
    // A non-empty m_extractionError makes the extraction hook return it instead of a path. The
    // service prefixes it with "Audio extraction failed: ".
    m_extractionError = QStringLiteral("no audio stream");
    follow("p", 2);
    m_service->startTranscription("/videos/v.mov", "p", 2);
    m_service->waitForIdle();
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::failed("Audio extraction failed: no audio stream"));
    EXPECT_FALSE(m_service->isTranscribing("p", 2));
    EXPECT_EQ(queueUpdates().size(), 1u);
}

TEST_F(TranscriptionServiceTest, SecondStartOfARunningJobIsRefused)
{
    setPendingStatuses("processing", 1);
    // A 300 ms upload keeps the first job running while the second and third start calls are made.
    m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
        if (request.path() == "/v2/upload") {
            FakeHttpResponse r = FakeHttpResponse::json(R"({"upload_url":"https://cdn.example/u"})");
            r.delayMs = 300;
            return r;
        }
        return std::nullopt;
    });
    m_audioPath = writeAudio(5000);
    follow("p", 0);
    m_service->startTranscription("/videos/v.mov", "p", 0);
    EXPECT_TRUE(m_service->isTranscribing("p", 0));
    const auto second = m_service->startTranscription("/videos/v.mov", "p", 0);
    // Both entry points refuse a key that is already running with an in-progress status rather
    // than a failure. Only one upload and one ending follow.
    EXPECT_EQ(second.value(), Status::transcribing("Transcription already in progress"));
    const auto third = m_service->transcribeExtractedAudio(m_audioPath, "p", 0);
    EXPECT_EQ(third.value(), Status::transcribing("Transcription already in progress"));
    m_service->waitForIdle();
    EXPECT_EQ(m_server.uploadCount(), 1);
    EXPECT_EQ(terminals().size(), 1u);
}

TEST_F(TranscriptionServiceTest, CancellingStopsOnlyThatJob)
{
    m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
        if (request.method == "GET") {
            // Each status reply echoes the request path from its 15th character on as the id, so
            // both jobs get answers for their own transcript.
            FakeHttpResponse r = FakeHttpResponse::json(
                QByteArray(R"({"id":")") + request.path().mid(15) + R"(","status":"processing"})");
            r.delayMs = 150;
            return r;
        }
        return std::nullopt;
    });
    m_audioPath = writeAudio(5000);
    follow("p", 0);
    m_service->transcribeExtractedAudio(m_audioPath, "p", 0);
    m_service->transcribeExtractedAudio(writeAudio(5000, "other.m4a"), "q", 0);
    // Wait until the first job is polling.
    for (int i = 0; i < 400 && !m_settings.contains(QStringLiteral("active_transcription_p_0")); ++i)
        QThread::msleep(5);
    ASSERT_TRUE(m_settings.contains(QStringLiteral("active_transcription_p_0")));

    // Cancelling returns true for a running job and, before returning, clears both its running
    // flag and its settings record.
    EXPECT_TRUE(m_service->cancelTranscription("p", 0));
    EXPECT_FALSE(m_service->isTranscribing("p", 0));
    EXPECT_TRUE(m_service->isTranscribing("q", 0));
    EXPECT_FALSE(m_settings.contains(QStringLiteral("active_transcription_p_0")));
    const size_t seenAtCancel = statuses().size();
    // A second cancel finds nothing and returns false.
    EXPECT_FALSE(m_service->cancelTranscription("p", 0)); // nothing left to cancel

    EXPECT_TRUE(m_service->cancelTranscription("q", 0));
    m_service->waitForIdle();
    // Only p is followed, and nothing reached its stream after the cancel. The single terminal is
    // the cancellation, and both jobs reported a queue outcome, p first.
    EXPECT_EQ(statuses().size(), seenAtCancel) << "a cancelled job reports nothing more";
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::failed("Transcription canceled by user"));
    const auto updates = queueUpdates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].second.errorText, QStringLiteral("Transcription canceled by user"));
}

// --- Resume and completed transcripts

TEST_F(TranscriptionServiceTest, ResumedJobPollsToCompletionWithoutTouchingTheQueue)
{
    const QString id = QStringLiteral("resumed-transcript-1");
    m_server.registerTranscript(id);
    m_server.registerTranscript(QStringLiteral("older-transcript"));
    setPendingStatuses("processing", 1);
    // A record with an older id is already stored for the key. It gets one status request, while
    // the resumed id is polled twice: once processing, once completed.
    m_settings.setValue(QStringLiteral("active_transcription_p_0"), QStringLiteral("older-transcript"));

    follow("p", 0);
    m_service->resumePolling(id, "p", 0);
    EXPECT_TRUE(m_service->isTranscribing("p", 0));
    m_service->waitForIdle();

    EXPECT_EQ(terminals().back(), Status::completed("p", 0));
    // Resumed jobs report no queue outcome.
    EXPECT_TRUE(queueUpdates().empty());
    EXPECT_FALSE(m_service->isTranscribing("p", 0));
    EXPECT_FALSE(m_settings.contains(QStringLiteral("active_transcription_p_0")));
    // The older id got one look, the resumed one was polled twice.
    int older = 0;
    for (const FakeHttpRequest& r : m_server.requests())
        older += r.path().endsWith("older-transcript") ? 1 : 0;
    EXPECT_EQ(older, 1);
}

TEST_F(TranscriptionServiceTest, MalformedResumeIdFailsAtOnceWithoutARequest)
{
    follow("p", 0);
    // An id with path characters is refused before any request goes to the server.
    m_service->resumePolling(QStringLiteral("../../v2/upload"), "p", 0);
    m_service->waitForIdle();
    EXPECT_EQ(m_server.requests().size(), 0);
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::failed("Invalid transcript ID"));
    EXPECT_FALSE(m_service->isTranscribing("p", 0));
}

TEST_F(TranscriptionServiceTest, CompletedTranscriptEndsOnceWithItsRealOutcome)
{
    const QString id = QStringLiteral("done-transcript");
    m_server.registerTranscript(id);
    int mainSaves = 0;
    TranscriptionService::WorkflowHooks workflow;
    // Returning false makes the service fall back to saving the text alone through the store, and
    // that still counts as completed without an earlier failure.
    workflow.saveAndProcessFullTranscript = [&](const QString&, int, const QJsonObject&) {
        ++mainSaves;
        return false;
    };
    workflow.hasValidTranscript = m_store.hooks().hasTranscript;
    m_service->setWorkflowHooks(workflow);

    follow("p", 0);
    m_service->processCompletedTranscription(id, "p", 0);
    m_service->waitForIdle();
    // The text-only fallback stored it: one ending, completed, with no failure before it.
    ASSERT_EQ(terminals().size(), 1u);
    EXPECT_EQ(terminals()[0], Status::completed("p", 0));
    EXPECT_EQ(m_store.texts[QStringLiteral("p_0")], QStringLiteral("Hello there. How are you?"));
    EXPECT_EQ(statusUpdates().size(), 1u);

    // Delivered again within 30 s while a transcript is stored: nothing is saved again.
    m_clock->advance(10);
    // Ten seconds later, within 30 s and with a transcript stored, a second delivery of the same
    // id saves nothing and still ends completed.
    m_service->processCompletedTranscription(id, "p", 0);
    m_service->waitForIdle();
    EXPECT_EQ(mainSaves, 1);
    EXPECT_EQ(terminals().back(), Status::completed("p", 0));

    // Fetch failure.
    m_service->processCompletedTranscription(QStringLiteral("unknown-id"), "p", 0);
    m_service->waitForIdle();
    EXPECT_EQ(terminals().back(),
              Status::failed(R"(Failed to get transcript data: API Error: 404 - {"error":"Transcript not found"})"));
}

// --- On-device results

TEST_F(TranscriptionServiceTest, SavingAnOnDeviceResult)
{
    TranscriptionTypes::Transcript transcript;
    transcript.projectID = "p";
    transcript.audioTrack = 0;
    transcript.text = "new text";
    transcript.segments = {TranscriptSegment{"new text", 1.0, 2.0, 7}};

    // Caches a "no" so the check after saving shows that saving invalidates it.
    EXPECT_FALSE(m_service->transcriptExists("p", 0)); // cached "no"
    m_service->saveTranscript(transcript);
    EXPECT_EQ(m_service->statusPublisher("p", 0).value(), Status::completed("p", 0));
    // The stored segment has no paragraphId after an on-device save.
    EXPECT_FALSE(m_store.segments[QStringLiteral("p_0")][0].paragraphId.has_value());
    EXPECT_TRUE(m_service->transcriptExists("p", 0)) << "saving invalidates the cached answer";

    // A failed segment save leaves the stored transcript as it was.
    m_store.failSegments = true;
    transcript.text = "newer text";
    // The segment save fails, so the text save's result is not kept either and the store still
    // holds "new text". The second terminal status brings the update count to two.
    m_service->saveTranscript(transcript);
    EXPECT_EQ(m_service->statusPublisher("p", 0).value(),
              Status::failed("Failed to save transcript: Failed to save transcript or segments to database"));
    EXPECT_EQ(m_store.texts[QStringLiteral("p_0")], QStringLiteral("new text"));
    EXPECT_EQ(statusUpdates().size(), 2u);
}

TEST_F(TranscriptionServiceTest, ReportErrorFailsTheJob)
{
    // reportError ends the key with the error's user message as a failed status, and the key is
    // not left running.
    const auto publisher = m_service->reportError(TranscriptionError::silentAudio(), "p", 2);
    const Status expected = Status::failed(
        "The selected audio track appears to be silent\n\nSelect a different audio track that contains speech");
    EXPECT_EQ(publisher.value(), expected);
    EXPECT_EQ(m_service->statusPublisher("p", 2).value(), expected);
    EXPECT_FALSE(m_service->isTranscribing("p", 2));
    EXPECT_EQ(TranscriptionError::fileNotFound("/tmp/a.m4a").userMessage(), QStringLiteral("Audio file not found: /tmp/a.m4a"));
}

// --- Clean-up

TEST_F(TranscriptionServiceTest, StuckJobCleanUpKeepsJobsRunningHere)
{
    // Without a project existence check, each of the keys set here is checked. "my_video_3",
    // "kept_0" and "a__b_2" parse as project plus track and go. "p" has no track and "p_x" has a
    // non-numeric one, so both stay. "d_1" holds a date rather than a string and stays. "live_0"
    // stays because this process is polling it.
    m_settings.setValue("active_transcription_my_video_3", QStringLiteral("id1"));
    m_settings.setValue("active_transcription_p", QStringLiteral("id2"));
    m_settings.setValue("active_transcription_p_x", QStringLiteral("id3"));
    m_settings.setValue("active_transcription_a__b_2", QStringLiteral("id4"));
    m_settings.setValue("active_transcription_d_1", QDateTime::currentDateTimeUtc());
    m_settings.setValue("active_transcription_live_0", QStringLiteral("live-id"));
    m_settings.setValue("active_transcription_kept_0", QStringLiteral("kept-id"));

    // A job of this process is polling "live", track 0.
    answerStatusChecksWithSlowProcessing();
    m_service->resumePolling("live-id", "live", 0);

    m_service->cleanUpStuckJobs();
    EXPECT_FALSE(m_settings.contains("active_transcription_my_video_3"));
    EXPECT_FALSE(m_settings.contains("active_transcription_kept_0")) << "no project check: nothing counts as resumable";
    EXPECT_TRUE(m_settings.contains("active_transcription_p"));
    EXPECT_TRUE(m_settings.contains("active_transcription_p_x"));
    EXPECT_FALSE(m_settings.contains("active_transcription_a__b_2"));
    EXPECT_TRUE(m_settings.contains("active_transcription_d_1"));
    EXPECT_TRUE(m_settings.contains("active_transcription_live_0"));
    EXPECT_TRUE(m_service->isTranscribing("live", 0));
    // Cancels the live job so waitForIdle returns before teardown.
    EXPECT_TRUE(m_service->cancelTranscription("live", 0));
    m_service->waitForIdle();
}

// A record whose transcript the service already holds, for a project that is still there, is the
// result of a job stopped by a quit: the clean-up keeps it for the project's view to pick up.
// Every other record goes.
TEST_F(TranscriptionServiceTest, StuckJobCleanUpKeepsTranscriptsOfProjectsStillThere)
{
    const QStringList present{QStringLiteral("Talk"), QStringLiteral("my_video")};
    // Only Talk and my_video exist as projects.
    m_service->setProjectExistenceCheck([present](const QString& id) { return present.contains(id); });
    struct Case {
        const char* key;
        QVariant value;
        bool kept;
    };
    // Records are kept only for an existing project with a non-empty id without spaces. An id with
    // digits, a hyphen and an underscore is accepted, while "abc 123" and the empty id are
    // removed.
    const Case cases[] = {
        {"active_transcription_Talk_0", QStringLiteral("abc123"), true},
        {"active_transcription_my_video_3", QStringLiteral("5d1f-22_x"), true},
        {"active_transcription_Gone_0", QStringLiteral("abc123"), false},
        {"active_transcription_Talk_1", QStringLiteral("abc 123"), false},
        {"active_transcription_Talk_2", QStringLiteral(""), false},
    };
    for (const Case& c : cases)
        m_settings.setValue(QString::fromLatin1(c.key), c.value);
    m_service->cleanUpStuckJobs();
    for (const Case& c : cases)
        EXPECT_EQ(m_settings.contains(QString::fromLatin1(c.key)), c.kept) << c.key;
    // Keeping a record does not resume its job.
    EXPECT_FALSE(m_service->isTranscribing("Talk", 0)) << "kept, not started";
}

TEST_F(TranscriptionServiceTest, CleanupOfAJobThatNeverRan)
{
    // Cleaning up a key twice with no job behind it is harmless, and so is asking the queue for
    // more work when nothing is queued.
    m_service->cleanupResources("never", 0);
    m_service->cleanupResources("never", 0);
    EXPECT_FALSE(m_service->isTranscribing("never", 0));
    m_service->processNextInQueue();
    EXPECT_FALSE(m_service->cancelTranscription("never", 0));
}

// --- Wiring to the real extraction and to project folders

TEST_F(TranscriptionServiceTest, CloudJobExtractsThroughTheExtractionServiceAndFindsItsFileAgain)
{
    const QString projects = m_dir.filePath(QStringLiteral("projects"));
    // The real extraction service finds each project's folder under the temporary projects
    // directory, and extractionHooks adapts it to the service's audio hooks.
    AudioExtractionService extraction([projects](const QString& id) { return QDir(projects).filePath(id); });
    m_service->setAudioHooks(TranscriptionService::extractionHooks(extraction));
    const QString video = m_dir.filePath(QStringLiteral("single.mp4"));
    // A 1.5 s black video with a single 440 Hz tone track.
    ASSERT_TRUE(zelvora::testing::makeVideo(video, {{QStringLiteral("sine=frequency=440"), 1.5}}, QStringLiteral("aac"), 1.5));

    // A single-track video asked for as track 1, of an existing project.
    ASSERT_TRUE(QDir().mkpath(QDir(projects).filePath(QStringLiteral("Interview"))));
    follow("Interview", 1);
    // Track 1 is requested although the video has one audio track; the job still completes and
    // writes its file under the name for track 1.
    m_service->startTranscription(video, "Interview", 1);
    m_service->waitForIdle();
    ASSERT_FALSE(terminals().empty());
    EXPECT_EQ(terminals().back(), Status::completed("Interview", 1)) << terminals().back().toString().toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(projects).filePath(QStringLiteral("Interview/extracted_audio_track1.m4a"))));
    EXPECT_EQ(m_server.uploadCount(), 1);

    // The next job of that track uploads the file written before instead of extracting again.
    m_log.clear();
    m_service->startTranscription(video, "Interview", 1);
    m_service->waitForIdle();
    EXPECT_EQ(m_server.uploadCount(), 2);
    EXPECT_TRUE(m_log.hasLine(QStringLiteral("🔴 [TRANSCRIPTION] Audio already extracted for track 1, proceeding to transcription")))
        << m_log.lines().join('\n').toStdString();
}

TEST_F(TranscriptionServiceTest, ProjectVideoComesFromTheProjectMetadata)
{
    const QString projects = m_dir.filePath(QStringLiteral("projects"));
    const QString moved = writeAudio(10, QStringLiteral("moved.mov"));
    // Writes a project's metadata.json, creating its folder first.
    auto writeMetadata = [&](const QString& id, const QJsonObject& object) {
        QDir().mkpath(QDir(projects).filePath(id));
        QFile file(QDir(projects).filePath(id + QStringLiteral("/metadata.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
    };
    writeMetadata(QStringLiteral("Plain"), {{"videoPath", "/videos/plain.mov"}, {"createdAt", 1.0}});
    writeMetadata(QStringLiteral("Marked"), {{"videoPath", "/videos/old.mov"}, {"bookmarkData", "bW92ZWQ="}, {"createdAt", 1.0}});
    writeMetadata(QStringLiteral("Lost"), {{"videoPath", "/videos/lost.mov"}, {"bookmarkData", "Z29uZQ=="}, {"createdAt", 1.0}});
    writeMetadata(QStringLiteral("NoVideo"), {{"createdAt", 1.0}});
    QDir().mkpath(QDir(projects).filePath(QStringLiteral("Broken")));
    QFile broken(QDir(projects).filePath(QStringLiteral("Broken/metadata.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{ not json");
    broken.close();

    // The resolver maps Marked's bookmark to a file that exists and every other bookmark to a path
    // that was never written.
    const ProjectVideoLookup lookup([projects](const QString& id) { return QDir(projects).filePath(id); },
                                    [&](const QString& bookmark) -> std::optional<QString> {
                                        if (bookmark == QLatin1String("bW92ZWQ="))
                                            return moved;
                                        return m_dir.filePath(QStringLiteral("gone.mov"));
                                    });
    EXPECT_EQ(lookup(QStringLiteral("Plain")), std::optional<QString>(QStringLiteral("/videos/plain.mov")));
    // A bookmark that resolves to an existing file wins over videoPath. Lost's bookmark resolves
    // to nothing present, so its videoPath is used.
    EXPECT_EQ(lookup(QStringLiteral("Marked")), std::optional<QString>(moved)) << "a reachable bookmark wins";
    EXPECT_EQ(lookup(QStringLiteral("Lost")), std::optional<QString>(QStringLiteral("/videos/lost.mov")));
    // No videoPath, unparseable JSON, an absent project, an id that climbs out of the projects
    // folder and an empty id all give nullopt.
    EXPECT_EQ(lookup(QStringLiteral("NoVideo")), std::nullopt);
    EXPECT_EQ(lookup(QStringLiteral("Broken")), std::nullopt);
    EXPECT_EQ(lookup(QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(lookup(QStringLiteral("../Plain")), std::nullopt);
    EXPECT_EQ(lookup(QStringLiteral("")), std::nullopt);
}

// --- Silence before a paid upload

TEST_F(TranscriptionServiceTest, SilentTrackIsRefusedBeforeUploadWhileQuietOpeningsAreUploaded)
{
    const QString projects = m_dir.filePath(QStringLiteral("projects"));
    AudioExtractionService extraction([projects](const QString& id) { return QDir(projects).filePath(id); });
    m_service->setAudioHooks(TranscriptionService::extractionHooks(extraction));
    const Status refused = Status::failed(
        "The selected audio track appears to be silent\n\nSelect a different audio track that contains speech");

    struct Case {
        const char* project;
        const char* source;
        double seconds;
        // uploaded says whether the track should reach the server. A track that is silent
        // throughout is refused, while tones starting after 20 s of 30, or after 110 s of 120, are
        // uploaded.
        bool uploaded;
    } cases[] = {
        {"Silent", "anullsrc", 30.0, false},
        {"QuietOpening", "aevalsrc=if(gt(t\\,20)\\,0.5*sin(2*PI*440*t)\\,0)", 30.0, true},
        {"ToneAtTheEnd", "aevalsrc=if(gt(t\\,110)\\,0.5*sin(2*PI*440*t)\\,0)", 120.0, true},
    };
    for (const Case& c : cases) {
        const QString project = QString::fromLatin1(c.project);
        ASSERT_TRUE(QDir().mkpath(QDir(projects).filePath(project)));
        const QString video = m_dir.filePath(project + QStringLiteral(".mp4"));
        ASSERT_TRUE(makeVideo(video, {{QString::fromLatin1(c.source), c.seconds}}, QStringLiteral("aac"), c.seconds));
        const int uploadsBefore = m_server.uploadCount();
        std::vector<Status> seen;
        const TranscriptionStatusPublisher job = m_service->startTranscription(video, project, 0);
        m_service->waitForIdle();
        // Subscribing after the job ends replays its single last status.
        job.subscribe([&](const Status& s) { seen.push_back(s); });

        ASSERT_EQ(seen.size(), 1u) << c.project;
        const QString audio = QDir(projects).filePath(project + QStringLiteral("/extracted_audio_track0.m4a"));
        if (c.uploaded) {
            EXPECT_EQ(seen[0], Status::completed(project, 0)) << c.project << ": " << seen[0].toString().toStdString();
            EXPECT_EQ(m_server.uploadCount(), uploadsBefore + 1) << c.project;
            EXPECT_FALSE(QFileInfo::exists(AudioExtractionService::silenceFlagPath(audio))) << c.project;
        } else {
            EXPECT_EQ(seen[0], refused) << c.project << ": " << seen[0].toString().toStdString();
            // A refused track leaves a flag file beside its extracted audio; uploaded tracks have
            // none.
            EXPECT_TRUE(QFileInfo::exists(AudioExtractionService::silenceFlagPath(audio))) << c.project;
            EXPECT_EQ(m_server.uploadCount(), uploadsBefore) << c.project;
        }
    }
    EXPECT_EQ(m_server.uploadCount(), 2) << "the server saw an upload of the silent track";

    // A flag that no longer holds (left by an earlier extraction) does not stop a track with content.
    const QString tone = m_dir.filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=440"), QStringLiteral("-c:a"), QStringLiteral("aac"), tone}));
    QFile stale(AudioExtractionService::silenceFlagPath(tone));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("potentially silent");
    stale.close();
    follow("Stale", 0);
    // The flag says silent but the audio is not. The job uploads (the third upload) and removes
    // the flag.
    m_service->transcribeExtractedAudio(tone, "Stale", 0);
    m_service->waitForIdle();
    ASSERT_FALSE(terminals().empty());
    EXPECT_EQ(terminals().back(), Status::completed("Stale", 0)) << terminals().back().toString().toStdString();
    EXPECT_EQ(m_server.uploadCount(), 3);
    EXPECT_FALSE(QFileInfo::exists(stale.fileName()));
}

// --- How a job's streams end

namespace {

// What a stream delivered and whether it ended, in the order things happened.
struct StreamRecord {
    // Callbacks arrive on worker threads, so each field is read and written under this lock.
    std::mutex mutex;
    std::vector<Status> values;
    bool finished = false;
    bool valueAfterFinish = false;

    void attach(const TranscriptionStatusPublisher& publisher)
    {
        publisher.subscribe(
            [this](const Status& s) {
                std::lock_guard lock(mutex);
                // Set if any value arrives after the completion callback has run.
                valueAfterFinish = valueAfterFinish || finished;
                values.push_back(s);
            },
            [this] {
                std::lock_guard lock(mutex);
                finished = true;
            });
    }
};

} // namespace

TEST_F(TranscriptionServiceTest, JobStreamsEndAfterTheirTerminalStatus)
{
    const QString timeout = QStringLiteral("Transcription timed out after 15 minutes. Please try again.");
    struct Case {
        const char* name;
        std::function<TranscriptionStatusPublisher()> run;
        Status expected;
    } cases[] = {
        {"completed", [&] { return m_service->transcribeExtractedAudio(m_audioPath, "p", 0); }, Status::completed("p", 0)},
        {"refused without a key",
         [&] {
             m_hasKey = false;
             return m_service->startTranscription("/videos/v.mov", "p", 0);
         },
         TranscriptionError::apiKeyMissing().failedStatus()},
        {"refused with a keyring that did not give the key",
         [&] {
             m_keyUnreadable = true;
             return m_service->startTranscription("/videos/v.mov", "p", 0);
         },
         TranscriptionError::apiKeyUnreadable().failedStatus()},
        {"extraction failed",
         [&] {
             m_extracted = false;
             m_extractionError = QStringLiteral("broken");
             return m_service->startTranscription("/videos/v.mov", "p", 0);
         },
         Status::failed("Audio extraction failed: broken")},
        {"timed out",
         [&] {
             setPendingStatuses("processing", 500);
             return m_service->transcribeExtractedAudio(m_audioPath, "p", 0);
         },
         Status::error(timeout, "p", 0)},
        {"cancelled",
         [&] {
             answerStatusChecksWithSlowProcessing();
             const auto job = m_service->transcribeExtractedAudio(m_audioPath, "p", 0);
             m_service->cancelTranscription("p", 0);
             return job;
         },
         Status::failed("Transcription canceled by user")},
        {"reported error", [&] { return m_service->reportError(TranscriptionError::silentAudio(), "p", 0); },
         TranscriptionError::silentAudio().failedStatus()},
    };
    // Each row rebuilds the service and resets every input, since earlier rows may have changed
    // the key, extraction or server script.
    for (const Case& c : cases) {
        makeService();
        m_hasKey = true;
        m_keyUnreadable = false;
        m_extracted = true;
        m_extractionError.clear();
        // An empty override and an empty script put the fake server back to its default answers.
        m_server.setOverride({});
        m_server.setScript({});
        m_audioPath = writeAudio(5000);

        StreamRecord live;
        const TranscriptionStatusPublisher job = c.run();
        live.attach(job);
        // After the job, its own stream must have ended with the expected terminal status and
        // delivered nothing after ending.
        m_service->waitForIdle();
        {
            std::lock_guard lock(live.mutex);
            EXPECT_TRUE(live.finished) << c.name;
            EXPECT_FALSE(live.valueAfterFinish) << c.name;
            ASSERT_FALSE(live.values.empty()) << c.name;
            EXPECT_EQ(live.values.back(), c.expected) << c.name << ": " << live.values.back().toString().toStdString();
        }
        EXPECT_TRUE(job.isFinished()) << c.name;

        // A subscriber that comes after the end gets the last status and the end at once.
        StreamRecord late;
        // Attaching after the end replays just the last status and finishes at once.
        late.attach(job);
        EXPECT_TRUE(late.finished) << c.name;
        EXPECT_EQ(late.values, std::vector<Status>{c.expected}) << c.name;
    }

    // A request refused because the job already runs ends at once too.
    makeService();
    answerStatusChecksWithSlowProcessing();
    m_service->transcribeExtractedAudio(m_audioPath, "p", 1);
    StreamRecord refused;
    // The refused second request ends its stream immediately with the in-progress status.
    refused.attach(m_service->transcribeExtractedAudio(m_audioPath, "p", 1));
    EXPECT_TRUE(refused.finished);
    EXPECT_EQ(refused.values, std::vector<Status>{Status::transcribing("Transcription already in progress")});
    m_service->cancelTranscription("p", 1);
    m_service->waitForIdle();

    // An error reported for a running job ends that job's stream there and then, not only once
    // its worker notices.
    StreamRecord reported;
    reported.attach(m_service->transcribeExtractedAudio(m_audioPath, "p", 3));
    // reportError ends the running job's stream before returning. The later check shows the
    // worker's own end does not reach that stream afterwards.
    m_service->reportError(TranscriptionError::silentAudio(), "p", 3);
    {
        std::lock_guard lock(reported.mutex);
        EXPECT_TRUE(reported.finished);
        ASSERT_FALSE(reported.values.empty());
        EXPECT_EQ(reported.values.back(), TranscriptionError::silentAudio().failedStatus());
    }
    m_service->waitForIdle();
    EXPECT_FALSE(reported.valueAfterFinish);

    // A job replaced by a newer one of its key (after a reset forgot it was running) ends too.
    StreamRecord replaced;
    replaced.attach(m_service->transcribeExtractedAudio(m_audioPath, "p", 2));
    // The reset forgets that "p", 2 is running, so the next request starts a second job for the
    // key, and the first job's stream ends too.
    m_service->resetState();
    const TranscriptionStatusPublisher newer = m_service->transcribeExtractedAudio(m_audioPath, "p", 2);
    m_service->cancelTranscription("p", 2);
    m_service->waitForIdle();
    EXPECT_TRUE(replaced.finished);
    EXPECT_TRUE(newer.isFinished());

    // The registry's stream of a key outlives its jobs.
    EXPECT_FALSE(m_service->statusPublisher("p", 0).isFinished());
}

TEST_F(TranscriptionServiceTest, NewJobDoesNotStartFromTheLastJobsEnd)
{
    struct Case {
        const char* name;
        std::function<void()> start;
    } cases[] = {
        {"start", [&] { m_service->startTranscription("/videos/v.mov", "p", 0); }},
        {"extracted file", [&] { m_service->transcribeExtractedAudio(m_audioPath, "p", 0); }},
        {"resume", [&] { m_service->resumePolling("live-id", "p", 0); }},
        {"completed transcript", [&] { m_service->processCompletedTranscription("live-id", "p", 0); }},
    };
    for (const Case& c : cases) {
        makeService();
        answerStatusChecksWithSlowProcessing();
        m_audioPath = writeAudio(5000);
        // Leaves a terminal status on the key, as if an earlier job had ended.
        m_service->reportError(TranscriptionError::silentAudio(), "p", 0); // the earlier job's end
        // value() returns the status as a pointer-like optional, hence ->.
        ASSERT_TRUE(m_service->statusPublisher("p", 0).value()->isTerminal());

        c.start();
        // Whoever follows the key from now on sees the new job, not the old ending.
        std::vector<Status> seen;
        std::mutex mutex;
        // Subscribed after the new job started. The replayed first status must not be the earlier
        // ending, and the cancel gives exactly one terminal.
        m_service->statusPublisher("p", 0).subscribe([&](const Status& s) {
            std::lock_guard lock(mutex);
            seen.push_back(s);
        });
        {
            std::lock_guard lock(mutex);
            ASSERT_FALSE(seen.empty()) << c.name;
            EXPECT_FALSE(seen.front().isTerminal()) << c.name << ": " << seen.front().toString().toStdString();
        }
        m_service->cancelTranscription("p", 0);
        m_service->waitForIdle();
        std::lock_guard lock(mutex);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const Status& s) { return s.isTerminal(); }), 1) << c.name;
    }
}

// --- Cancelling

TEST_F(TranscriptionServiceTest, CancelledJobMakesNoMoreStatusChecks)
{
    answerStatusChecksWithSlowProcessing();
    m_service->resumePolling("live-id", "p", 0);
    // Waits up to 2 s for at least two status checks, so the job is in its polling loop.
    for (int i = 0; i < 400 && m_server.statusCheckCount() < 2; ++i)
        QThread::msleep(5);
    ASSERT_GE(m_server.statusCheckCount(), 2);

    ASSERT_TRUE(m_service->cancelTranscription("p", 0));
    const int atCancel = m_server.statusCheckCount();
    // Time goes on well past several poll delays; a check already on its way may still land.
    for (int i = 0; i < 10; ++i) {
        m_clock->advance(30);
        QThread::msleep(40);
    }
    m_service->waitForIdle();
    // At most one check that was already on its way may land after the cancel.
    EXPECT_LE(m_server.statusCheckCount(), atCancel + 1);
}

TEST_F(TranscriptionServiceTest, CancelRacingTheJobsOwnEndEndsItOnce)
{
    // The job's own ending comes first: a cancel that arrives while it is being handed out finds
    // nothing left to cancel.
    {
        m_audioPath = writeAudio(5000);
        // A slower upload leaves time to subscribe to the job's own stream before it ends.
        m_server.setOverride([](const FakeHttpRequest& request) -> std::optional<FakeHttpResponse> {
            // A 100 ms upload gives time to subscribe to the job's own stream before the job ends.
            if (request.path() == "/v2/upload") {
                FakeHttpResponse r = FakeHttpResponse::json(R"({"upload_url":"https://cdn.example/u"})");
                r.delayMs = 100;
                return r;
            }
            return std::nullopt;
        });
        std::mutex mutex;
        std::condition_variable changed;
        bool inside = false;
        bool cancelled = false;
        follow("p", 0);
        const auto job = m_service->transcribeExtractedAudio(m_audioPath, "p", 0);
        job.subscribe([&](const Status& s) {
            // Blocks only in the Completed delivery made on a worker thread. It holds the job's
            // ending half published until the cancel has been tried.
            if (s.kind() != Status::Kind::Completed || QThread::currentThread() == QCoreApplication::instance()->thread())
                return;
            std::unique_lock lock(mutex);
            inside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return cancelled; }); // the job's end is half published
        });
        {
            std::unique_lock lock(mutex);
            // Waits up to 10 s for the worker to be inside that delivery.
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return inside; }));
        }
        // The job's ending already owns the key, so the cancel finds nothing and returns false.
        // Only the completion is then recorded, once.
        EXPECT_FALSE(m_service->cancelTranscription("p", 0));
        {
            std::lock_guard lock(mutex);
            cancelled = true;
            changed.notify_all();
        }
        m_service->waitForIdle();
        EXPECT_EQ(terminals(), std::vector<Status>{Status::completed("p", 0)});
        EXPECT_EQ(statusUpdates().size(), 1u);
        ASSERT_EQ(queueUpdates().size(), 1u);
        EXPECT_TRUE(queueUpdates()[0].second.completed);
    }

    // The cancel comes first, while the worker is storing the transcript: the worker's ending
    // afterwards is dropped.
    makeService();
    {
        // The rebuilt service reports into the same vectors, so they are cleared before the second
        // race.
        std::lock_guard lock(m_mutex);
        m_statuses.clear();
        m_queueUpdates.clear();
        m_statusUpdates.clear();
    }
    m_server.registerTranscript(QStringLiteral("done-id"));
    std::mutex mutex;
    std::condition_variable changed;
    bool storing = false;
    bool cancelled = false;
    TranscriptionService::WorkflowHooks workflow;
    // Holds the worker inside the store step until the cancel has been made, then reports success.
    workflow.saveAndProcessFullTranscript = [&](const QString&, int, const QJsonObject&) {
        std::unique_lock lock(mutex);
        storing = true;
        changed.notify_all();
        changed.wait(lock, [&] { return cancelled; });
        return true;
    };
    workflow.hasValidTranscript = [](const QString&, int) { return true; };
    m_service->setWorkflowHooks(workflow);
    follow("p", 0);
    m_service->processCompletedTranscription(QStringLiteral("done-id"), "p", 0);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return storing; }));
    }
    // Cancelling during the store wins. The worker's completion afterwards is dropped, leaving a
    // single cancelled ending everywhere, including the key's current value.
    EXPECT_TRUE(m_service->cancelTranscription("p", 0));
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        changed.notify_all();
    }
    m_service->waitForIdle();
    EXPECT_EQ(terminals(), std::vector<Status>{Status::failed("Transcription canceled by user")});
    EXPECT_EQ(statusUpdates().size(), 1u);
    EXPECT_EQ(queueUpdates().size(), 1u);
    EXPECT_EQ(m_service->statusPublisher("p", 0).value(), Status::failed("Transcription canceled by user"));
}

TEST_F(TranscriptionServiceTest, TheKeyIsCheckedOnTheJobsWorker)
{
    const Status missing = TranscriptionError::apiKeyMissing().failedStatus();
    // Covers both entry points with and without a key. In every combination the key lookup must
    // run on the job's worker, never on the calling thread.
    for (const bool hasKey : {false, true}) {
        for (const bool extracted : {false, true}) {
            makeService();
            m_hasKey = hasKey;
            m_audioPath = writeAudio(5000);
            const TranscriptionStatusPublisher job = extracted ? m_service->transcribeExtractedAudio(m_audioPath, "p", 0)
                                                               : m_service->startTranscription("/videos/v.mov", "p", 0);
            m_service->waitForIdle();
            std::vector<Status> seen;
            job.subscribe([&](const Status& s) { seen.push_back(s); });
            ASSERT_FALSE(seen.empty());
            if (hasKey)
                EXPECT_EQ(seen.back(), Status::completed("p", 0)) << seen.back().toString().toStdString();
            else
                EXPECT_EQ(seen.back(), missing) << seen.back().toString().toStdString();
        }
    }
    // m_keyChecksOnCaller counts lookups made on the test thread. Zero means each of the four jobs
    // read its key on its worker.
    EXPECT_EQ(m_keyChecksOnCaller, 0);
}
