/*
 * Runs QueueService end to end over the real TranscriptionService, reached through
 * TranscriptionEngineAdapter, with a fake AssemblyAI server on loopback. Outcomes flow back to the
 * queue through a hook that the service calls with project id, track and outcome, and the queue
 * then sets the matching job's status by project and track. Transcript saves go to counting
 * lambdas, and hasTranscript answers from that count. Tests pump the scheduler with
 * ManualJobScheduler::deliverPosted and wait on the service until a job's status is terminal.
 * Teardown clears the hook and drains the service before the queue and service are destroyed.
 */
#include "ManualJobScheduler.h"

#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/QueueService.h"
#include "queue/TranscriptionEngineAdapter.h"
#include "support/FakeAssemblyAIServer.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"
#include "transcription/MediaFixtures.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/TranscriptionService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The fake server and both key lookups share this value, so the client's requests carry the key
// the server expects.
const QString kKey = QStringLiteral("queue-test-key");

// The queue on the real transcription service, talking to a fake cloud service on loopback, with
// the track's extracted audio already in the project folder.
class QueueWithEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        QDir(m_root.path()).mkpath(QStringLiteral("P"));
        // The cloud path reads this file, so track 0 of project P needs no extraction.
        QFile audio(m_root.filePath(QStringLiteral("P/extracted_audio_track0.m4a")));
        ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
        audio.resize(5000);
        audio.close();

        // Maps a project id to its folder under the temporary root. Extraction and the adapter
        // both use it.
        auto folder = [this](const QString& id) { return m_root.filePath(id); };
        m_extraction = std::make_unique<AudioExtractionService>(folder);

        TranscriptionService::Dependencies deps;
        deps.clock = m_clock;
        deps.settings = &m_settings;
        // Each call makes a fresh client aimed at the fake server's base URL.
        deps.makeClient = [this] {
            AssemblyAIKeyAccess access;
            access.loadKey = []() -> std::optional<QString> { return kKey; };
            return std::make_unique<AssemblyAIService>(m_server.baseUrl(), access);
        };
        deps.cloudKey = [] { return APIKeyLookup(QString(kKey)); };
        // The mutex guards m_saves because the service may save from another thread. hasTranscript
        // turns true after the first save.
        deps.store.saveTranscriptSegments = [this](const QString&, int, const QList<TranscriptSegment>&) {
            std::lock_guard lock(m_mutex);
            ++m_saves;
            return true;
        };
        deps.store.saveFullTranscript = [](const QString&, int, const QString&) { return true; };
        deps.store.hasTranscript = [this](const QString&, int) {
            std::lock_guard lock(m_mutex);
            return m_saves > 0;
        };
        deps.store.resetTranscriptCache = [](const QString&, std::optional<int>) {};
        m_service = std::make_unique<TranscriptionService>(std::move(deps));

        TranscriptionEngineAdapter::Services services;
        services.transcription = m_service.get();
        services.extraction = m_extraction.get();
        services.projectDirectory = folder;
        m_engine = std::make_unique<TranscriptionEngineAdapter>(services);

        QueueService::Dependencies queueDeps;
        queueDeps.engine = m_engine.get();
        queueDeps.settings = &m_settings;
        queueDeps.notifications = &m_notifications;
        queueDeps.clock = m_clock;
        queueDeps.scheduler = &m_scheduler;
        // A video path is returned only when <id>.mp4 exists under the root. P has none, and the
        // Mute test creates Mute.mp4.
        queueDeps.projectVideoPath = [this](const QString& id) -> std::optional<QString> {
            const QString video = m_root.filePath(id + QStringLiteral(".mp4"));
            return QFileInfo::exists(video) ? std::optional<QString>(video) : std::nullopt;
        };
        m_queue = std::make_unique<QueueService>(queueDeps);
        QueueService* queue = m_queue.get();
        // A completed outcome becomes completed, and anything else becomes failed with the
        // outcome's error text.
        m_service->setQueueHook([queue](const QString& id, int track, const TranscriptionService::QueueJobOutcome& outcome) {
            queue->updateJobStatusForProject(id, track, outcome.completed ? JobStatus::completed() : JobStatus::failed(outcome.errorText));
        });
    }
    void TearDown() override
    {
        // The hook is cleared first so a late outcome cannot reach a queue that is being
        // destroyed. Waiting and delivering posted work then leave nothing running that points at
        // the queue or the service.
        m_service->setQueueHook({});
        m_service->waitForIdle();
        ManualJobScheduler::deliverPosted();
        m_queue.reset();
        m_service.reset();
    }

    QueuedJobPtr runCloudJob()
    {
        QueuedJobPtr job = m_queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), TranscriptionOption::cloud);
        // Each poll waits for the service to go idle, with a 20000 ms limit. Posted work is
        // delivered afterwards so queue updates the hook posted take effect.
        EXPECT_TRUE(waitUntil([&] { return job->status().isTerminal(); }, [&] { m_service->waitForIdle(); }, 20000));
        ManualJobScheduler::deliverPosted();
        return job;
    }

    QTemporaryDir m_root;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    SettingsStore m_settings{QString()};
    NotificationCenter m_notifications;
    ManualJobScheduler m_scheduler{*m_clock};
    FakeAssemblyAIServer m_server{kKey};
    // Guards m_saves, which the store lambdas read and write.
    std::mutex m_mutex;
    int m_saves = 0;
    std::unique_ptr<AudioExtractionService> m_extraction;
    std::unique_ptr<TranscriptionService> m_service;
    std::unique_ptr<TranscriptionEngineAdapter> m_engine;
    std::unique_ptr<QueueService> m_queue;
};

TEST_F(QueueWithEngineTest, EachCloudJobEndsOnItsOwnOutcome)
{
    QueuedJobPtr first = runCloudJob();
    EXPECT_EQ(first->status(), JobStatus::completed());
    EXPECT_EQ(m_server.uploadCount(), 1);

    // The track's status stream still holds the first job's "completed"; the next job of the
    // same track must end on what happens to it.
    FakeAssemblyAIServer::Script failing;
    failing.finalStatus = QStringLiteral("error");
    failing.errorMessage = QStringLiteral("Audio duration is too short.");
    m_server.setScript(failing);
    QueuedJobPtr second = runCloudJob();
    ASSERT_TRUE(second->status().isFailed()) << second->status().toString().toStdString();
    EXPECT_TRUE(second->status().error().contains(QStringLiteral("Audio duration is too short."))) << second->status().error().toStdString();
    EXPECT_EQ(m_server.uploadCount(), 2);
    // The second outcome only touched the second job.
    EXPECT_EQ(first->status(), JobStatus::completed());
}

// An on-device job first has its track's audio extracted; a video without an audio track makes
// the extraction fail, and the job ends with that failure rather than staying at "processing".
TEST_F(QueueWithEngineTest, AnOnDeviceJobWhoseExtractionFailsEnds)
{
    // Building a video needs ffmpeg, so without it the test is skipped instead of failing.
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("Mute")));
    // The empty list gives a video with no audio track, so extraction fails.
    ASSERT_TRUE(makeVideo(m_root.filePath(QStringLiteral("Mute.mp4")), {}));

    QueuedJobPtr job = m_queue->addTranscriptionJob(QStringLiteral("Mute"), 0, QStringLiteral("Mute"), TranscriptionOption::fastLocal);
    ASSERT_TRUE(waitUntil([&] { return job->status().isTerminal(); }, [&] { ManualJobScheduler::deliverPosted(); }, 20000))
        << job->status().toString().toStdString();
    EXPECT_EQ(job->status(), JobStatus::failed(QStringLiteral("Audio extraction failed: No audio tracks found in video")));
    EXPECT_EQ(m_queue->failedJobs(), QList<QueuedJobPtr>{job});
    // The failed extraction leaves no audio file behind.
    EXPECT_FALSE(QFileInfo::exists(m_root.filePath(QStringLiteral("Mute/extracted_audio_track0.m4a"))));
}

} // namespace
