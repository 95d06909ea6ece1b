#include "ViewModelFixture.h"

#include "platform/MemoryKeychainBackend.h"
#include "projects/APIKeyCache.h"
#include "support/BlockingKeychainBackend.h"
#include "support/SlowKeychainBackend.h"
#include "support/WaitUntil.h"
#include "transcription/TranscriptionError.h"
#include "transcription/WhisperBridgeAdapter.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

namespace zelvora::testing {
namespace {

class TranscriptionViewModelTest : public ViewModelFixture {};

// --- Lifecycle, registry and resets

TEST_F(TranscriptionViewModelTest, AReleasedViewModelLeavesTheRegistryAndHearsNoMoreResets)
{
    TranscriptionViewModel& kept = make(QStringLiteral("P"), 0);
    auto dropped = std::make_unique<TranscriptionViewModel>(dependencies(), QString(), QStringLiteral("P"), 1);
    TranscriptionViewModel* droppedAddress = dropped.get();
    ASSERT_TRUE(TranscriptionViewModel::liveInstances().contains(droppedAddress));
    dropped.reset();
    EXPECT_FALSE(TranscriptionViewModel::liveInstances().contains(droppedAddress));

    kept.startTranscription();
    ASSERT_TRUE(kept.transcriptionInProgress());
    TranscriptionViewModel::broadcastReset(notifications); // would reach a freed view model if one stayed registered
    EXPECT_FALSE(kept.transcriptionInProgress());
    EXPECT_EQ(kept.status(), Status::idle());
}

TEST_F(TranscriptionViewModelTest, TheStuckJobCleanUpRunsOncePerProcess)
{
    make(QStringLiteral("A"));
    EXPECT_EQ(stuckJobCleanups, 1); // the first view model of the process starts it
    models.clear(); // the registry empties; the clean-up must not run again
    make(QStringLiteral("B"));
    make(QStringLiteral("C"));
    EXPECT_EQ(stuckJobCleanups, 1);
}

TEST_F(TranscriptionViewModelTest, ProjectChangeResetsOnlyTheViewModelsOfTheProjectLeft)
{
    TranscriptionViewModel& left = make(QStringLiteral("Left"));
    TranscriptionViewModel& other = make(QStringLiteral("Other"));
    left.startTranscription();
    other.startTranscription();
    notifications.post(QStringLiteral("Zelvora.ProjectChanged"), {{QStringLiteral("previousProjectID"), QStringLiteral("Left")}});
    EXPECT_FALSE(left.transcriptionInProgress());
    EXPECT_TRUE(other.transcriptionInProgress());
}

TEST_F(TranscriptionViewModelTest, ResetAllInstancesResumesPreservedCloudJobsAndForceResetsTheRest)
{
    TranscriptionViewModel& preserved = make(QStringLiteral("P"), 1);
    TranscriptionViewModel& reset = make(QStringLiteral("P"), 0);
    reset.startTranscription();
    settings.setValue(QStringLiteral("active_transcription_P_1"), QStringLiteral("tid-1"));
    statusAnswer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("processing")}};

    TranscriptionViewModel::resetAllInstances({QStringLiteral("active_transcription_P_1")});
    EXPECT_TRUE(preserved.transcriptionInProgress());
    EXPECT_EQ(preserved.status(), Status::transcribing(QStringLiteral("Transcribing audio (status: resuming)...")));
    EXPECT_EQ(statusChecks, QStringList{QStringLiteral("tid-1")});
    EXPECT_FALSE(reset.transcriptionInProgress());

    settle();
    EXPECT_EQ(preserved.status(), Status::transcribing(QStringLiteral("Transcribing audio (status: processing)...")));
    EXPECT_EQ(resumed, QStringList{QStringLiteral("tid-1")});
}

TEST_F(TranscriptionViewModelTest, ForcedResetRechecksTheInProgressFlagAfterAFifthOfASecond)
{
    TranscriptionViewModel& model = make();
    model.forceResetAllState();
    stream(QStringLiteral("P"), 0)->send(Status::transcribing(QStringLiteral("late")));
    settle();
    EXPECT_TRUE(model.transcriptionInProgress());
    advance(0.2);
    EXPECT_FALSE(model.transcriptionInProgress());
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: transcriptionInProgress still true after reset, forcing again")));
}

TEST_F(TranscriptionViewModelTest, StoredDefaultOptionIsReadAtCreation)
{
    EXPECT_EQ(make(QStringLiteral("A")).selectedTranscriptionOption(), TranscriptionOption::cloud);
    settings.setValue(QStringLiteral("defaultTranscriptionOption"), QStringLiteral("accurate_local"));
    EXPECT_EQ(make(QStringLiteral("B")).selectedTranscriptionOption(), TranscriptionOption::accurateLocal);
    settings.setValue(QStringLiteral("defaultTranscriptionOption"), QStringLiteral("bogus"));
    EXPECT_EQ(make(QStringLiteral("C")).selectedTranscriptionOption(), TranscriptionOption::cloud);
}

// --- Interrupted cloud jobs

struct ResumeCase {
    const char* name;
    TranscriptionViewModel::StatusCheckResult answer;
    bool keyKept;
    TranscriptionViewModel::Status status;
    bool inProgress;
    QStringList processed;
    QStringList resumed;
};

TEST_F(TranscriptionViewModelTest, ResumeOutcomes)
{
    auto reply = [](const char* status) {
        TranscriptionViewModel::StatusCheckResult r;
        r.reply = QJsonObject{{QStringLiteral("status"), QString::fromLatin1(status)}};
        return r;
    };
    TranscriptionViewModel::StatusCheckResult network;
    network.error = QStringLiteral("Connection refused");
    TranscriptionViewModel::StatusCheckResult notFound;
    notFound.error = QStringLiteral("API Error: 404");
    notFound.notFound = true;
    TranscriptionViewModel::StatusCheckResult noStatus;
    noStatus.reply = QJsonObject{{QStringLiteral("id"), QStringLiteral("t")}};
    const QStringList t{QStringLiteral("t")};
    const std::vector<ResumeCase> cases = {
        {"completed", reply("completed"), true, Status::transcribing(QStringLiteral("Processing completed transcript...")), true, t, {}},
        {"processing", reply("processing"), true, Status::transcribing(QStringLiteral("Transcribing audio (status: processing)...")), true, {}, t},
        {"queued", reply("queued"), true, Status::transcribing(QStringLiteral("Transcribing audio (status: queued)...")), true, {}, t},
        {"service error", reply("error"), false, Status::failed(QStringLiteral("Error in transcription")), false, {}, {}},
        {"network failure keeps the record", network, true, Status::idle(), false, {}, {}},
        {"unknown transcript", notFound, false, Status::idle(), false, {}, {}},
        {"no status", noStatus, false, Status::idle(), false, {}, {}},
    };
    for (const ResumeCase& c : cases) {
        models.clear();
        processed.clear();
        resumed.clear();
        TranscriptionViewModel& model = make();
        settings.setValue(QStringLiteral("active_transcription_P_0"), QStringLiteral("t"));
        statusAnswer = c.answer;
        model.partialReset();
        settle();
        EXPECT_EQ(settings.value(QStringLiteral("active_transcription_P_0")).isValid(), c.keyKept) << c.name;
        EXPECT_EQ(model.status(), c.status) << c.name;
        EXPECT_EQ(model.transcriptionInProgress(), c.inProgress) << c.name;
        EXPECT_EQ(processed, c.processed) << c.name;
        EXPECT_EQ(resumed, c.resumed) << c.name;
        settings.remove(QStringLiteral("active_transcription_P_0"));
    }
}

// A cloud job the service still held when the application last quit is picked up when its
// project's transcript view comes up: polled with its id (the service stores the transcript when
// it is ready), whichever track the view shows. Only a record of this project that names a
// transcript counts.
TEST_F(TranscriptionViewModelTest, AnInterruptedCloudJobIsPickedUpWhenItsProjectsViewComesUp)
{
    struct Case {
        const char* name;
        QString key;
        QVariant value;
        bool resumes;
        bool shownTrack; // the job is of the track the view shows
    };
    const Case cases[] = {
        {"the shown track's transcript", QStringLiteral("active_transcription_P_0"), QStringLiteral("abc123"), true, true},
        {"another track's", QStringLiteral("active_transcription_P_1"), QStringLiteral("abc123"), true, false},
        {"another project's", QStringLiteral("active_transcription_PX_0"), QStringLiteral("abc123"), false, false},
        {"a project whose name goes on", QStringLiteral("active_transcription_P_x_0"), QStringLiteral("abc123"), false, false},
        {"not a transcript id", QStringLiteral("active_transcription_P_0"), QStringLiteral("abc 123"), false, false},
        {"not a text", QStringLiteral("active_transcription_P_0"), QDateTime::currentDateTimeUtc(), false, false},
    };
    for (const Case& c : cases) {
        settings.setValue(c.key, c.value);
        resumed.clear();
        TranscriptionViewModel& model = make(QStringLiteral("P"), 0);
        EXPECT_EQ(resumed, c.resumes ? QStringList{c.value.toString()} : QStringList{}) << c.name;
        EXPECT_TRUE(statusChecks.isEmpty()) << c.name << ": the poll itself asks the service";
        if (c.shownTrack) {
            // The service publishes the job's statuses on the track's stream.
            stream(QStringLiteral("P"), 0)->send(Status::transcribing(QStringLiteral("Transcribing audio (status: processing)...")));
            settle();
            EXPECT_TRUE(model.transcriptionInProgress()) << c.name;
            stream(QStringLiteral("P"), 0)->send(Status::completed(QStringLiteral("P"), 0));
            settle();
            EXPECT_EQ(model.status(), Status::completed(QStringLiteral("P"), 0)) << c.name;
            stream(QStringLiteral("P"), 0)->send(Status::idle());
        } else {
            EXPECT_FALSE(model.transcriptionInProgress()) << c.name;
        }
        models.clear();
        settings.remove(c.key);
    }
}

TEST_F(TranscriptionViewModelTest, ForcedCheckKeepsTheRecordOnFailureAndShowsWhy)
{
    TranscriptionViewModel& model = make();
    settings.setValue(QStringLiteral("active_transcription_P_0"), QStringLiteral("t"));
    statusAnswer = {};
    statusAnswer.error = QStringLiteral("Connection refused");
    model.forceCheckTranscriptionStatus();
    settle();
    EXPECT_EQ(model.status(), Status::failed(QStringLiteral("Failed to check status: Connection refused")));
    EXPECT_TRUE(settings.value(QStringLiteral("active_transcription_P_0")).isValid());

    statusAnswer = {};
    statusAnswer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("error")}};
    model.forceCheckTranscriptionStatus();
    settle();
    EXPECT_EQ(model.status(), Status::failed(QStringLiteral("Transcription error: AssemblyAI reported an error")));
    EXPECT_FALSE(settings.value(QStringLiteral("active_transcription_P_0")).isValid());
}

TEST_F(TranscriptionViewModelTest, ForcedCheckOfACompletedJobRefreshesASecondLater)
{
    TranscriptionViewModel& model = make();
    settings.setValue(QStringLiteral("active_transcription_P_0"), QStringLiteral("t"));
    statusAnswer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("completed")}};
    exists = true;
    lines = someLines(2);
    model.forceCheckTranscriptionStatus();
    settle();
    EXPECT_EQ(processed, QStringList{QStringLiteral("t")});
    EXPECT_TRUE(model.transcriptLines().isEmpty());
    advance(1.0);
    EXPECT_EQ(model.transcriptLines().size(), 2);

    statusAnswer.reply = QJsonObject{{QStringLiteral("status"), QStringLiteral("weird")}};
    advance(0.5);
    model.forceCheckTranscriptionStatus();
    settle();
    EXPECT_EQ(model.status(), Status::transcribing(QStringLiteral("Transcription status: weird")));
}

TEST_F(TranscriptionViewModelTest, RunningTimeAndElapsedText)
{
    TranscriptionViewModel& model = make();
    settings.setValue(QStringLiteral("transcription_start_P_0"), clock->now());
    EXPECT_FALSE(model.isRunningLong());
    EXPECT_FALSE(model.elapsedTimeText());
    model.startTranscription();
    settings.setValue(QStringLiteral("transcription_start_P_0"), clock->now());
    EXPECT_EQ(model.elapsedTimeText(), QStringLiteral("00:00"));
    clock->advance(120);
    EXPECT_FALSE(model.isRunningLong());
    clock->advance(1);
    EXPECT_TRUE(model.isRunningLong());
    EXPECT_EQ(model.elapsedTimeText(), QStringLiteral("02:01"));
    clock->advance(5884);
    EXPECT_EQ(model.elapsedTimeText(), QStringLiteral("100:05"));
}

// --- Starting

TEST_F(TranscriptionViewModelTest, CloudStartEntersOneJobAndIgnoresASecondRequest)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    ASSERT_TRUE(model.queuedJobID());
    EXPECT_TRUE(model.transcriptionInProgress());
    model.startTranscription();
    settle();
    EXPECT_EQ(queue->allJobs().size(), 1);
    EXPECT_EQ(queue->allJobs().first()->type, JobType::transcription);
}

TEST_F(TranscriptionViewModelTest, CloudStartWithoutKeyAsksForOneAndStartsAfterSaving)
{
    cloudKey = false;
    TranscriptionViewModel& model = make();
    alerts.answers = {0};
    typedKey = QStringLiteral("secret-key");
    model.startTranscription();
    settle();
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown[0].messageText, QStringLiteral("API Key Required"));
    EXPECT_EQ(storedKeys, QStringList{QStringLiteral("secret-key")});
    EXPECT_TRUE(queue->allJobs().isEmpty());
    cloudKey = true;
    advance(0.5);
    settle();
    EXPECT_EQ(queue->allJobs().size(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("secret-key")));
}

// The cloud key through the process's key cache, over a keyring that waits behind a prompt
// until the test lets it answer. The model runs its work on its own threads.
TEST_F(TranscriptionViewModelTest, TheCloudKeyComesFromMemoryAndIsSavedOnAWorker)
{
    auto memory = std::make_shared<MemoryKeychainBackend>();
    auto blocking = std::make_shared<BlockingKeychainBackend>(memory);
    auto keyring = std::make_shared<SlowKeychainBackend>(blocking, 0);
    SettingsStore keyringSettings;
    KeychainManager keychain(keyring, keyringSettings, QStringLiteral("com.zelvora.test"));
    APIKeyCache keys(keychain, KeychainManager::APIProvider::assemblyAI);
    TranscriptionViewModel::Dependencies deps = dependencies();
    TranscriptionViewModel::useCloudKeyCache(deps, keys);
    deps.runInBackground = nullptr;
    blocking->hold();
    models.push_back(std::make_unique<TranscriptionViewModel>(deps, QStringLiteral("/videos/P.mp4"), QStringLiteral("P"), 0));
    TranscriptionViewModel& model = *models.back();
    settle();

    // Not answered yet: the cloud method is not shown as lacking a key.
    ASSERT_TRUE(blocking->waitForWaitingCall());
    EXPECT_TRUE(model.cloudApiKeyConfigured());
    // The keyring answers that there is none: the method follows.
    blocking->release();
    ASSERT_TRUE(waitUntil([&] { return !model.cloudApiKeyConfigured(); }, [] { settle(); }, 5000));

    // A start asks for a key, which is saved on a worker; the job starts once it is stored.
    model.setTranscriptionOption(TranscriptionOption::cloud);
    alerts.answers = {0};
    typedKey = QStringLiteral("aai-typed");
    blocking->hold();
    int changes = 0;
    QObject::connect(&model, &TranscriptionViewModel::changed, [&changes] { ++changes; });
    model.startTranscription();
    settle();
    ASSERT_TRUE(blocking->waitForWaitingCall());
    EXPECT_TRUE(queue->allJobs().isEmpty());
    // While the keyring holds the save, the pane is told it is under way, a second start asks
    // nothing, and the waiting save holds no thread of the global pool (painting waits for that
    // pool).
    EXPECT_TRUE(model.isSavingCloudKey());
    EXPECT_GE(changes, 1);
    const auto alertsShown = alerts.shown.size();
    model.startTranscription();
    settle();
    EXPECT_EQ(alerts.shown.size(), alertsShown) << "a second start asked for the key again";
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0);
    blocking->release();
    ASSERT_TRUE(waitUntil([&] { return model.cloudApiKeyConfigured(); }, [] { settle(); }, 5000));
    // The start follows half a second after the save has answered; the save shows as under way
    // until then.
    EXPECT_TRUE(model.isSavingCloudKey());
    ASSERT_TRUE(waitUntil([&] { return queue->allJobs().size() == 1; }, [&] {
        settle();
        advance(0.5);
    }, 5000));
    EXPECT_FALSE(model.isSavingCloudKey());
    EXPECT_TRUE(model.transcriptionInProgress());
    EXPECT_EQ(memory->item(keychain.serviceFor(KeychainManager::APIProvider::assemblyAI),
                           KeychainManager::accountFor(KeychainManager::APIProvider::assemblyAI)),
              QByteArray("aai-typed"));

    // A key deleted elsewhere (the menu's "Clear API Key") is followed too.
    std::optional<bool> deleted;
    keys.remove(nullptr, [&](bool ok) { deleted = ok; });
    ASSERT_TRUE(waitUntil([&] { return deleted.has_value() && !model.cloudApiKeyConfigured(); }, [] { settle(); }, 5000));
    EXPECT_TRUE(keyring->guiThreadCalls().isEmpty()) << keyring->guiThreadCalls().join(", ").toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("The GUI thread waited for the keyring")));
}

// A key typed at the prompt is saved while the keyring waits; meanwhile the pane stops showing
// the track the user pressed Transcribe for. The cloud job is for that track all the same: it
// runs there, never on the track shown when the save ends, and the pane finds it on return.
TEST_F(TranscriptionViewModelTest, TheJobAfterAKeySaveIsForTheTrackItWasAskedFor)
{
    enum class During { nothing, switchTrack, switchAndBack, releasePane };
    const std::pair<During, const char*> cases[] = {{During::nothing, "track kept"},
                                                    {During::switchTrack, "track switched"},
                                                    {During::switchAndBack, "switched and back"},
                                                    {During::releasePane, "pane released"}};
    for (const auto& [during, name] : cases) {
        auto memory = std::make_shared<MemoryKeychainBackend>();
        auto blocking = std::make_shared<BlockingKeychainBackend>(memory);
        SettingsStore keyringSettings;
        KeychainManager keychain(blocking, keyringSettings, QStringLiteral("com.zelvora.test"));
        APIKeyCache keys(keychain, KeychainManager::APIProvider::assemblyAI);
        TranscriptionViewModel::Dependencies deps = dependencies();
        TranscriptionViewModel::useCloudKeyCache(deps, keys);
        deps.runInBackground = nullptr;
        models.push_back(std::make_unique<TranscriptionViewModel>(deps, QStringLiteral("/videos/P.mp4"), QStringLiteral("P"), 0));
        TranscriptionViewModel* model = models.back().get();
        ASSERT_TRUE(waitUntil([&] { return !model->cloudApiKeyConfigured(); }, [] { settle(); }, 5000)) << name;

        alerts.answers = {0};
        typedKey = QStringLiteral("aai-typed");
        blocking->hold();
        model->startTranscription();
        settle();
        ASSERT_TRUE(blocking->waitForWaitingCall()) << name;
        if (during == During::switchTrack || during == During::switchAndBack)
            model->updateTrack(1);
        if (during == During::switchAndBack)
            model->updateTrack(0);
        if (during == During::releasePane) {
            models.clear();
            model = nullptr;
        }
        blocking->release();
        ASSERT_TRUE(waitUntil([&] { return queue->allJobs().size() == 1; }, [&] {
            settle();
            advance(0.5);
        }, 5000)) << name;
        settle();
        advance(1.0);
        ASSERT_EQ(queue->allJobs().size(), 1) << name;
        const QueuedJobPtr job = queue->allJobs().first();
        EXPECT_EQ(job->projectID, QStringLiteral("P")) << name;
        EXPECT_EQ(job->trackID, 0) << name;
        EXPECT_EQ(job->type, JobType::transcription) << name;
        EXPECT_TRUE(job->status().isActive()) << name;
        ASSERT_FALSE(engine.cloudStarts.empty()) << name;
        EXPECT_EQ(engine.cloudStarts.back().track, 0) << name;

        if (model) {
            EXPECT_FALSE(model->isSavingCloudKey()) << name;
            if (during == During::switchTrack) {
                // The pane shows track 1, which nobody asked to transcribe.
                EXPECT_FALSE(model->transcriptionInProgress()) << name;
                EXPECT_FALSE(model->queuedJobID()) << name;
                // Back on track 0, the pane shows the job running.
                model->updateTrack(0);
                ASSERT_TRUE(waitUntil([&] { return model->transcriptionInProgress(); }, [] { settle(); }, 5000)) << name;
            } else {
                EXPECT_TRUE(model->transcriptionInProgress()) << name;
                EXPECT_EQ(model->queuedJobID(), job->id) << name;
            }
        }
        models.clear();
        EXPECT_TRUE(queue->cancelJob(job->id)) << name;
        queue->clearCompletedJobs();
        engine.transcribing.clear();
    }
}

// A job started on one track is that track's: after the pane moves to another track, its cancel
// does not stop it.
TEST_F(TranscriptionViewModelTest, ACancelAfterATrackChangeLeavesTheEarlierTracksJob)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    settle();
    const QUuid id = *model.queuedJobID();
    model.updateTrack(1);
    settle();
    model.cancelTranscription();
    settle();
    EXPECT_TRUE(queue->job(id)->status().isActive());
    EXPECT_FALSE(engine.cancelCalls.contains(QStringLiteral("P_0")));
}

// A typed key the keyring refuses ends the busy state, says so and starts nothing; the next
// start asks for a key again.
TEST_F(TranscriptionViewModelTest, ARefusedKeyEndsTheSaveAndStartsNothing)
{
    cloudKey = false;
    keyringTakesKeys = false;
    TranscriptionViewModel& model = make();
    alerts.answers = {0};
    typedKey = QStringLiteral("aai-typed");
    model.startTranscription();
    settle();
    advance(1.0);
    settle();
    EXPECT_FALSE(model.isSavingCloudKey());
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown.back().informativeText, QStringLiteral("Failed to save API key. Please try again."));
    EXPECT_TRUE(queue->allJobs().isEmpty());

    const auto shown = alerts.shown.size();
    alerts.answers = {1}; // Cancel
    model.startTranscription();
    settle();
    ASSERT_EQ(alerts.shown.size(), shown + 1);
    EXPECT_EQ(alerts.shown.back().messageText, QStringLiteral("API Key Required"));
}

TEST_F(TranscriptionViewModelTest, AnEmptyKeyEntryStoresAndStartsNothing)
{
    cloudKey = false;
    TranscriptionViewModel& model = make();
    alerts.answers = {0};
    typedKey = QString();
    model.startTranscription();
    settle();
    advance(1.0);
    EXPECT_TRUE(storedKeys.isEmpty());
    EXPECT_TRUE(queue->allJobs().isEmpty());
}

TEST_F(TranscriptionViewModelTest, LocalStartWithoutAnyModelAsksForADownload)
{
    TranscriptionViewModel& model = make();
    model.setTranscriptionOption(TranscriptionOption::fastLocal);
    EXPECT_TRUE(model.showModelDownloadView());
    model.startTranscription();
    EXPECT_TRUE(queue->allJobs().isEmpty());
}

TEST_F(TranscriptionViewModelTest, ModelCheckOpensTheSheetFailsOnABadStartOrEntersTheJob)
{
    TranscriptionViewModel& model = make();
    model.startWithModelCheck(TranscriptionOption::accurateLocal);
    EXPECT_TRUE(model.showModelDownloadSheet());
    EXPECT_EQ(model.requiredModelName(), QStringLiteral("whisper-small"));

    downloadedModels << QStringLiteral("whisper-small");
    modelStarts = false;
    model.startWithModelCheck(TranscriptionOption::accurateLocal);
    settle();
    EXPECT_TRUE(model.showError());
    EXPECT_EQ(model.transcriptionError(), QStringLiteral("Failed to initialize transcription model"));
    EXPECT_TRUE(queue->allJobs().isEmpty());

    // The model is there but the speech engine is not: that is what the pane says.
    modelStarts = true;
    speechEngineFound = false;
    model.startWithModelCheck(TranscriptionOption::accurateLocal);
    settle();
    EXPECT_TRUE(model.showError());
    EXPECT_EQ(model.transcriptionError(), WhisperBridgeAdapter::engineNotFoundMessage());
    EXPECT_TRUE(queue->allJobs().isEmpty());

    speechEngineFound = true;
    model.startWithModelCheck(TranscriptionOption::accurateLocal);
    EXPECT_TRUE(queue->allJobs().isEmpty()); // the job follows the test start, on a later turn
    settle();
    ASSERT_EQ(queue->allJobs().size(), 1);
    EXPECT_EQ(queue->allJobs().first()->type, JobType::localTranscription);
    EXPECT_EQ(testStarts, (QStringList{QStringLiteral("whisper-small"), QStringLiteral("whisper-small")}));
}

TEST_F(TranscriptionViewModelTest, ModelChoiceByOptionAndTier)
{
    using Tier = DeviceCapabilityDetector::PerformanceTier;
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::fastLocal, Tier::low), QStringLiteral("whisper-tiny"));
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::fastLocal, Tier::medium), QStringLiteral("whisper-tiny"));
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::fastLocal, Tier::high), QStringLiteral("whisper-small"));
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::accurateLocal, Tier::low), QStringLiteral("whisper-small"));
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::accurateLocal, Tier::medium), QStringLiteral("whisper-medium"));
    EXPECT_EQ(TranscriptionViewModel::modelNameFor(TranscriptionOption::accurateLocal, Tier::high), QStringLiteral("whisper-large-v3"));
    EXPECT_TRUE(TranscriptionViewModel::modelNameFor(TranscriptionOption::cloud, Tier::high).isEmpty());
}

TEST_F(TranscriptionViewModelTest, ModelDownloadRequiredOpensTheSheetOnlyWithAName)
{
    TranscriptionViewModel& model = make();
    notifications.post(QStringLiteral("ModelDownloadRequired"), {{QStringLiteral("modelName"), 5}});
    settle();
    EXPECT_FALSE(model.showModelDownloadSheet());
    notifications.post(QStringLiteral("ModelDownloadRequired"), {{QStringLiteral("modelName"), QStringLiteral("whisper-tiny")}});
    settle();
    EXPECT_TRUE(model.showModelDownloadSheet());
    EXPECT_TRUE(model.modelDownloadRequired());
    EXPECT_EQ(model.requiredModelName(), QStringLiteral("whisper-tiny"));
    model.handleModelDownloadCancelled();
    EXPECT_FALSE(model.showModelDownloadSheet());
    EXPECT_EQ(model.transcriptionError(), QStringLiteral("Transcription cancelled because required model was not downloaded."));
}

// --- Following a job

TEST_F(TranscriptionViewModelTest, CompletionRunsOnceAndLoadsTheLinesInTimedSteps)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    exists = true;
    emptyLineAnswers = 1;
    lines = someLines(3);
    stream(QStringLiteral("P"), 0)->send(Status::completed(QStringLiteral("P"), 0));
    stream(QStringLiteral("P"), 0)->send(Status::completed(QStringLiteral("P"), 0));
    settle();
    EXPECT_FALSE(model.transcriptionInProgress());
    advance(0.2);
    EXPECT_EQ(forgottenAnswers, 1); // the stored transcript is not hidden by an earlier "no"
    advance(0.6);
    EXPECT_TRUE(model.hasTranscript());
    EXPECT_TRUE(model.transcriptLines().isEmpty()); // step 3 found nothing
    advance(0.2);
    EXPECT_EQ(model.transcriptLines().size(), 3); // the one retry
    EXPECT_EQ(lineLoads, 2);
    advance(5);
    EXPECT_EQ(lineLoads, 2); // the second completed status ran no second set of steps
}

TEST_F(TranscriptionViewModelTest, StatusesOfAnotherTrackAreIgnored)
{
    TranscriptionViewModel& model = make();
    model.handleStatusUpdate(Status::transcribing(QStringLiteral("working")));
    model.handleStatusUpdate(Status::completed(QStringLiteral("P"), 1));
    EXPECT_EQ(model.status(), Status::transcribing(QStringLiteral("working")));
    EXPECT_TRUE(model.transcriptionInProgress());
}

struct ErrorAlertCase {
    const char* name;
    QString message;
    QString messageText;
    QString informative;
    QStringList buttons;
};

TEST_F(TranscriptionViewModelTest, FailureAlertsSplitParagraphsAndOfferARetryWhereItCanHelp)
{
    const std::vector<ErrorAlertCase> cases = {
        {"plain", QStringLiteral("Upload failed"), QStringLiteral("Transcription Error"), QStringLiteral("Upload failed"),
         {QStringLiteral("OK"), QStringLiteral("Try Again")}},
        {"two paragraphs", QStringLiteral("Title\n\nDetails here\n\nmore"), QStringLiteral("Title"), QStringLiteral("Details here"),
         {QStringLiteral("OK"), QStringLiteral("Try Again")}},
        {"key problem", QStringLiteral("Invalid API key"), QStringLiteral("Transcription Error"), QStringLiteral("Invalid API key"),
         {QStringLiteral("OK")}},
        // A stored key the keyring did not give is there once it is unlocked: that is tried again.
        {"key unreadable", TranscriptionError::apiKeyUnreadable().failedStatus().errorText(),
         QStringLiteral("The API key could not be read from the keyring."), QStringLiteral("Unlock it and try again."),
         {QStringLiteral("OK"), QStringLiteral("Try Again")}},
        {"silent audio", QStringLiteral("The track is silent"), QStringLiteral("Transcription Error"), QStringLiteral("The track is silent"),
         {QStringLiteral("OK")}},
    };
    make();
    for (const ErrorAlertCase& c : cases) {
        alerts.shown.clear();
        stream(QStringLiteral("P"), 0)->send(Status::failed(c.message));
        settle();
        ASSERT_EQ(alerts.shown.size(), 1u) << c.name;
        EXPECT_EQ(alerts.shown[0].messageText, c.messageText) << c.name;
        EXPECT_EQ(alerts.shown[0].informativeText, c.informative) << c.name;
        EXPECT_EQ(alerts.shown[0].buttons, c.buttons) << c.name;
    }
}

TEST_F(TranscriptionViewModelTest, JobProgressMapsOntoTheShownStatus)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    settle();
    const QUuid id = *model.queuedJobID();
    queue->updateJobStatus(id, JobStatus::processing(0.25));
    EXPECT_EQ(model.status(), Status::extractingAudio(0.5));
    queue->updateJobStatus(id, JobStatus::processing(0.6));
    EXPECT_EQ(model.status(), Status::uploadingAudio());
    queue->updateJobStatus(id, JobStatus::processing(0.853));
    EXPECT_EQ(model.status(), Status::transcribing(QStringLiteral("Processing audio... 85%")));
    exists = true;
    lines = someLines(1);
    queue->updateJobStatus(id, JobStatus::completed());
    settle();
    EXPECT_FALSE(model.queuedJobID());
    EXPECT_EQ(model.transcriptLines().size(), 1);
}

TEST_F(TranscriptionViewModelTest, ANewJobIsFollowedToItsEndAfterAnEarlierCancel)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    settle();
    model.cancelTranscription();
    settle();
    EXPECT_TRUE(model.isCompletionHandled());
    queue->clearCompletedJobs();

    model.startTranscription();
    EXPECT_FALSE(model.isCompletionHandled());
    exists = true;
    lines = someLines(2);
    stream(QStringLiteral("P"), 0)->send(Status::transcribing(QStringLiteral("Transcribing")));
    stream(QStringLiteral("P"), 0)->send(Status::completed(QStringLiteral("P"), 0));
    settle();
    advance(1.0);
    EXPECT_EQ(model.transcriptLines().size(), 2);
}

TEST_F(TranscriptionViewModelTest, CancelStopsTheQueuedJobAndShowsTheEnginesCancelText)
{
    TranscriptionViewModel& model = make();
    model.startTranscription();
    settle();
    const QUuid id = *model.queuedJobID();
    stream(QStringLiteral("P"), 0)->send(Status::failed(QStringLiteral("Transcription canceled by user")));
    alerts.shown.clear();
    model.cancelTranscription();
    settle();
    EXPECT_FALSE(model.queuedJobID());
    EXPECT_TRUE(queue->job(id)->status().isFailed());
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown.back().informativeText, QStringLiteral("Transcription canceled by user"));
    EXPECT_EQ(alerts.shown.back().buttons, (QStringList{QStringLiteral("OK"), QStringLiteral("Try Again")}));
    EXPECT_FALSE(model.transcriptionInProgress());
}

// The engine ends a cancelled cloud job on the track's status stream while the cancel runs, as
// the real service does: the user is told once, not once per subscription.
TEST_F(TranscriptionViewModelTest, OneCancelShowsOneAlert)
{
    const auto token = engine.subscribeTerminalStatuses(
        [this](const QString& projectID, int track, const Status& status) { stream(projectID, track)->send(status); });
    TranscriptionViewModel& model = make();
    model.startTranscription();
    settle();
    ASSERT_TRUE(engine.isTranscribing(QStringLiteral("P"), 0));
    alerts.shown.clear();
    model.cancelTranscription();
    settle();
    advance(1.0);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown[0].informativeText, QStringLiteral("Transcription canceled by user"));
    EXPECT_FALSE(model.transcriptionInProgress());
    engine.unsubscribeTerminalStatuses(token);
}

// The failed-job check when the pane appears brings up the track's failure only while no later
// transcription of the track has completed: Try Again on an older failure would replace the newer
// transcript. A cancel counts as a failure.
TEST_F(TranscriptionViewModelTest, TheFailedJobCheckSkipsFailuresAnotherTranscriptionOutdated)
{
    struct Step {
        enum Kind { fail, cancel, complete, rerunAndFail } kind;
        JobType type = JobType::transcription;
        int track = 0;
        QString text = {};
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<QString> shown; // the failure brought up, if any
    };
    const QString early = QStringLiteral("Audio file not found");
    const QString late = QStringLiteral("Upload failed");
    const QString canceled = QueueService::canceledByUserText();
    const std::vector<Case> cases = {
        {"failure alone", {{Step::fail, JobType::transcription, 0, early}}, early},
        {"failure, then a cloud transcription completed", {{Step::fail, JobType::transcription, 0, early}, {Step::complete}}, std::nullopt},
        {"failure, then an on-device transcription completed",
         {{Step::fail, JobType::transcription, 0, early}, {Step::complete, JobType::localTranscription}}, std::nullopt},
        {"completed, then a failure", {{Step::complete}, {Step::fail, JobType::transcription, 0, late}}, late},
        {"failure, completed, failure again",
         {{Step::fail, JobType::transcription, 0, early}, {Step::complete}, {Step::fail, JobType::localTranscription, 0, late}}, late},
        {"failure run again after the completion",
         {{Step::fail, JobType::transcription, 0, early}, {Step::complete}, {Step::rerunAndFail, JobType::transcription, 0, late}}, late},
        {"cancel, then completed", {{Step::cancel}, {Step::complete}}, std::nullopt},
        {"completed, then a cancel", {{Step::complete}, {Step::cancel}}, canceled},
        {"failure, then key moments completed", {{Step::fail, JobType::transcription, 0, early}, {Step::complete, JobType::keyMoments}}, early},
        {"failure, then another track completed", {{Step::fail, JobType::transcription, 0, early}, {Step::complete, JobType::transcription, 1}}, early},
    };
    for (const Case& c : cases) {
        const QString project = QStringLiteral("F%1").arg(&c - cases.data());
        QueuedJobPtr rerun;
        for (const Step& step : c.steps) {
            if (step.kind == Step::rerunAndFail) {
                // The failed job that came before the completion is started again and fails again.
                ASSERT_TRUE(rerun) << c.name;
                rerun->beginRun();
                rerun->setStatus(JobStatus::failed(step.text));
                continue;
            }
            auto job = std::make_shared<QueuedJob>(step.type, project, step.track, project);
            if (step.kind == Step::complete) {
                job->setStatus(JobStatus::completed());
            } else {
                job->setStatus(JobStatus::failed(step.kind == Step::cancel ? canceled : step.text));
            }
            queue->addJob(job);
            if (step.kind != Step::complete)
                rerun = job;
        }
        settle();
        TranscriptionViewModel& model = make(project, 0);
        alerts.shown.clear();
        model.checkForFailedJob();
        settle();
        if (c.shown) {
            ASSERT_EQ(alerts.shown.size(), 1u) << c.name;
            EXPECT_EQ(alerts.shown[0].informativeText, *c.shown) << c.name;
        } else {
            EXPECT_TRUE(alerts.shown.empty()) << c.name;
        }
        models.clear();
    }
}

// The pane's check against the queue (on appearance and every few seconds) while an on-device
// job of its track runs keeps showing that job: the pane does not fall back to its Transcribe
// buttons while the engine works.
TEST_F(TranscriptionViewModelTest, SyncWithQueueKeepsARunningOnDeviceJobInProgress)
{
    TranscriptionViewModel& model = make();
    const QueuedJobPtr job = queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("P"), TranscriptionOption::fastLocal);
    settle();
    stream(QStringLiteral("P"), 0)->send(Status::transcribing(QStringLiteral("Transcribing")));
    settle();
    ASSERT_TRUE(model.transcriptionInProgress());
    model.syncWithQueue();
    settle();
    EXPECT_TRUE(model.transcriptionInProgress());
    EXPECT_EQ(model.status(), Status::transcribing(QStringLiteral("Transcribing")));
    EXPECT_FALSE(log.contains(QStringLiteral("No active job in queue but UI shows in progress")));

    // The engine's stream is idle all along for an on-device job: an idle status (a renewed
    // subscription starts with one) leaves the running job shown.
    stream(QStringLiteral("P"), 0)->send(Status::idle());
    settle();
    EXPECT_TRUE(model.transcriptionInProgress());
    // The pane's cancel stops the job it shows, though another road started it.
    model.cancelTranscription();
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(QueueService::canceledByUserText()));
    EXPECT_FALSE(model.transcriptionInProgress());
}

// Which jobs of the pane's project and track show it as in progress: a transcription of either
// kind that the queue has not finished. The check on appearance, the periodic check and a start
// all agree: while such a job is there, a start enters nothing.
TEST_F(TranscriptionViewModelTest, AnUnfinishedTranscriptionOfEitherKindShowsAsInProgress)
{
    enum class Stage { pending, processing, completed, failed, cancelled };
    const std::pair<JobType, const char*> types[] = {{JobType::localTranscription, "on-device"},
                                                     {JobType::transcription, "cloud"},
                                                     {JobType::keyMoments, "key moments"}};
    const std::pair<Stage, const char*> stages[] = {{Stage::pending, "pending"},
                                                    {Stage::processing, "processing"},
                                                    {Stage::completed, "completed"},
                                                    {Stage::failed, "failed"},
                                                    {Stage::cancelled, "cancelled"}};
    int index = 0;
    for (const auto& [type, typeName] : types) {
        for (const auto& [stage, stageName] : stages) {
            const std::string name = std::string(typeName) + ", " + stageName;
            const QString project = QStringLiteral("T%1").arg(index++);
            const bool expected = type != JobType::keyMoments && (stage == Stage::pending || stage == Stage::processing);
            auto job = std::make_shared<QueuedJob>(type, project, 0, project);
            if (stage == Stage::processing)
                job->setStatus(JobStatus::processing(0.4));
            else if (stage == Stage::completed)
                job->setStatus(JobStatus::completed());
            else if (stage == Stage::failed)
                job->setStatus(JobStatus::failed(QStringLiteral("Audio file not found")));
            // A start that is not ignored enters a cloud job that keeps running.
            engine.extracted.insert(project + QStringLiteral("_0"));
            queue->addJob(job);
            if (stage == Stage::cancelled) {
                ASSERT_TRUE(queue->cancelJob(job->id)) << name;
            }
            // Another track's and another project's jobs never count.
            queue->addJob(std::make_shared<QueuedJob>(JobType::localTranscription, project, 1, project));
            queue->addJob(std::make_shared<QueuedJob>(JobType::transcription, QStringLiteral("Elsewhere"), 0, project));
            settle();

            // On appearance (the pane checks the queue when it is shown).
            TranscriptionViewModel& model = make(project, 0);
            model.syncWithQueue();
            settle();
            EXPECT_EQ(model.transcriptionInProgress(), expected) << name;
            EXPECT_EQ(model.hasQueuedTranscriptionJob(), expected) << name;
            // The periodic check while the pane shows a job in progress.
            stream(project, 0)->send(Status::transcribing(QStringLiteral("Transcribing")));
            settle();
            ASSERT_TRUE(model.transcriptionInProgress()) << name;
            model.syncWithQueue();
            settle();
            EXPECT_EQ(model.transcriptionInProgress(), expected) << name;
            EXPECT_EQ(model.status() == Status::idle(), !expected) << name;
            // The periodic check after a reset (a track change broadcasts one).
            model.forceResetAllState();
            model.syncWithQueue();
            settle();
            EXPECT_EQ(model.transcriptionInProgress(), expected) << name;
            // A start, right after a reset, before any check has run.
            model.forceResetAllState();
            const auto before = queue->allJobs().size();
            model.startTranscription();
            settle();
            EXPECT_EQ(queue->allJobs().size(), expected ? before : before + 1) << name;
            EXPECT_TRUE(model.transcriptionInProgress()) << name;
            models.clear();
        }
    }
}

// The reported road: an on-device start, the pane's periodic check while the engine runs, and a
// second press of Transcribe. One job runs, to its own end.
TEST_F(TranscriptionViewModelTest, ASecondStartWhileAnOnDeviceJobRunsIsIgnored)
{
    downloadedModels << QStringLiteral("whisper-tiny");
    TranscriptionViewModel& model = make();
    model.setTranscriptionOption(TranscriptionOption::fastLocal);
    model.startTranscription();
    // Checked before the queue has even entered the job.
    model.syncWithQueue();
    EXPECT_TRUE(model.transcriptionInProgress());
    settle();
    ASSERT_EQ(engine.localStarts.size(), 1u);
    const QueuedJobPtr job = queue->allJobs().first();
    TranscriptionProgressUpdate update;
    update.progress = 40;
    engine.localStarts[0].stream->send(update);
    settle();
    ASSERT_TRUE(job->status().isProcessing());

    model.syncWithQueue();
    settle();
    EXPECT_TRUE(model.transcriptionInProgress());
    model.startTranscription();
    settle();
    // The reset a track change broadcasts, then a press before the next periodic check.
    TranscriptionViewModel::broadcastReset(notifications);
    model.startTranscription();
    settle();
    EXPECT_TRUE(model.transcriptionInProgress());
    EXPECT_EQ(queue->allJobs().size(), 1);
    EXPECT_EQ(engine.localStarts.size(), 1u);
    EXPECT_TRUE(job->status().isProcessing());

    update.progress = 100;
    update.isComplete = true;
    update.finalTranscript = TranscriptionTypes::Transcript{QStringLiteral("hello"), {}, QStringLiteral("P"), 0};
    engine.localStarts[0].stream->send(update);
    engine.localStarts[0].stream->finish();
    // The transcript is saved on a worker; the job ends once the save has.
    EXPECT_TRUE(waitUntil([&] { return job->status() == JobStatus::completed(); }, [] { settle(); }, 5000));
    // The queue holds no job any more: the periodic check ends the in-progress state.
    model.syncWithQueue();
    settle();
    EXPECT_FALSE(model.transcriptionInProgress());
}

// --- Loading

TEST_F(TranscriptionViewModelTest, LoadSkipsLinesAlreadyShownAndRefreshReloadsOnceAfterABurst)
{
    exists = true;
    lines = someLines(2);
    TranscriptionViewModel& model = make();
    EXPECT_EQ(model.transcriptLines().size(), 2);
    const int loads = lineLoads;
    model.loadTranscript();
    settle();
    EXPECT_EQ(lineLoads, loads);

    model.refreshTranscript();
    advance(0.2);
    model.refreshTranscript();
    advance(0.2);
    model.refreshTranscript();
    advance(0.4);
    EXPECT_EQ(lineLoads, loads);
    advance(0.1);
    settle();
    EXPECT_EQ(lineLoads, loads + 1);
    EXPECT_EQ(existenceInvalidations, 1);
}

TEST_F(TranscriptionViewModelTest, DisplayUpdatesAreThrottledToOnePerInterval)
{
    TranscriptionViewModel& model = make();
    int changes = 0;
    QObject::connect(&model, &TranscriptionViewModel::changed, [&changes] { ++changes; });
    clock->advance(1.0);
    model.updateUIWithDebounce();
    EXPECT_EQ(changes, 1);
    advance(0.1);
    model.updateUIWithDebounce();
    advance(0.1);
    model.updateUIWithDebounce();
    EXPECT_EQ(changes, 1);
    advance(0.19);
    EXPECT_EQ(changes, 1);
    advance(0.01);
    EXPECT_EQ(changes, 2); // at 0.4 s
}

TEST_F(TranscriptionViewModelTest, UpdateTrackKeepsTheShownLinesUntilALoadReplacesThem)
{
    exists = true;
    lines = someLines(2);
    TranscriptionViewModel& model = make();
    exists = false;
    model.updateTrack(1);
    EXPECT_EQ(model.audioTrack(), 1);
    EXPECT_FALSE(model.hasTranscript());
    EXPECT_EQ(model.status(), Status::idle());
    EXPECT_EQ(model.transcriptLines().size(), 2);
}

// Every read of the store (existence, lines, cache reset, the extracted audio, the export text)
// runs on a worker: the GUI thread never waits on the store's queue.
TEST_F(TranscriptionViewModelTest, TheStoreIsNeverReadOnTheCallingThread)
{
    std::deque<std::function<void()>> pending;
    QStringList reads;
    auto deps = dependencies();
    deps.runInBackground = [&pending](std::function<void()> work) { pending.push_back(std::move(work)); };
    deps.transcriptExists = [&reads](const QString&, int) { reads << QStringLiteral("exists"); return true; };
    deps.getFormattedTranscript = [&reads](const QString&, int) {
        reads << QStringLiteral("lines");
        return std::optional<DisplayLines>(DisplayLines{{QStringLiteral("hello"), 0.0}});
    };
    deps.resetTranscriptCache = [&reads](const QString&, std::optional<int>) { reads << QStringLiteral("reset"); };
    deps.isAudioExtracted = [&reads](const QString&, int) { reads << QStringLiteral("audio"); return true; };
    deps.formattedTranscriptContent = [&reads](const QString&, int) { reads << QStringLiteral("export"); return std::optional<QString>(); };

    TranscriptionViewModel model(deps, QString(), QStringLiteral("P"), 0);
    model.updateTrack(1);
    model.loadTranscript();
    model.forceRefresh();
    model.refreshTranscript();
    model.handleStatusUpdate(Status::completed(QStringLiteral("P"), 1));
    advance(1.0);
    settle();
    EXPECT_TRUE(reads.isEmpty()) << reads.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(model.isLoadingTranscript()); // the pane shows that the transcript is on its way

    while (!pending.empty()) {
        auto work = std::move(pending.front());
        pending.pop_front();
        work();
        settle();
    }
    for (const char* read : {"exists", "lines", "reset", "audio"})
        EXPECT_TRUE(reads.contains(QString::fromLatin1(read))) << read;
    EXPECT_TRUE(model.hasTranscript());
    EXPECT_EQ(model.transcriptLines().size(), 1);
    reads.clear();
    model.exportTranscript();
    EXPECT_TRUE(reads.isEmpty());
    ASSERT_EQ(pending.size(), 1u);
}

// Work started for track 0 comes back after the panel moved the view model to track 1, which has
// no transcript: the result is dropped, so track 1 never shows track 0's lines or state.
TEST_F(TranscriptionViewModelTest, WorkForAnEarlierTrackThatFinishesLateIsDropped)
{
    struct Case {
        const char* name;
        std::function<void(TranscriptionViewModel&, std::function<void()> runAll)> start;
        int linesKept; // lines loaded before the change stay (unshown) until a load replaces them
    };
    const std::vector<Case> cases = {
        {"a load", [](TranscriptionViewModel&, std::function<void()>) {}, 0}, // the first check found track 0's transcript
        {"a forced refresh",
         [](TranscriptionViewModel& model, std::function<void()> runAll) {
             runAll();
             ASSERT_EQ(model.transcriptLines().size(), 1);
             model.forceRefresh();
         },
         1},
    };
    for (const Case& c : cases) {
        std::deque<std::function<void()>> pending;
        auto deps = dependencies();
        deps.runInBackground = [&pending](std::function<void()> work) { pending.push_back(std::move(work)); };
        deps.transcriptExists = [](const QString&, int track) { return track == 0; };
        deps.getFormattedTranscript = [](const QString&, int track) -> std::optional<DisplayLines> {
            if (track != 0)
                return std::nullopt;
            return DisplayLines{{QStringLiteral("said on track zero"), 1.0}};
        };
        auto runAll = [&pending] {
            while (!pending.empty()) {
                auto work = std::move(pending.front());
                pending.pop_front();
                work();
                settle();
            }
        };
        TranscriptionViewModel model(deps, QString(), QStringLiteral("P"), 0);
        ASSERT_FALSE(pending.empty()) << c.name << ": the store was asked on the GUI thread";
        pending.front()(); // the existence check of track 0 answers; its load is started
        pending.pop_front();
        settle();
        c.start(model, runAll);
        std::deque<std::function<void()>> late;
        late.swap(pending);
        ASSERT_FALSE(late.empty()) << c.name;

        model.updateTrack(1);
        runAll();                 // track 1's own check: no transcript
        for (auto& work : late)   // then track 0's work finishes
            work();
        settle();
        runAll();
        advance(1.0);

        EXPECT_EQ(model.audioTrack(), 1) << c.name;
        EXPECT_FALSE(model.hasTranscript()) << c.name;
        EXPECT_EQ(model.status(), Status::idle()) << c.name;
        EXPECT_FALSE(model.isLoadingTranscript()) << c.name;
        EXPECT_EQ(model.transcriptLines().size(), c.linesKept) << c.name;
        // The guard of the forced refresh ends: another one reaches the store again.
        model.forceRefresh();
        EXPECT_FALSE(pending.empty()) << c.name;
        runAll();
    }
}

TEST_F(TranscriptionViewModelTest, ExportWritesTheContentToTheChosenFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.txt"));
    exists = true;
    lines = someLines(1);
    exportContent = QStringLiteral("# Transcript\n\n[00:00] hi\n\n");
    auto deps = dependencies();
    QString suggested;
    deps.chooseExportFile = [&](const QString& name) {
        suggested = name;
        return std::optional<QString>(target);
    };
    TranscriptionViewModel model(deps, QString(), QStringLiteral("P"), 0);
    settle();
    model.exportTranscript();
    settle();
    EXPECT_EQ(suggested, QStringLiteral("P_transcript.txt"));
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(written.readAll()), *exportContent);
    ASSERT_FALSE(alerts.shown.empty());
    EXPECT_EQ(alerts.shown.back().messageText, QStringLiteral("Transcript Exported"));
}

} // namespace
} // namespace zelvora::testing
