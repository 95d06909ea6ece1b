/*
 * Tests on-device transcription jobs against the fake engine. Progress percentages become job
 * fractions, and a job ends once, on the outcome of its transcript save, which runs on a worker
 * thread. A second job of the same track replaces the first, a missing model or speech engine
 * fails the job before any start, and audio is extracted before the model check. The helper
 * start() adds a job through the queue, or, with no option, builds a localTranscription job and
 * passes it to addJob and processJob; it then counts terminal status changes. The last test uses
 * the real TranscriptionService behind the adapter with stubbed store functions.
 */
#include "QueueFixture.h"
#include "support/WaitUntil.h"

#include "queue/TranscriptionEngineAdapter.h"
#include "transcription/TranscriptionService.h"

#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <future>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// A mid-run update; the tests expect the percent to appear as a fraction in the job status, so 30
// becomes processing(0.3).
TranscriptionProgressUpdate progress(double percent)
{
    TranscriptionProgressUpdate update;
    update.progress = percent;
    update.stage = QStringLiteral("Transcribing");
    return update;
}

// The closing update carries the transcript to be saved, for project P and track 0, the same as
// the jobs under test.
TranscriptionProgressUpdate finalUpdate()
{
    TranscriptionProgressUpdate update;
    update.progress = 100;
    update.stage = QStringLiteral("Completed");
    update.isComplete = true;
    update.finalTranscript = TranscriptionTypes::Transcript{QStringLiteral("hello"), {}, QStringLiteral("P"), 0};
    return update;
}

class LocalTranscriptionJobTest : public QueueFixture {
protected:
    QueuedJobPtr start(std::optional<TranscriptionOption> option = TranscriptionOption::fastLocal)
    {
        // With no option, the job type alone selects on-device work, and the model check then sees
        // accurate_local.
        QueuedJobPtr job = option ? queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), *option)
                                  : std::make_shared<QueuedJob>(JobType::localTranscription, QStringLiteral("P"), 0,
                                                                QStringLiteral("Talk"));
        if (!option) {
            queue->addJob(job);
            queue->processJob(job);
        }
        settle();
        // The counter is connected only after settle(), so an end reached while starting is not
        // counted; the tests that read it use jobs still running at this point.
        QObject::connect(job.get(), &QueuedJob::statusChanged, job.get(), [this, job] {
            if (job->status().isTerminal())
                ++terminalAssignments;
        });
        return job;
    }
    int terminalAssignments = 0;
};

TEST_F(LocalTranscriptionJobTest, EndsOnTheOutcomeOfTheSave)
{
    struct Case {
        const char* name;
        std::optional<QString> saveError;
        bool publishesStatus;
        bool deliverFinal;
        std::optional<StreamError> streamError;
        JobStatus expected;
    };
    const Case cases[] = {
        {"saved", std::nullopt, true, true, std::nullopt, JobStatus::completed()},
        {"save failed", QStringLiteral("Failed to save transcript: disk full"), true, true, std::nullopt,
         JobStatus::failed(QStringLiteral("Failed to save transcript: disk full"))},
        // The job's own record of the save decides, also when no status about it reaches the queue.
        {"saved, quietly", std::nullopt, false, true, std::nullopt, JobStatus::completed()},
        {"save failed, quietly", QStringLiteral("Failed to save transcript: disk full"), false, true, std::nullopt,
         JobStatus::failed(QStringLiteral("Failed to save transcript: disk full"))},
        {"no final transcript", std::nullopt, true, false, std::nullopt,
         JobStatus::failed(QStringLiteral("Transcription completed but no transcript was saved"))},
        {"engine failed", std::nullopt, true, false, StreamError{QStringLiteral("whisper"), 1, QStringLiteral("Audio file not found")},
         JobStatus::failed(QStringLiteral("Transcription failed: Audio file not found"))},
    };
    // Marking the audio extracted skips extraction, so each case starts the engine at once.
    engine.extracted.insert(QStringLiteral("P_0"));
    for (const Case& c : cases) {
        engine.saveError = c.saveError;
        engine.publishesSaveStatus = c.publishesStatus;
        terminalAssignments = 0;
        QueuedJobPtr job = start();
        ASSERT_FALSE(engine.localStarts.empty()) << c.name;
        // Each case adds one start, so back() is this case's stream.
        auto stream = engine.localStarts.back().stream;
        for (double percent : {5.0, 10.0, 30.0}) {
            stream->send(progress(percent));
            settle();
            EXPECT_EQ(job->status(), JobStatus::processing(percent / 100.0)) << c.name;
        }
        if (c.deliverFinal)
            stream->send(finalUpdate());
        // Finishing with an error makes the job fail with that error's message after
        // "Transcription failed: ", as the last row expects.
        stream->finish(c.streamError);
        // The save happens off the GUI thread, so settle() alone would not be enough here.
        finishWork(); // the save runs on a worker
        EXPECT_EQ(job->status(), c.expected) << c.name;
        // Exactly one terminal change per job, even when both the save's own result and a
        // published status about it arrive.
        EXPECT_EQ(terminalAssignments, 1) << c.name << ": a job ends once";
        stream->send(progress(50)); // after the end: ignored
        settle();
        EXPECT_EQ(job->status(), c.expected) << c.name;
    }
    // fastLocal maps to the fake's tiny model name, so the first initialized model shows which
    // option was used.
    EXPECT_EQ(engine.initializedModels.first(), QStringLiteral("whisper-tiny"));
}

// A second on-device job of the same track, entered through the queue itself, replaces the first
// in the engine: the first ends once, as cancelled, and the second runs to its own end.
TEST_F(LocalTranscriptionJobTest, AJobReplacedByASecondOfItsTrackEndsCancelled)
{
    engine.extracted.insert(QStringLiteral("P_0"));
    QueuedJobPtr first = start();
    ASSERT_EQ(engine.localStarts.size(), 1u);
    engine.localStarts[0].stream->send(progress(40));
    settle();
    ASSERT_TRUE(first->status().isProcessing());

    // The fake engine, like the bridge, cancels the running stream of P_0 when a new one starts,
    // sending Cancelled with its reason.
    QueuedJobPtr second = queue->addTranscriptionJob(QStringLiteral("P"), 0, QStringLiteral("Talk"), TranscriptionOption::fastLocal);
    settle();
    ASSERT_EQ(engine.localStarts.size(), 2u);
    EXPECT_EQ(first->status(), JobStatus::failed(QStringLiteral("Transcription was cancelled")));
    EXPECT_EQ(terminalAssignments, 1);
    EXPECT_TRUE(second->status().isProcessing());

    engine.localStarts[1].stream->send(finalUpdate());
    engine.localStarts[1].stream->finish();
    finishWork();
    EXPECT_EQ(second->status(), JobStatus::completed());
    EXPECT_EQ(first->status(), JobStatus::failed(QStringLiteral("Transcription was cancelled")));
    // Still 1: the first job did not end a second time, and the second job has no counter because
    // it was not made through start().
    EXPECT_EQ(terminalAssignments, 1);
    // Only the second job's transcript was saved; the cancelled first one never saved.
    EXPECT_EQ(engine.savedTranscripts.size(), 1u);
}

// The final transcript is written on a worker (a long transcript is one insert per segment), and
// the job's end waits for that save: it ends on its outcome, never before it.
TEST_F(LocalTranscriptionJobTest, TheTranscriptIsSavedOnAWorkerAndTheJobEndsAfterTheSave)
{
    engine.extracted.insert(QStringLiteral("P_0"));
    std::promise<void> release;
    // The shared future is copied into the save hook, which runs on another thread, while the
    // promise stays with the test.
    std::shared_future<void> released = release.get_future().share();
    std::atomic_bool saving{false};
    // Holds the save until released (two seconds at most, so a save made in place cannot hang the test).
    engine.duringSave = [&saving, released] {
        saving = true;
        released.wait_for(std::chrono::seconds(2));
    };
    QueuedJobPtr job = start();
    ASSERT_EQ(engine.localStarts.size(), 1u);
    auto stream = engine.localStarts[0].stream;
    stream->send(finalUpdate());
    stream->finish();
    settle();
    // Polls for up to 5000 ms until the worker has entered the save.
    ASSERT_TRUE(waitUntil([&] { return saving.load(); }, 5000));
    settle();
    EXPECT_NE(engine.saveThread, QThread::currentThread()) << "the transcript was saved on the GUI thread";
    // No progress was sent, and the completing update did not move the status, so it stays at its
    // start value 0.0 while the save is held.
    EXPECT_EQ(job->status(), JobStatus::processing(0.0)) << "the job ended before its transcript was saved";
    EXPECT_EQ(terminalAssignments, 0);

    // Releasing the promise lets the held save return, and only then may the job end.
    release.set_value();
    finishWork();
    EXPECT_EQ(job->status(), JobStatus::completed());
    EXPECT_EQ(terminalAssignments, 1);
}

TEST_F(LocalTranscriptionJobTest, MissingModelFailsTheJobAndAsksForItsDownloadOnce)
{
    engine.extracted.insert(QStringLiteral("P_0"));
    engine.modelAvailable = false;
    // The model check fails with this message, which becomes the job's failure reason word for
    // word.
    engine.modelMessage = QStringLiteral("Model whisper-medium is not downloaded. Please download it from the Model Management view.");
    QStringList requested;
    // Collects the modelName from each download-required notification, so the test can check that
    // exactly one request was made.
    NotificationObservation observer(notifications, QString::fromLatin1(QueueService::modelDownloadRequiredNotification),
                                     [&](const Notification& n) { requested << n.userInfo.value(QStringLiteral("modelName")).toString(); });
    QueuedJobPtr job = start(std::nullopt); // no method: the accurate one
    EXPECT_EQ(engine.checkedOptions, QStringList{QStringLiteral("accurate_local")});
    EXPECT_EQ(job->status(), JobStatus::failed(*engine.modelMessage));
    // The fake names the accurate option's model whisper-medium, and one request for it is sent.
    EXPECT_EQ(requested, QStringList{QStringLiteral("whisper-medium")});
    EXPECT_TRUE(engine.localStarts.empty());
    // The job is listed among failed jobs and nowhere else.
    EXPECT_EQ(queue->failedJobs(), QList<QueuedJobPtr>{job});
}

// The model is downloaded but the speech engine is missing (or does not start): the job fails with
// that reason, and no download of a model that is already there is offered.
TEST_F(LocalTranscriptionJobTest, AnEngineThatIsMissingIsNotReportedAsAMissingModel)
{
    engine.extracted.insert(QStringLiteral("P_0"));
    engine.modelAvailable = false;
    // modelDownloaded overrides the fake's default, which follows modelAvailable; the model file
    // is present while the check still fails.
    engine.modelDownloaded = true;
    engine.modelMessage = WhisperBridgeAdapter::engineNotFoundMessage();
    QStringList requested;
    NotificationObservation observer(notifications, QString::fromLatin1(QueueService::modelDownloadRequiredNotification),
                                     [&](const Notification& n) { requested << n.userInfo.value(QStringLiteral("modelName")).toString(); });
    QueuedJobPtr job = start();
    settle();
    EXPECT_EQ(job->status(), JobStatus::failed(WhisperBridgeAdapter::engineNotFoundMessage()));
    EXPECT_TRUE(requested.isEmpty());
    EXPECT_TRUE(engine.localStarts.empty());
}

TEST_F(LocalTranscriptionJobTest, AudioIsExtractedFirstThenTheJobStartsAgain)
{
    // No audio is marked extracted, so the job first asks the engine to extract audio from the
    // project's video and waits, still at 0.0.
    QueuedJobPtr job = start();
    ASSERT_EQ(engine.extractions.size(), 1u);
    EXPECT_EQ(engine.extractionVideos.first(), QStringLiteral("/videos/P.mp4"));
    EXPECT_EQ(job->status(), JobStatus::processing(0.0));
    EXPECT_TRUE(engine.checkedOptions.isEmpty()) << "no model check before the audio exists";
    // completeExtraction marks P_0 extracted and finishes the stream; the job then starts again
    // and now reaches the model check.
    engine.completeExtraction(0);
    settle();
    EXPECT_EQ(engine.checkedOptions, QStringList{QStringLiteral("fast_local")});
    ASSERT_EQ(engine.localStarts.size(), 1u);

    // With no known projects and no extracted audio, a job for an unknown project fails before any
    // extraction.
    knownProjects.clear();
    engine.extracted.clear();
    QueuedJobPtr orphan = queue->addTranscriptionJob(QStringLiteral("Gone"), 0, QStringLiteral("Gone"), TranscriptionOption::fastLocal);
    settle();
    EXPECT_EQ(orphan->status(), JobStatus::failed(QStringLiteral("Project not found")));
}

// The adapter learns the save's outcome from the status the real service publishes for it.
TEST(TranscriptionEngineAdapterTest, SaveOutcomeComesFromTheService)
{
    SettingsStore settings{QString()};
    bool segmentsSucceed = false;
    TranscriptionService::Dependencies deps;
    deps.settings = &settings;
    // The test switches the segment save's result, while the full-text save always succeeds and
    // hasTranscript reports an older stored transcript.
    deps.store.saveTranscriptSegments = [&](const QString&, int, const QList<TranscriptSegment>&) { return segmentsSucceed; };
    deps.store.saveFullTranscript = [](const QString&, int, const QString&) { return true; };
    deps.store.hasTranscript = [](const QString&, int) { return true; }; // an older transcript is stored
    TranscriptionService service(deps);
    TranscriptionEngineAdapter::Services services;
    services.transcription = &service;
    TranscriptionEngineAdapter adapter(services);

    const TranscriptionTypes::Transcript transcript{QStringLiteral("hello"), {}, QStringLiteral("P"), 0};
    // The segment save fails first, so the adapter returns the service's failure text instead of
    // nullopt.
    const std::optional<QString> failure = adapter.saveTranscript(transcript);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Failed to save transcript"))) << failure->toStdString();
    // Once the segments save, the same transcript saves with no failure.
    segmentsSucceed = true;
    EXPECT_EQ(adapter.saveTranscript(transcript), std::nullopt);
}

} // namespace
