/*
 * Tests the on-device transcription path: WhisperBridgeAdapter and WhisperService drive an engine
 * executable through WhisperEngineJob, report progress on a subscribable stream, and are checked
 * for failures, cancellation, set-up waits, shutdown and model availability. Each fixture gets a
 * temporary folder, a StorageUtilities whose free-space query reports 2^40 bytes, a model manager
 * rooted in that folder, and a 2-second sine clip made with ffmpeg. Model files are written by
 * installModel with one behaviour word that the engine at kEngine reads, and every bridge finds
 * its engine and model paths through lambdas. Follower turns the stream's callbacks into blocking
 * waits. One test runs the installed whisper-cli and is skipped when none is found.
 */
#include "transcription/ModelAvailabilityChecker.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/DeviceCapabilityDetector.h"
#include "transcription/StorageUtilities.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "transcription/WhisperEngineJob.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WavConverter.h"
#include "transcription/WhisperService.h"

#include "platform/HttpClient.h"
#include "support/GgmlFixtureModel.h"
#include "support/HeldEngine.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"

#include "MediaFixtures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <future>
#include <mutex>

using namespace zelvora;
using namespace zelvora::testing;
using Update = TranscriptionProgressUpdate;
using ModelSize = WhisperModelSelector::ModelSize;

namespace {

// The engine path is fixed when the tests are built, through the ZELVORA_FAKE_WHISPER_CLI macro.
const QString kEngine = QStringLiteral(ZELVORA_FAKE_WHISPER_CLI);

// The real whisper.cpp engine as the application finds it with no configuration (scripts/setup.sh
// builds and installs it); empty when this machine has none.
QString realEngine() { return WhisperBridgeAdapter::findEngine(QString()); }

// Collects a stream's updates on whatever thread emits them; the mutex guards updates, finished
// and error, and the condition variable wakes any waiter after each change. The token is kept so a
// test can cancel this subscription.
struct Follower {
    std::mutex mutex;
    std::condition_variable changed;
    QList<Update> updates;
    bool finished = false;
    std::optional<StreamError> error;
    WhisperBridgeAdapter::ProgressStream::Token token = 0;

    explicit Follower(WhisperBridgeAdapter::ProgressStream& stream)
    {
        // The first callback runs for each update; the second runs once at the end, with no
        // StreamError when the stream ended normally.
        token = stream.subscribe(
            [this](const Update& u) {
                std::lock_guard lock(mutex);
                updates << u;
                changed.notify_all();
            },
            [this](const std::optional<StreamError>& e) {
                std::lock_guard lock(mutex);
                finished = true;
                error = e;
                changed.notify_all();
            });
    }
    // Returns false if the stream has not finished within the given seconds.
    bool waitFinished(int seconds = 30)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished; });
    }
    // True only while the stream is still running and its latest update has the stage; finishing
    // also wakes the wait but yields false, so a job that ends before reaching the stage fails the
    // caller's assert instead of hanging.
    bool waitForStage(const QString& stage, int seconds = 30)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds), [&] {
            return finished || (!updates.isEmpty() && updates.last().stage == stage);
        }) && !finished;
    }
    // Requires at least one update, since QList::last() on an empty list is undefined.
    Update last()
    {
        std::lock_guard lock(mutex);
        return updates.last();
    }
};

class WhisperBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The free-space callback ignores the path and always reports 2^40 bytes.
        m_storage = std::make_unique<StorageUtilities>(m_dir.path(), [](const QString&) { return std::optional<quint64>(1ULL << 40); });
        m_models = std::make_unique<WhisperModelManager>(m_dir.filePath(QStringLiteral("models")), QUrl(QStringLiteral("http://127.0.0.1:1/")),
                                                         *m_storage, HttpClient::shared());
        m_audio = m_dir.filePath(QStringLiteral("speech.m4a"));
        // Every test gets this 2-second 440 Hz AAC clip at speech.m4a.
        ASSERT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:a"), QStringLiteral("aac"), m_audio}));
    }

    // Puts a model into the store; its content picks the stand-in engine's behaviour.
    void installModel(ModelSize size, const QByteArray& behaviour)
    {
        // The model's directory is created first, since QFile::open in write mode needs an
        // existing parent folder.
        QDir().mkpath(m_models->modelDirectory(size));
        QFile model(m_models->modelFilePath(size));
        ASSERT_TRUE(model.open(QIODevice::WriteOnly));
        model.write(behaviour + "\n");
    }

    // An empty engine string makes the engine lookup return nothing. A model name that
    // WhisperModelSelector::modelSize does not know resolves to an empty path, which the failure
    // test expects to end as "Model files not found".
    std::unique_ptr<WhisperBridgeAdapter> makeBridge(QString engine = kEngine, WhisperBridgeAdapter::Timings timings = {})
    {
        return std::make_unique<WhisperBridgeAdapter>(
            [engine] { return engine; },
            [this](const QString& name) {
                const auto size = WhisperModelSelector::modelSize(name);
                return size ? m_models->modelFilePath(*size) : QString();
            },
            timings);
    }

    QTemporaryDir m_dir;
    std::unique_ptr<StorageUtilities> m_storage;
    std::unique_ptr<WhisperModelManager> m_models;
    QString m_audio;
};

} // namespace

TEST_F(WhisperBridgeTest, TranscribesThroughTheEngineWithProgressAndTimedSegments)
{
    installModel(ModelSize::tiny, "normal");
    auto bridge = makeBridge();
    WhisperService service(*bridge);
    // The model has to be set up before transcribe is called, so the job does not go through the
    // set-up wait.
    ASSERT_TRUE(service.testInitialization(QStringLiteral("whisper-tiny")));

    auto stream = service.transcribe(m_audio, QStringLiteral("Interview"), 1);
    Follower follower(*stream);
    ASSERT_TRUE(follower.waitFinished());
    EXPECT_FALSE(follower.error);

    const Update done = follower.last();
    // The final update carries 100 percent, the Completed stage, no error message and the
    // transcript with the project and track it was asked for.
    EXPECT_EQ(done.progress, 100);
    EXPECT_EQ(done.stage, QStringLiteral("Completed"));
    EXPECT_TRUE(done.isComplete);
    EXPECT_FALSE(done.errorMessage);
    ASSERT_TRUE(done.finalTranscript);
    EXPECT_EQ(done.finalTranscript->text, QStringLiteral("Hello world"));
    EXPECT_EQ(done.finalTranscript->projectID, QStringLiteral("Interview"));
    EXPECT_EQ(done.finalTranscript->audioTrack, 1);
    // The stand-in splits the 2 s of 16 kHz audio it was given in two: offsets in ms become seconds.
    const auto& segments = done.finalTranscript->segments;
    ASSERT_EQ(segments.size(), 2);
    EXPECT_EQ(segments[0].text, QStringLiteral("Hello"));
    EXPECT_NEAR(segments[0].startTime, 0.0, 1e-9);
    EXPECT_NEAR(segments[0].endTime, 1.0, 0.05);
    EXPECT_NEAR(segments[1].endTime, 2.0, 0.05);
    EXPECT_FALSE(segments[1].paragraphId);
    // The final update repeats the transcript's segments as completedSegments.
    EXPECT_EQ(done.completedSegments, std::optional<QList<TranscriptSegment>>(segments));

    QStringList stages;
    double previous = 0;
    bool engineProgress = false;
    for (const Update& u : follower.updates) {
        // Consecutive updates with the same stage are collapsed, so stages lists each stage once
        // per run.
        if (stages.isEmpty() || stages.last() != u.stage)
            stages << u.stage;
        EXPECT_GE(u.progress, previous);
        previous = u.progress;
        // Only a value strictly between 30 and 100 counts as engine progress, so the set-up steps
        // and the final 100 are excluded.
        engineProgress = engineProgress || (u.progress > 30 && u.progress < 100);
    }
    // The stream replays only its current value: a follower that subscribes once the job is under
    // way sees the stages from there on, in order.
    const QStringList all{"Initializing", "Initializing whisper.cpp", "Loading audio", "Transcribing", "Completed"};
    ASSERT_FALSE(stages.isEmpty());
    // The seen stages must be the tail of the full order with the same length; with three seen
    // they must be Loading audio, Transcribing and Completed.
    EXPECT_EQ(stages, all.mid(all.size() - stages.size())) << stages.join(QStringLiteral(" > ")).toStdString();
    // Engine progress is required only when the follower saw Loading audio, since a follower that
    // joined later may have missed the engine's lines.
    if (stages.contains(QStringLiteral("Loading audio"))) {
        EXPECT_TRUE(engineProgress) << "the engine's progress lines move the job on";
    }
}

// The on-device road with the real engine: the track is extracted from the video into the project
// folder, converted to 16 kHz WAV, transcribed by whisper-cli on a generated fixture model, and
// the result stored in the project's transcript database, with times in seconds.
TEST_F(WhisperBridgeTest, RealEngineTranscribesAVideoTrackIntoTheStore)
{
    const QString engine = realEngine();
    if (engine.isEmpty()) {
        // With ZELVORA_REQUIRE_ENGINE set, a missing engine fails the test instead of skipping it.
        if (qEnvironmentVariableIsSet("ZELVORA_REQUIRE_ENGINE"))
            FAIL() << "whisper-cli is not installed although the test run requires it (scripts/setup.sh installs it)";
        GTEST_SKIP() << "whisper-cli is not installed; run scripts/setup.sh to build it and run this test";
    }
    QString error;
    ASSERT_TRUE(QDir().mkpath(m_models->modelDirectory(ModelSize::tiny)));
    // The model file is generated at the tiny model's path, so the real engine loads it as
    // whisper-tiny; error is filled if writing fails.
    ASSERT_TRUE(GgmlFixtureModel::write(m_models->modelFilePath(ModelSize::tiny), &error)) << error.toStdString();

    // The video's second audio track carries the clip.
    const QString projects = m_dir.filePath(QStringLiteral("projects"));
    const QString video = m_dir.filePath(QStringLiteral("interview.mp4"));
    // The video has two audio tracks of 3 s each, silence first and the sine second; track 1 below
    // is the sine.
    ASSERT_TRUE(makeVideo(video, {{QStringLiteral("anullsrc"), 3.0}, {QStringLiteral("sine=frequency=440"), 3.0}},
                          QStringLiteral("aac"), 3.0));
    // The extraction service finds a project's folder from its id, and that folder is created
    // before extraction runs.
    AudioExtractionService extraction([projects](const QString& id) { return QDir(projects).filePath(id); });
    ASSERT_TRUE(QDir().mkpath(QDir(projects).filePath(QStringLiteral("Interview"))));
    const auto extracted = extraction.extractAudioAndWait(video, QStringLiteral("Interview"), 1);
    ASSERT_TRUE(extracted.audioPath) << extracted.error.toStdString();

    TranscriptDatabase::Dependencies storeDeps;
    storeDeps.projectsDirectory = [projects] { return projects; };
    storeDeps.projectDirectory = [projects](const QString& id) { return QDir(projects).filePath(id); };
    storeDeps.documentsDirectory = m_dir.filePath(QStringLiteral("documents"));
    // Startup tasks and the maintenance timer are turned off, so the store does nothing the test
    // did not ask for.
    storeDeps.runStartupTasks = false;
    storeDeps.startMaintenanceTimer = false;
    TranscriptDatabase store(storeDeps);

    auto bridge = makeBridge(engine);
    WhisperService whisper(*bridge, 30.0);
    // The host info lambda returns fixed values, so the selector's choice does not depend on the
    // machine running the test.
    const DeviceCapabilityDetector machine([] { return DeviceCapabilityDetector::HostInfo{8ULL << 30, 4}; });
    const WhisperModelSelector selector(machine);
    const ModelAvailabilityChecker checker(selector, *m_models, whisper);
    TranscriptionService::Dependencies deps;
    deps.modelAvailability = &checker;
    // The store callbacks capture store by reference; store is declared before transcriptions, so
    // it outlives the service that calls them.
    deps.store.saveTranscriptSegments = [&store](const QString& p, int t, const QList<TranscriptSegment>& segments) {
        return store.saveTranscriptSegments(p, t, segments);
    };
    deps.store.saveFullTranscript = [&store](const QString& p, int t, const QString& text) { return store.saveFullTranscript(p, t, text); };
    deps.store.hasTranscript = [&store](const QString& p, int t) { return store.hasTranscript(p, t); };
    TranscriptionService transcriptions(std::move(deps));

    // As the job queue runs an on-device job: check the model, start the engine, follow the stream
    // and hand the finished transcript to the service.
    bool available = false;
    // The callback must have run before verifyModelAvailability returns, because available is
    // asserted right after.
    transcriptions.verifyModelAvailability(TranscriptionOption::fastLocal,
                                           [&](bool ok, const std::optional<QString>& why) {
                                               available = ok;
                                               error = why.value_or(QString());
                                           });
    ASSERT_TRUE(available) << error.toStdString();
    ASSERT_TRUE(whisper.initialize(QStringLiteral("whisper-tiny")));
    auto stream = whisper.transcribe(*extracted.audioPath, QStringLiteral("Interview"), 1);
    Follower follower(*stream);
    ASSERT_TRUE(follower.waitFinished(120));
    ASSERT_FALSE(follower.error) << follower.error->description.toStdString();
    const Update done = follower.last();
    ASSERT_TRUE(done.isComplete && done.finalTranscript) << done.stage.toStdString();
    // Saving goes through the store callbacks and moves the status for this project and track to
    // completed.
    transcriptions.saveTranscript(*done.finalTranscript);
    EXPECT_EQ(transcriptions.statusPublisher(QStringLiteral("Interview"), 1).value(),
              TranscriptionTypes::TranscriptionStatus::completed(QStringLiteral("Interview"), 1));

    // What the fixture model says, where the store keeps it, in seconds.
    const QList<TranscriptSegment> stored = store.getTranscriptSegments(QStringLiteral("Interview"), 1);
    // The transcript is stored as two segments, with times already in seconds.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].text, QStringLiteral("Hello world"));
    EXPECT_DOUBLE_EQ(stored[0].startTime, 0.0);
    EXPECT_DOUBLE_EQ(stored[0].endTime, 1.0);
    EXPECT_EQ(stored[1].text, QStringLiteral("from Zelvora"));
    EXPECT_DOUBLE_EQ(stored[1].startTime, 1.0);
    EXPECT_DOUBLE_EQ(stored[1].endTime, 2.0);
    EXPECT_EQ(store.getRawTranscript(QStringLiteral("Interview"), 1), std::optional<QString>(QStringLiteral("Hello world from Zelvora")));

    // Progress only moves forward, the engine's own lines move it within the transcribing span,
    // and it ends at 100.
    double previous = 0;
    bool engineProgress = false;
    for (const Update& u : follower.updates) {
        EXPECT_GE(u.progress, previous) << u.stage.toStdString();
        EXPECT_LE(u.progress, 100.0);
        previous = u.progress;
        // Engine progress here must fall inside the Transcribing stage and stay at or below 95.
        engineProgress = engineProgress || (u.stage == QStringLiteral("Transcribing") && u.progress > 30 && u.progress <= 95);
    }
    EXPECT_TRUE(engineProgress) << "whisper-cli's progress lines reach the stream";
    EXPECT_EQ(done.progress, 100);
}

TEST_F(WhisperBridgeTest, FailuresEndTheStreamWithAClearError)
{
    installModel(ModelSize::tiny, "normal");
    // Each model size gets a different behaviour word, and each case picks a behaviour by the
    // model name it asks for.
    installModel(ModelSize::small, "fail");
    installModel(ModelSize::medium, "empty");
    installModel(ModelSize::largeV3, "nojson");
    struct Case {
        QString engine;
        QString model;
        QString audio;
        int code;
        QString contains;
    } cases[] = {
        {QString(), QStringLiteral("whisper-tiny"), m_audio, 500, QStringLiteral("speech engine was not found")},
        {kEngine, QStringLiteral("whisper-unknown"), m_audio, 500, QStringLiteral("Model files not found. Please download the model first.")},
        {kEngine, QStringLiteral("whisper-tiny"), m_dir.filePath(QStringLiteral("none.m4a")), 404, QStringLiteral("Audio file not found")},
        {kEngine, QStringLiteral("whisper-small"), m_audio, 500, QStringLiteral("exit code 3: ")},
        {kEngine, QStringLiteral("whisper-medium"), m_audio, 500, QStringLiteral("Transcription returned empty results")},
        {kEngine, QStringLiteral("whisper-large-v3"), m_audio, 500, QStringLiteral("The speech engine wrote no result file")},
    };
    for (const Case& c : cases) {
        auto bridge = makeBridge(c.engine);
        // The result of initialize is ignored; every failure has to surface through the stream.
        bridge->initialize(c.model);
        Follower follower(*bridge->transcribe(c.audio, QStringLiteral("P"), 0));
        ASSERT_TRUE(follower.waitFinished()) << c.model.toStdString();
        ASSERT_TRUE(follower.error) << c.model.toStdString();
        EXPECT_EQ(follower.error->domain, WhisperBridgeAdapter::errorDomain());
        EXPECT_EQ(follower.error->code, c.code) << c.model.toStdString();
        EXPECT_TRUE(follower.error->description.contains(c.contains)) << follower.error->description.toStdString();
        EXPECT_EQ(follower.last().stage, QStringLiteral("Failed"));
        // The last update's error message must equal the stream error's description.
        EXPECT_EQ(follower.last().errorMessage, std::optional<QString>(follower.error->description));
    }
}

TEST_F(WhisperBridgeTest, JobsAreKeyedByProjectAndTrackAndCanBeCancelled)
{
    // The "slow" behaviour keeps the engine running long enough for both jobs to be replaced or
    // cancelled mid-run.
    installModel(ModelSize::small, "slow");
    auto bridge = makeBridge();
    bridge->initialize(QStringLiteral("whisper-small"));

    Follower first(*bridge->transcribe(m_audio, QStringLiteral("P"), 0));
    Follower otherTrack(*bridge->transcribe(m_audio, QStringLiteral("P"), 1));
    ASSERT_TRUE(first.waitForStage(QStringLiteral("Transcribing")));
    ASSERT_TRUE(otherTrack.waitForStage(QStringLiteral("Transcribing")));

    // A new job for the same track replaces the running one; the other track goes on.
    auto replacementStream = bridge->transcribe(m_audio, QStringLiteral("P"), 0);
    Follower replacement(*replacementStream);
    ASSERT_TRUE(first.waitFinished());
    // A cancelled job carries no StreamError; only its last update says Cancelled and gives the
    // message.
    EXPECT_FALSE(first.error) << "a cancelled job ends normally";
    EXPECT_EQ(first.last().stage, QStringLiteral("Cancelled"));
    EXPECT_EQ(first.last().errorMessage, std::optional<QString>(QStringLiteral("Transcription was cancelled")));
    EXPECT_FALSE(otherTrack.finished);

    // Cancelling by key, and by leaving the stream, both stop the engine.
    ASSERT_TRUE(replacement.waitForStage(QStringLiteral("Transcribing")));
    QElapsedTimer timer;
    timer.start();
    // Track 1 is cancelled by its key, and the replacement job by cancelling its only
    // subscription; the replacement stream must still finish with a Cancelled value.
    bridge->cancelTranscription(QStringLiteral("P"), 1);
    replacementStream->cancel(replacement.token);
    ASSERT_TRUE(otherTrack.waitFinished());
    EXPECT_EQ(otherTrack.last().stage, QStringLiteral("Cancelled"));
    bridge->waitForIdle();
    // The 3-second limit only holds if both engines were terminated; waiting for the slow engine
    // to end on its own would take longer.
    EXPECT_LT(timer.elapsed(), 3000) << "the slow engine was stopped, not waited for";
    EXPECT_TRUE(replacementStream->isFinished());
    EXPECT_EQ(replacementStream->value()->stage, QStringLiteral("Cancelled"));
}

TEST_F(WhisperBridgeTest, AJobWaitsForTheSetUpAndGivesUpWithWaitingUpdates)
{
    // With 20 attempts 0.02 s apart the job gives up after 20 × 0.02 = 0.4 s, which is the figure
    // in the expected message.
    auto bridge = makeBridge(kEngine, WhisperBridgeAdapter::Timings{0.02, 20});
    Follower follower(*bridge->transcribe(m_audio, QStringLiteral("P"), 0)); // nothing was initialised
    ASSERT_TRUE(follower.waitFinished());
    ASSERT_TRUE(follower.error);
    EXPECT_EQ(follower.error->description, QStringLiteral("whisper.cpp failed to initialize after waiting 0.4 seconds"));
    QStringList waiting;
    for (const Update& u : follower.updates) {
        if (u.stage.startsWith(QLatin1String("Waiting")))
            waiting << u.stage;
    }
    // Only the 10th and 20th attempts produce a Waiting update with these settings.
    EXPECT_EQ(waiting, (QStringList{"Waiting for whisper.cpp initialization (10/20)...", "Waiting for whisper.cpp initialization (20/20)..."}));
}

TEST_F(WhisperBridgeTest, TestStartAnswersForTheModelAskedFor)
{
    installModel(ModelSize::tiny, "normal");
    installModel(ModelSize::small, "normal");

    // The engine's set-up for tiny is held until the test lets it go.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic_int lookups{0};
    // The first engine lookup blocks until release is set and later lookups return at once;
    // lookups is atomic because the bridge calls the lambda from other threads.
    WhisperBridgeAdapter bridge(
        [&] {
            if (lookups++ == 0)
                released.wait();
            return kEngine;
        },
        [this](const QString& name) { return m_models->modelFilePath(WhisperModelSelector::fromName(name)); });
    WhisperService service(bridge, 10.0);

    bridge.initialize(QStringLiteral("whisper-tiny"));
    auto small = std::async(std::launch::async, [&] { return service.testInitialization(QStringLiteral("whisper-small")); });
    // If testInitialization has not returned after 100 ms, the small set-up is waiting behind the
    // held tiny set-up.
    EXPECT_EQ(small.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout) << "waits for the running set-up";
    release.set_value();
    EXPECT_TRUE(small.get());
    // After the small set-up only small is ready and it is the current model, so setting up one
    // model leaves the earlier one not ready.
    EXPECT_TRUE(bridge.isReady(QStringLiteral("whisper-small")));
    EXPECT_FALSE(bridge.isReady(QStringLiteral("whisper-tiny")));
    EXPECT_EQ(bridge.currentModelName(), QStringLiteral("whisper-small"));

    // A model that cannot be set up is not reported ready, and the answer comes without the wait.
    QElapsedTimer timer;
    timer.start();
    // No medium model is installed in this test, so the set-up fails on the missing file and
    // returns in well under 5 s.
    EXPECT_FALSE(service.testInitialization(QStringLiteral("whisper-medium")));
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(bridge.lastInitializationError(), std::optional<QString>(QStringLiteral("Model files not found. Please download the model first.")));
    // The failed set-up leaves the bridge not ready for transcription even though small was ready
    // before it.
    EXPECT_FALSE(bridge.isReadyForTranscription());
}

TEST_F(WhisperBridgeTest, ModelAvailabilityCheck)
{
    const DeviceCapabilityDetector bigMachine([] { return DeviceCapabilityDetector::HostInfo{64ULL << 30, 16}; });
    const DeviceCapabilityDetector smallMachine([] { return DeviceCapabilityDetector::HostInfo{8ULL << 30, 4}; });
    const WhisperModelSelector bigSelector(bigMachine);
    const WhisperModelSelector smallSelector(smallMachine);
    installModel(ModelSize::tiny, "normal");
    // A model folder without its file must not count as a downloaded model.
    QDir().mkpath(m_models->modelDirectory(ModelSize::small)); // a folder without its model file
    installModel(ModelSize::medium, "normal");

    struct Case {
        const WhisperModelSelector* selector;
        TranscriptionOption option;
        QString engine;
        bool available;
        std::optional<QString> message;
    } cases[] = {
        {&smallSelector, TranscriptionOption::cloud, QString(), true, std::nullopt},
        {&smallSelector, TranscriptionOption::fastLocal, kEngine, true, std::nullopt},
        {&smallSelector, TranscriptionOption::accurateLocal, kEngine, false,
         QStringLiteral("Model whisper-small is not downloaded. Please download it from the Model Management view.")},
        {&bigSelector, TranscriptionOption::accurateLocal, kEngine, true, std::nullopt},
        // The model is there but the engine is not: that is what the user is told, not a missing model.
        {&bigSelector, TranscriptionOption::fastLocal, QString(), false,
         QStringLiteral("The whisper.cpp speech engine was not found. Install whisper-cli or set its path in the settings "
                        "(Zelvora.whisperEnginePath).")},
    };
    for (const Case& c : cases) {
        auto bridge = makeBridge(c.engine);
        WhisperService service(*bridge, 5.0);
        const ModelAvailabilityChecker checker(*c.selector, *m_models, service);
        int calls = 0;
        // The callback must run exactly once before the call returns, which calls checks right
        // after.
        checker.verifyModelAvailability(c.option, [&](bool available, std::optional<QString> message) {
            ++calls;
            EXPECT_EQ(available, c.available) << c.option.rawValue().toStdString();
            EXPECT_EQ(message, c.message);
        });
        EXPECT_EQ(calls, 1);

        // The transcription service answers the job queue through the same check.
        TranscriptionService::Dependencies deps;
        deps.modelAvailability = &checker;
        TranscriptionService transcriptions(std::move(deps));
        int serviceCalls = 0;
        transcriptions.verifyModelAvailability(c.option, [&](bool available, std::optional<QString> message) {
            ++serviceCalls;
            EXPECT_EQ(available, c.available) << c.option.rawValue().toStdString();
            EXPECT_EQ(message, c.message);
        });
        EXPECT_EQ(serviceCalls, 1);
        // Checking the cloud option must not set up any model on the bridge.
        if (c.option == TranscriptionOption::cloud) {
            EXPECT_TRUE(bridge->currentModelName().isEmpty()) << "the cloud touches no engine";
        }
    }
}

// Shutting the bridge down (quitting) ends the engines of its jobs, one that ignores the request to
// terminate too, and removes the jobs' temporary folders; work given to it afterwards fails at once.
TEST_F(WhisperBridgeTest, ShuttingDownEndsTheEnginesAndRemovesTheJobsFolders)
{
    // Both behaviours make the engine record itself in a .held file next to the model;
    // readHeldEngine gives back its pid and the WAV path it was given.
    for (const QByteArray mode : {"hold", "stubborn"}) {
        SCOPED_TRACE(mode.constData());
        installModel(ModelSize::small, mode);
        const QString heldFile = m_models->modelFilePath(ModelSize::small) + QStringLiteral(".held");
        // The same small-model path is reused by both behaviours, so an older .held file is
        // removed first, so that the next wait does not pick it up.
        QFile::remove(heldFile);
        auto bridge = makeBridge();
        bridge->initialize(QStringLiteral("whisper-small"));
        auto stream = bridge->transcribe(m_audio, QStringLiteral("P"), 0);
        Follower follower(*stream);
        std::optional<HeldEngine> engine;
        // The lambda assigns engine as it polls, so engine holds the record once the wait
        // succeeds.
        ASSERT_TRUE(waitUntil([&] { return (engine = readHeldEngine(heldFile)).has_value(); }, 30000));
        // The job's temporary folder is the folder of the WAV the engine was given.
        const QString folder = QFileInfo(engine->wav).absolutePath();
        ASSERT_TRUE(heldEngineRuns(engine->pid));
        ASSERT_TRUE(QFileInfo(folder).isDir());

        bridge->shutDown(std::chrono::seconds(20));
        const bool engineGone = waitUntil([&] { return !heldEngineRuns(engine->pid); }, 5000);
        // SIGKILL ends a leftover engine so it cannot outlive the test, whether or not the check
        // below passes.
        if (!engineGone)
            ::kill(pid_t(engine->pid), SIGKILL);
        EXPECT_TRUE(engineGone) << "the engine outlived the shutdown";
        EXPECT_FALSE(QFileInfo::exists(folder)) << "the job's temporary folder was left behind";
        ASSERT_TRUE(follower.waitFinished(5));
        EXPECT_EQ(follower.last().stage, QStringLiteral("Cancelled"));

        Follower late(*bridge->transcribe(m_audio, QStringLiteral("P"), 1));
        // Work given after shutDown must finish before subscribe returns, with no wait.
        ASSERT_TRUE(late.finished) << "work given after the shutdown fails at once";
        ASSERT_TRUE(late.error);
        EXPECT_EQ(late.error->description, QStringLiteral("The speech engine has stopped: the application is quitting"));
    }
}

// Engines are ended process-wide from any thread, whoever runs them: even a run that was given no
// way to be cancelled ends, and an engine that ignores the request to terminate is killed.
TEST_F(WhisperBridgeTest, EveryRunningEngineCanBeEndedFromAnyThread)
{
    const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
    QString error;
    // The clip is converted to 16 kHz mono WAV once, because WhisperEngineJob is given a WAV
    // directly.
    ASSERT_TRUE(WavConverter::convertTo16kMono(m_audio, wav, &error)) << error.toStdString();
    for (const QByteArray mode : {"hold", "stubborn"}) {
        SCOPED_TRACE(mode.constData());
        // Each behaviour gets its own model file in the test folder, outside the model store, and
        // its .held file is written next to it.
        const QString model = m_dir.filePath(QStringLiteral("model-") + QString::fromLatin1(mode));
        QFile file(model);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(mode + "\n");
        file.close();
        // The job runs on another thread with no cancel handle; only endAllRunning, called from
        // this thread, can end it.
        auto run = std::async(std::launch::async, [&] {
            WhisperEngineJob job(kEngine, model, wav, m_dir.filePath(QStringLiteral("out")));
            const bool ok = job.run();
            return std::make_pair(ok, job.errorString());
        });
        std::optional<HeldEngine> engine;
        ASSERT_TRUE(waitUntil([&] { return (engine = readHeldEngine(model + QStringLiteral(".held"))).has_value(); }, 30000));
        // runningCount counts running engines across the process, so it must be 1 while this job
        // is held.
        EXPECT_EQ(WhisperEngineJob::runningCount(), 1);

        WhisperEngineJob::endAllRunning(std::chrono::milliseconds(300));
        // Both behaviours must end within 20 s, so the one that ignores the request to terminate
        // has to be killed.
        const bool ended = run.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!ended)
            ::kill(pid_t(engine->pid), SIGKILL);
        ASSERT_TRUE(ended) << "the engine still runs";
        const auto [ok, why] = run.get();
        EXPECT_FALSE(ok);
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(heldEngineRuns(engine->pid));
        EXPECT_EQ(WhisperEngineJob::runningCount(), 0);
    }
}

TEST(WhisperEngineJobTest, ArgumentsProgressLinesAndOutput)
{
    // The arguments are the model, the WAV, JSON output to the given base path, and the progress
    // flag, in this order.
    EXPECT_EQ(WhisperEngineJob::arguments(QStringLiteral("/m/model.bin"), QStringLiteral("/t/a.wav"), QStringLiteral("/t/out")),
              (QStringList{"-m", "/m/model.bin", "-f", "/t/a.wav", "-oj", "-of", "/t/out", "-pp"}));

    // whisper.cpp pads the number and can report past 100; any number is clamped to 0...100.
    struct Line {
        const char* text;
        std::optional<int> percent;
    } lines[] = {
        {"whisper_print_progress_callback: progress =  45%", 45},
        {"whisper_print_progress_callback: progress =   5%", 5},
        {"progress = 100%", 100},
        {"progress = 0%", 0},
        {"whisper_print_progress_callback: progress = 1079%", 100},
        {"progress = 99999999999999999999999999999999999999999999999999%", 100},
        {"progress = -3%", 0},
        {"progress = 12.5%", 12},
        {"whisper_init: loading model", std::nullopt},
        {"progress = abc%", std::nullopt},
        {"progress = %", std::nullopt},
    };
    for (const Line& l : lines)
        EXPECT_EQ(WhisperEngineJob::parseProgressLine(QString::fromLatin1(l.text)), l.percent) << l.text;
    // A number past a double's range.
    EXPECT_EQ(WhisperEngineJob::parseProgressLine(QStringLiteral("progress = %1%").arg(QString(400, QLatin1Char('9')))), 100);

    QString error;
    // The segment texts are trimmed and joined with one space, giving "Hello there. How are you?".
    // Times come from offsets in milliseconds divided by 1000 (2500 gives 2.5 and 61000 gives
    // 61.0), so a segment without timestamps is still accepted.
    const auto output = WhisperEngineJob::parseOutput(
        R"({"systeminfo":"x","result":{"language":"en"},"transcription":[
            {"timestamps":{"from":"00:00:00,000","to":"00:00:02,500"},"offsets":{"from":0,"to":2500},"text":" Hello there."},
            {"offsets":{"from":2500,"to":61000},"text":" How are you?"}]})",
        &error);
    ASSERT_TRUE(output) << error.toStdString();
    EXPECT_EQ(output->text, QStringLiteral("Hello there. How are you?"));
    ASSERT_EQ(output->segments.size(), 2);
    EXPECT_DOUBLE_EQ(output->segments[1].startTime, 2.5);
    EXPECT_DOUBLE_EQ(output->segments[1].endTime, 61.0);

    // Rejected are text that is not JSON, a document without a transcription array, a segment
    // whose from offset is greater than its to offset, and a segment without text; each must also
    // leave an error message.
    for (const char* bad : {"not json", R"({"result":{}})", R"({"transcription":[{"offsets":{"from":5,"to":1},"text":"x"}]})",
                            R"({"transcription":[{"offsets":{"from":0,"to":1}}]})"}) {
        EXPECT_FALSE(WhisperEngineJob::parseOutput(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}
