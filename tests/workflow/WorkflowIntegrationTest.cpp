/*
 * One end-to-end test wires the real storage, model manager, whisper bridge, transcription
 * service, engine adapter and queue together inside a temporary directory and drives them through
 * a TranscriptionViewModel. It prepares the data first: ffmpeg writes a 3-second tone as the
 * track's extracted audio, and the fixture ggml model is written to the tiny model's path.
 * Starting from the view model enqueues a job, and the engine adapter runs whisper.
 * TranscriptionService then saves the segments to TranscriptDatabase and reports the outcome to
 * the queue through the hook, and the view model reads lines back through TranscriptManager. The
 * test is skipped without whisper-cli, or fails when ZELVORA_REQUIRE_ENGINE is set.
 */
#include "app/AlertPresenter.h"
#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "queue/QueueService.h"
#include "queue/TranscriptionEngineAdapter.h"
#include "support/GgmlFixtureModel.h"
#include "support/WaitUntil.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/AudioExtractionService.h"
#include "transcription/DeviceCapabilityDetector.h"
#include "transcription/MediaFixtures.h"
#include "transcription/ModelAvailabilityChecker.h"
#include "transcription/StorageUtilities.h"
#include "transcription/TranscriptionService.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "transcription/WhisperService.h"
#include "workflow/TranscriptManager.h"
#include "workflow/TranscriptionViewModel.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zelvora::testing {
namespace {

using ModelSize = WhisperModelSelector::ModelSize;

// The on-device road end to end: the view model enters the job into the real queue, which runs
// the real whisper.cpp engine on the generated fixture model; the engine's result lands in the
// project's transcript database and comes back as the view model's lines.
TEST(WorkflowIntegrationTest, AnOnDeviceTranscriptionStartedFromTheViewModelReachesStoreAndLines)
{
    const QString engine = WhisperBridgeAdapter::findEngine(QString());
    // An empty result means no whisper-cli was found, and the environment variable decides between
    // failing and skipping.
    if (engine.isEmpty()) {
        if (qEnvironmentVariableIsSet("ZELVORA_REQUIRE_ENGINE"))
            FAIL() << "whisper-cli is not installed although the test run requires it (scripts/setup.sh installs it)";
        GTEST_SKIP() << "whisper-cli is not installed; run scripts/setup.sh to build it and run this test";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString projects = dir.filePath(QStringLiteral("projects"));
    // A project's folder is <temp>/projects/<id>. The same lambda is given to the store, the
    // manager, the extraction service and the engine adapter, so all of them agree on where "Talk"
    // lives.
    auto folder = [projects](const QString& id) { return QDir(projects).filePath(id); };
    ASSERT_TRUE(QDir().mkpath(folder(QStringLiteral("Talk"))));
    // The track's audio is already extracted, as after an earlier run.
    ASSERT_TRUE(runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3"),
                           QStringLiteral("-c:a"), QStringLiteral("aac"), QDir(folder(QStringLiteral("Talk"))).filePath(QStringLiteral("extracted_audio_track0.m4a"))}));

    // The free-space lambda reports 1 TiB (1 << 40 bytes) for any path, so storage checks see
    // plenty of room.
    StorageUtilities storage(dir.path(), [](const QString&) { return std::optional<quint64>(1ULL << 40); });
    WhisperModelManager models(dir.filePath(QStringLiteral("models")), QUrl(QStringLiteral("http://127.0.0.1:1/")), storage, HttpClient::shared());
    QString error;
    ASSERT_TRUE(QDir().mkpath(models.modelDirectory(ModelSize::tiny)));
    // The tiny model is written straight to disk, so the manager never downloads from its base
    // URL.
    ASSERT_TRUE(GgmlFixtureModel::write(models.modelFilePath(ModelSize::tiny), &error)) << error.toStdString();

    TranscriptDatabase::Dependencies storeDeps;
    storeDeps.projectsDirectory = [projects] { return projects; };
    storeDeps.projectDirectory = folder;
    storeDeps.documentsDirectory = dir.filePath(QStringLiteral("documents"));
    // Startup tasks and the maintenance timer are turned off so the store runs no background work
    // of its own during the test.
    storeDeps.runStartupTasks = false;
    storeDeps.startMaintenanceTimer = false;
    TranscriptDatabase store(storeDeps);
    SettingsStore settings;
    NotificationCenter notifications;

    TranscriptManager::Dependencies managerDeps;
    managerDeps.database = &store;
    managerDeps.projectDirectory = folder;
    managerDeps.settings = &settings;
    TranscriptManager manager(managerDeps);

    WhisperBridgeAdapter bridge([engine] { return engine; },
                                [&models](const QString& name) {
                                    const auto size = WhisperModelSelector::modelSize(name);
                                    // A name that WhisperModelSelector cannot map to a size yields
                                    // an empty path.
                                    return size ? models.modelFilePath(*size) : QString();
                                });
    WhisperService whisper(bridge, 30.0);
    // A fixed host description keeps model selection independent of the machine that runs the
    // test.
    const DeviceCapabilityDetector machine([] { return DeviceCapabilityDetector::HostInfo{8ULL << 30, 4}; });
    const WhisperModelSelector selector(machine);
    const ModelAvailabilityChecker checker(selector, models, whisper);
    AudioExtractionService extraction(folder);

    TranscriptionService::Dependencies serviceDeps;
    serviceDeps.settings = &settings;
    serviceDeps.modelAvailability = &checker;
    serviceDeps.store.saveTranscriptSegments = [&store](const QString& p, int t, const QList<TranscriptSegment>& s) {
        return store.saveTranscriptSegments(p, t, s);
    };
    serviceDeps.store.saveFullTranscript = [&store](const QString& p, int t, const QString& text) { return store.saveFullTranscript(p, t, text); };
    serviceDeps.store.hasTranscript = [&store](const QString& p, int t) { return store.hasTranscript(p, t); };
    serviceDeps.store.resetTranscriptCache = [&store](const QString& p, std::optional<int> t) { store.resetTranscriptCache(p, t); };
    serviceDeps.workflow.hasValidTranscript = [&manager](const QString& p, int t) { return manager.hasValidTranscript(p, t); };
    serviceDeps.workflow.saveAndProcessFullTranscript = [&manager](const QString& p, int t, const QJsonObject& r) {
        return manager.saveAndProcessFullTranscript(p, t, r);
    };
    serviceDeps.workflow.saveFullTranscript = [&manager](const QString& p, int t, const QString& text) {
        return manager.saveFullTranscript(p, t, text);
    };
    serviceDeps.workflow.getFormattedTranscript = [&manager](const QString& p, int t) -> std::optional<QList<QPair<QString, double>>> {
        // The manager's lines are converted to (text, time) pairs; when there are no lines,
        // nullopt is passed through.
        const auto lines = manager.getFormattedTranscript(p, t);
        if (!lines)
            return std::nullopt;
        return toTextTimePairs(*lines);
    };
    TranscriptionService transcriptions(std::move(serviceDeps));

    TranscriptionEngineAdapter::Services engineServices;
    engineServices.transcription = &transcriptions;
    engineServices.extraction = &extraction;
    engineServices.whisper = &whisper;
    engineServices.models = &selector;
    engineServices.projectDirectory = folder;
    TranscriptionEngineAdapter engineAdapter(engineServices);

    QueueService::Dependencies queueDeps;
    queueDeps.engine = &engineAdapter;
    queueDeps.settings = &settings;
    queueDeps.notifications = &notifications;
    QueueService queue(queueDeps);
    // The hook turns each finished transcription into a queue status, either completed or failed
    // with the error text, so the queue's job follows the service's outcome.
    transcriptions.setQueueHook([&queue](const QString& id, int track, const TranscriptionService::QueueJobOutcome& outcome) {
        queue.updateJobStatusForProject(id, track, outcome.completed ? JobStatus::completed() : JobStatus::failed(outcome.errorText));
    });

    TranscriptionViewModel::Dependencies deps;
    deps.statusPublisher = [&transcriptions](const QString& p, int t) { return transcriptions.statusPublisher(p, t); };
    deps.transcriptExists = [&transcriptions](const QString& p, int t) { return transcriptions.transcriptExists(p, t); };
    deps.invalidateExistenceCache = [&transcriptions](const QString& p, int t) { transcriptions.invalidateExistenceCache(p, t); };
    deps.forgetTranscriptAnswer = [&manager](const QString& p, int t) { manager.forgetAnswer(p, t); };
    deps.getFormattedTranscript = [&manager](const QString& p, int t) { return manager.getFormattedTranscript(p, t); };
    deps.resetTranscriptCache = [&store](const QString& p, std::optional<int> t) { store.resetTranscriptCache(p, t); };
    deps.closeAllConnections = [&store] { store.closeAllConnections(); };
    deps.isAudioExtracted = [&extraction](const QString& p, int t) { return extraction.isAudioExtracted(p, t); };
    deps.queue = &queue;
    deps.isModelDownloaded = [&models](const QString& name) {
        const auto size = WhisperModelSelector::modelSize(name);
        return size && models.isModelDownloaded(*size);
    };
    deps.settings = &settings;
    deps.notifications = &notifications;

    TranscriptionViewModel model(deps, QString(), QStringLiteral("Talk"), 0);
    // The store and the folder are asked on a worker; the answer comes back on a later turn.
    EXPECT_TRUE(waitUntil([&] { return model.isAudioExtracted(); }, 10000));
    EXPECT_TRUE(model.localModelsAvailable());
    // The on-device option is chosen before starting, so the job runs on the whisper engine set up
    // above.
    model.setTranscriptionOption(TranscriptionOption::fastLocal);
    model.startTranscription();
    // The in-progress flag is already set when startTranscription returns, before any worker has
    // run.
    ASSERT_TRUE(model.transcriptionInProgress());

    // Done when the completion steps have run (the last one clears the in-progress flag).
    const bool loaded = waitUntil([&] { return !model.transcriptLines().isEmpty() && model.hasTranscript(); }, 120000);
    ASSERT_TRUE(loaded) << "status: " << model.status().toString().toStdString();
    const TranscriptSegments stored = store.getTranscriptSegments(QStringLiteral("Talk"), 0);
    // The fixture model yields exactly two segments, and the second one starts at 1.0 s.
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].text.trimmed(), QStringLiteral("Hello world"));
    EXPECT_DOUBLE_EQ(stored[1].startTime, 1.0);
    ASSERT_EQ(model.transcriptLines().size(), 2);
    EXPECT_EQ(model.transcriptLines()[1].text.trimmed(), QStringLiteral("from Zelvora"));
    EXPECT_TRUE(model.hasTranscript());
    EXPECT_FALSE(model.transcriptionInProgress());
    // first() is the only job this test puts on the queue.
    EXPECT_TRUE(queue.allJobs().first()->status().isCompleted());

    // The hook is cleared first so that late outcomes no longer reach the queue. waitForIdle and
    // waitForWorkers then finish the background work before the locals it uses go out of scope.
    transcriptions.setQueueHook({});
    transcriptions.waitForIdle();
    queue.waitForWorkers();
}

} // namespace
} // namespace zelvora::testing
