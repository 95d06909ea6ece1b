/*
 * Drives the key-moments view model through the fixture's fakes, covering loads from the
 * transcript store, key-moments jobs on the queue, generation, imports of saved AI replies, and
 * copy and export. Each check acts only through the model's public calls, then waits with the
 * fixture's helpers for work on the store's queue or a worker to hand its outcome back before
 * asserting. Some checks count key and transcript reads on the GUI thread, or hold a worker on a
 * semaphore, to show that loads, key reads and imports stay off the GUI thread.
 */
#include "KeyMomentsViewModelFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QThread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

QString job(const QueuedJobPtr& j)
{
    // Job ids are compared in this string form, the form the active-job settings keys hold.
    return j->uuidString();
}

} // namespace

using KeyMomentsLoadTest = KeyMomentsViewModelFixture;

TEST_F(KeyMomentsLoadTest, LoadOutcomesRowsEmptyTrackAndStoreFailure)
{
    // Stored out of start order, so the expected sections (Alpha 3.5, Zeta 12, Late 60) show they
    // are ordered by earliest start. The tags a and b come from Late and Zeta.
    store(0, "Late", 60.0, "c", QStringLiteral("b"));
    store(0, "Zeta", 12.0, "a", QStringLiteral("a"));
    store(0, "Alpha", 3.5, "b");
    KeyMomentsViewModel& vm = makeViewModel(0);
    EXPECT_FALSE(vm.errorMessage());
    EXPECT_EQ(vm.keyMoments().size(), 3);
    EXPECT_EQ(vm.sections(), QStringList({"Alpha", "Zeta", "Late"}));
    EXPECT_EQ(vm.availableTags(), QStringList({"a", "b"}));

    // Another track without moments: nothing of the previous track's sections or tags stays.
    vm.updateTrack(1);
    // updateTrack starts a new load; waiting until it is applied lets the checks see track 1's
    // empty result.
    settleLoad(vm);
    EXPECT_TRUE(vm.keyMoments().isEmpty());
    EXPECT_TRUE(vm.sections().isEmpty());
    EXPECT_TRUE(vm.availableTags().isEmpty());
    EXPECT_FALSE(vm.errorMessage());

    // A store that cannot be read is an error, not "no moments".
    breakKeyMomentsTable();
    // The table is now a view without the expected columns, so the read fails instead of returning
    // no rows.
    vm.updateTrack(0);
    settleLoad(vm);
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Failed to load key moments"));
    EXPECT_TRUE(vm.sections().isEmpty());
}

TEST_F(KeyMomentsLoadTest, FreshProjectWithoutDatabaseLoadsEmptyWithoutError)
{
    // Nothing was stored for P, so the load runs against a project folder the store has not
    // written into yet.
    KeyMomentsViewModel& vm = makeViewModel(0);
    EXPECT_TRUE(vm.keyMoments().isEmpty());
    EXPECT_FALSE(vm.isLoading());
    EXPECT_FALSE(vm.errorMessage());
}

TEST_F(KeyMomentsLoadTest, NewerLoadWinsOverAnOlderOne)
{
    store(0, "Zero", 1, "t0");
    store(2, "Two", 1, "t2");
    KeyMomentsViewModel& vm = makeViewModel(0);
    vm.loadKeyMoments();   // older load, not applied yet
    vm.updateTrack(2);     // the track change's load supersedes it
    settleLoad(vm);
    ASSERT_TRUE(waitUntil([] { return false; }, 50) || true);
    // Only track 2's section shows: the older load for track 0 is not applied over the newer one.
    EXPECT_EQ(vm.sections(), QStringList({"Two"}));
}

// The count and the reads wait for the store's queue, and the GUI thread never does: while the
// store is busy the load stays pending and the window keeps turning; the moments arrive once the
// store is free. (A load that waited on the GUI thread would hold the store's task below until it
// gave up.)
TEST_F(KeyMomentsLoadTest, TheStoreIsCountedAndReadOffTheGuiThread)
{
    store(0, "Alpha", 3.5, "a");
    KeyMomentsViewModel& vm = makeViewModel(0);
    // Stored after the first load, so the count of 2 later shows that the blocked load read the
    // store afresh.
    store(0, "Beta", 9.0, "b");

    QSemaphore release;
    std::atomic<bool> gaveUp{false};
    // Occupies the store's queue for up to 3 s. gaveUp turns true only if the semaphore is not
    // released in time, as happens if the GUI thread is stuck waiting for the store.
    database->databaseQueue().post([&] { gaveUp = !release.tryAcquire(1, 3000); });
    vm.loadKeyMoments();
    waitUntil([] { return false; }, 200); // turns of the GUI thread while the store is busy
    // After 200 ms of turns the load is still pending, because its read sits behind the busy task.
    EXPECT_TRUE(vm.isLoading());
    release.release();
    settleLoad(vm);
    // Lets the posted task end, so gaveUp has its final value when it is read.
    database->waitForPendingWork();
    EXPECT_FALSE(gaveUp) << "the GUI thread waited for the store";
    EXPECT_EQ(vm.keyMoments().size(), 2);
    EXPECT_EQ(vm.sections(), QStringList({"Alpha", "Beta"}));
}

TEST_F(KeyMomentsLoadTest, FilterSectionsAndSeek)
{
    store(0, "S", 30.0, "late", QStringLiteral("funny"));
    store(0, "S", 5.0, "early", QStringLiteral("Funny"));
    store(0, "S", 10.0, "none");
    KeyMomentsViewModel& vm = makeViewModel(0);
    EXPECT_EQ(vm.filteredMoments("S").size(), 3);
    vm.toggleTag("funny");
    vm.toggleTag("rage");
    // With funny and rage selected, only "late" matches: "Funny" differs in case and "none" has no
    // tags.
    ASSERT_EQ(vm.filteredMoments("S").size(), 1);
    EXPECT_EQ(vm.filteredMoments("S")[0].summary, "late");
    vm.toggleTag("rage");
    vm.toggleTag("funny");
    // Toggling each tag a second time removes it again.
    EXPECT_TRUE(vm.selectedTags().isEmpty());

    vm.toggleSection("S");
    // Expanded sections persist in settings under the model's own key.
    EXPECT_EQ(settings.stringListValue(vm.expandedSectionsKey()), QStringList({"S"}));
    vm.toggleSection("S");
    EXPECT_TRUE(settings.stringListValue(vm.expandedSectionsKey()).isEmpty());
    // Collapsing the last section writes an empty list and keeps the key.
    EXPECT_TRUE(settings.contains(vm.expandedSectionsKey()));

    QList<double> posted;
    // With no seek callback set, seekTo posts a notification carrying the time under "time".
    NotificationObservation observation(notifications, KeyMomentsViewModel::seekNotificationName(),
                                        [&](const Notification& n) { posted.append(n.userInfo.value("time").toDouble()); });
    vm.seekTo(5.0);
    EXPECT_EQ(posted, QList<double>({5.0}));
    QList<double> called;
    vm.setSeekCallback([&](double t) { called.append(t); });
    // Once a callback is set, it takes the seek in place of the notification, so posted keeps its
    // single entry.
    vm.seekTo(7.5);
    EXPECT_EQ(called, QList<double>({7.5}));
    EXPECT_EQ(posted.size(), 1);
}

TEST_F(KeyMomentsLoadTest, ExpandedSectionsRestoredOnlyFromAListOfStrings)
{
    // The key is "expandedSections_" plus project and track, so tracks 0 and 1 read separate
    // values.
    settings.setValue(QStringLiteral("expandedSections_P_0"), QStringList({"A", "B"}));
    EXPECT_EQ(makeViewModel(0).expandedSections(), (QSet<QString>{"A", "B"}));
    settings.setValue(QStringLiteral("expandedSections_P_1"), QVariantList({QStringLiteral("A"), 3}));
    // One non-string entry makes the whole stored value ignored, not only that entry.
    EXPECT_TRUE(makeViewModel(1).expandedSections().isEmpty());
}

using KeyMomentsJobFollowingTest = KeyMomentsViewModelFixture;

TEST_F(KeyMomentsJobFollowingTest, FollowsOnlyItsOwnKeyMomentsJobs)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    // Enters a job and moves it to processing, for a project, track or job type this model does
    // not cover.
    auto other = [&](JobType type, const QString& project, int track) {
        auto j = std::make_shared<QueuedJob>(type, project, track, QStringLiteral("x"));
        queue->enterJob(j);
        queue->updateJobStatus(j->id, JobStatus::processing(0.3));
        settle();
    };
    other(JobType::keyMoments, QStringLiteral("Q"), 0);
    other(JobType::keyMoments, QStringLiteral("P"), 1);
    other(JobType::transcription, QStringLiteral("P"), 0);
    EXPECT_FALSE(vm.isLoadingAI());
    EXPECT_FALSE(settings.contains(vm.activeJobKey()));

    auto mine = std::make_shared<QueuedJob>(JobType::keyMoments, QStringLiteral("P"), 0, QStringLiteral("x"));
    queue->enterJob(mine);
    queue->updateJobStatus(mine->id, JobStatus::processing(0.1));
    settle();
    EXPECT_TRUE(vm.isLoadingAI());
    // A processing key-moments job for P track 0 sets the extracting state and is recorded under
    // activeJobKey.
    EXPECT_EQ(settings.stringValue(vm.activeJobKey()).toUpper(), job(mine));

    // Stored before the job completes, so the reload that follows completion shows the "New"
    // section.
    store(0, "New", 1, "fresh");
    queue->updateJobStatus(mine->id, JobStatus::completed());
    settle();
    EXPECT_FALSE(vm.isLoadingAI());
    EXPECT_FALSE(settings.contains(vm.activeJobKey()));
    settleLoad(vm);
    EXPECT_EQ(vm.sections(), QStringList({"New"}));

    auto cancelled = std::make_shared<QueuedJob>(JobType::keyMoments, QStringLiteral("P"), 0, QStringLiteral("x"));
    queue->enterJob(cancelled);
    queue->updateJobStatus(cancelled->id, JobStatus::processing(0.1));
    // A job that fails after processing ends the extracting state, and its message becomes the
    // error text.
    queue->updateJobStatus(cancelled->id, JobStatus::failed(QStringLiteral("Canceled by user")));
    settle();
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Canceled by user"));
    EXPECT_FALSE(vm.isLoadingAI());
}

TEST_F(KeyMomentsJobFollowingTest, NewViewModelPicksUpStoredOrMatchingActiveJob)
{
    auto running = std::make_shared<QueuedJob>(JobType::keyMoments, QStringLiteral("P"), 0, QStringLiteral("x"));
    queue->enterJob(running);
    // The key "active_key_moments_job_" plus project and track names the job a new model resumes
    // following.
    settings.setValue(QStringLiteral("active_key_moments_job_P_0"), job(running));
    EXPECT_TRUE(makeViewModel(0).isLoadingAI());

    // A stale id is removed, and any active job of the track is still found.
    settings.setValue(QStringLiteral("active_key_moments_job_P_0"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    KeyMomentsViewModel& again = makeViewModel(0);
    EXPECT_FALSE(settings.contains(QStringLiteral("active_key_moments_job_P_0")));
    EXPECT_TRUE(again.isLoadingAI());

    // A value that is not an id stays where it is.
    settings.setValue(QStringLiteral("active_key_moments_job_P_5"), QStringLiteral("not-a-uuid"));
    // Track 5 has no job in the queue, so nothing is followed.
    EXPECT_FALSE(makeViewModel(5).isLoadingAI());
    EXPECT_EQ(settings.stringValue(QStringLiteral("active_key_moments_job_P_5")), QStringLiteral("not-a-uuid"));
}

TEST_F(KeyMomentsJobFollowingTest, TrackChangeWhileAJobRunsDoesNotLeaveTheNewTrackExtracting)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    auto running = std::make_shared<QueuedJob>(JobType::keyMoments, QStringLiteral("P"), 0, QStringLiteral("x"));
    queue->enterJob(running);
    queue->updateJobStatus(running->id, JobStatus::processing(0.3));
    settle();
    ASSERT_TRUE(vm.isLoadingAI());
    vm.updateTrack(1);
    // The extracting state drops at once on the track change, before any settle.
    EXPECT_FALSE(vm.isLoadingAI());
    queue->updateJobStatus(running->id, JobStatus::completed());
    settle();
    // Neither the old track's job ending later nor a return to track 0 turns the state back on.
    EXPECT_FALSE(vm.isLoadingAI());
    vm.updateTrack(0);
    EXPECT_FALSE(vm.isLoadingAI());
}

TEST_F(KeyMomentsJobFollowingTest, TrackChangeRestoresOnlyASeekCallbackThatWasSet)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    vm.updateTrack(1);
    // No callback existed before the change, so none is made up for the new track.
    EXPECT_FALSE(vm.callbackIsSet());
    int calls = 0;
    vm.setSeekCallback([&](double) { ++calls; });
    vm.updateTrack(2);
    // A callback set before a change survives it and still receives seeks.
    EXPECT_TRUE(vm.callbackIsSet());
    vm.seekTo(1);
    EXPECT_EQ(calls, 1);
}

using KeyMomentsGenerationTest = KeyMomentsViewModelFixture;

TEST_F(KeyMomentsGenerationTest, RefusalsNameTheMissingPiece)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    apiKey.reset();
    // With no key stored and the service switched to OpenAI, the refusal still names the
    // OpenRouter key.
    vm.keyMomentsService().setServiceType(KeyMomentsService::AIServiceType::openAI);
    QList<bool> outcomes;
    // The checks run on a worker; the pane shows the extracting state meanwhile.
    ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
    EXPECT_TRUE(vm.isLoadingAI());
    EXPECT_FALSE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); })); // one at a time
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }, 5000));
    // The refused second request reports false as well, next to the first one's failure.
    EXPECT_EQ(outcomes, QList<bool>({false, false}));
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("OpenRouter API key is missing. Please add your API key in settings."));
    EXPECT_FALSE(vm.isLoadingAI());

    // A stored key the keyring did not give: the user is told to unlock it, not to add a key.
    keyUnreadable = true;
    ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }, 5000));
    EXPECT_FALSE(outcomes.last());
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("The API key could not be read from the keyring. Unlock it and try again."));
    EXPECT_FALSE(vm.isLoadingAI());
    keyUnreadable = false;
    // Drops the keyring case's outcome, so the next wait can count to 3 again.
    outcomes.removeLast();

    apiKey = QStringLiteral("k");
    // From here formattedTranscript returns no lines.
    lines.reset();
    ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 3; }, 5000));
    EXPECT_FALSE(outcomes.last());
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("No transcript found. Please transcribe the audio first."));
    EXPECT_FALSE(vm.isLoadingAI());

    // Only a raw text: still a transcript.
    std::optional<bool> found;
    vm.transcriptForAI([&](bool answer) { found = answer; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 5000));
    // No formatted lines and no saved segments: no transcript.
    EXPECT_FALSE(*found);
    ASSERT_TRUE(database->saveTranscriptSegments(QStringLiteral("P"), 0, {TranscriptSegment(QStringLiteral("words"), 0, 1)}));
    found.reset();
    vm.transcriptForAI([&](bool answer) { found = answer; });
    ASSERT_TRUE(waitUntil([&] { return found.has_value(); }, 5000));
    // Once segments are saved the answer is true, even though formattedTranscript still returns
    // nothing.
    EXPECT_TRUE(*found);
    // No refusal queued a job, and neither the key nor the transcript was read on the GUI thread.
    EXPECT_TRUE(queue->activeJobs().isEmpty());
    EXPECT_EQ(guiThreadReads, 0);
}

TEST_F(KeyMomentsGenerationTest, ContextIsTrimmedCutToGraphemesAndClearedWhenQueued)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    // Holds the generation, so the running state can be checked before it ends.
    keyMoments.holdUntilReleased = true;
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    QString context = QStringLiteral("  \n");
    for (int i = 0; i < 600; ++i)
        context += family;
    // 600 families wrapped in whitespace; trimming and the 500-cluster cut keep whole families,
    // never splitting one into its code points.
    vm.setUserContext(context + QStringLiteral("\n "));
    vm.setShowingContextSheet(true);
    vm.extractWithUserContext();
    // Extracting closes the context sheet at once, before the checks on the worker finish.
    EXPECT_FALSE(vm.isShowingContextSheet());
    QString expected;
    for (int i = 0; i < 500; ++i)
        expected += family;
    EXPECT_EQ(vm.userContext(), expected);
    // The checks run on a worker before the job is queued.
    ASSERT_TRUE(waitUntil([&] { return !queue->allJobs().isEmpty(); }, 5000));
    ASSERT_TRUE(keyMoments.waitStarted());
    settle();
    // The queued job receives the trimmed and cut context, and the field is emptied once the job
    // is queued.
    EXPECT_EQ(keyMoments.calls().at(0).userContext, expected);
    EXPECT_TRUE(vm.userContext().isEmpty());
    EXPECT_TRUE(vm.isLoadingAI());

    // While a generation runs, the sheet's actions queue nothing more.
    vm.setUserContext(QStringLiteral("typed"));
    vm.extractWithoutContext();
    settle();
    // The typed text is cleared, but no second job joins the running one.
    EXPECT_TRUE(vm.userContext().isEmpty());
    EXPECT_EQ(queue->activeJobs().size(), 1);
}

TEST_F(KeyMomentsGenerationTest, ChunkedRetryFollowsTheRetryAndResolvesOnce)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    // The too-large failure that the model answers with the chunking alert.
    const QString tooLarge = QStringLiteral("The transcript is too large for the AI's context window. Would you like to process it in chunks instead?");
    keyMoments.error = tooLarge;
    vm.setUserContext(QStringLiteral("first context"));
    QList<bool> outcomes;
    ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
    // The first alert button takes chunking; any alert after it is answered with the second.
    alerts.answers = {0}; // "Process in Chunks"
    alerts.defaultAnswer = 1;
    // Starts off, so the check after the retry can show that the choice turned chunking on.
    settings.setValue(KeyMomentsService::useChunkingKey, false);
    // The retry is held until the test releases it, and then succeeds.
    alerts.onShow = [&](const AlertSpec&) {
        keyMoments.error.reset();
        keyMoments.holdUntilReleased = true;
    };
    // The retry is the engine's second call.
    ASSERT_TRUE(waitUntil([&] { return keyMoments.calls().size() == 2; }, [&] { settle(); }));
    EXPECT_EQ(alerts.titles(), QStringList({"Transcript Too Large"}));
    EXPECT_EQ(keyMoments.calls().at(1).userContext, QString()); // the first job took the context
    EXPECT_TRUE(settings.boolValue(KeyMomentsService::useChunkingKey));
    EXPECT_TRUE(vm.isLoadingAI());
    EXPECT_EQ(vm.errorMessage(), tooLarge); // the first failure stays visible while the retry runs
    // The caller hears nothing while the retry runs; the first failure is not reported to it.
    EXPECT_TRUE(outcomes.isEmpty());

    keyMoments.holdUntilReleased = false;
    keyMoments.release();
    // Releasing the held retry lets it succeed.
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, [&] { finishWork(); }));
    EXPECT_EQ(outcomes, QList<bool>({true}));
    EXPECT_EQ(vm.pendingGenerationCount(), 0);
    EXPECT_FALSE(vm.isLoadingAI());
    // The caller gets a single true, nothing is pending and the active job key is gone.
    EXPECT_FALSE(settings.contains(vm.activeJobKey()));
}

TEST_F(KeyMomentsGenerationTest, FailureOutcomesTable)
{
    struct Case {
        QString error;
        QList<int> answers;
        QString message;
        int alertsShown;
    };
    // Each case gives the engine's error, the alert answers, the message shown and the alert
    // count. A context-length error asks first, and the second button turns it into a user cancel.
    // "Context window exceeded" and the key error show as they are, with no alert.
    const QList<Case> cases{
        {QStringLiteral("exceeds the context length"), {1}, QStringLiteral("Operation cancelled by user."), 1},
        {QStringLiteral("Context window exceeded"), {}, QStringLiteral("Context window exceeded"), 0},
        {QStringLiteral("OpenRouter API key not set"), {}, QStringLiteral("OpenRouter API key not set"), 0},
    };
    for (const Case& c : cases) {
        // A fresh model per case; clearing models at the end of each pass removes it before the
        // next.
        KeyMomentsViewModel& vm = makeViewModel(0);
        alerts.shown.clear();
        alerts.answers = c.answers;
        alerts.defaultAnswer = 1;
        keyMoments.error = c.error;
        QList<bool> outcomes;
        ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, [&] { finishWork(); }));
        EXPECT_EQ(outcomes, QList<bool>({false})) << c.error.toStdString();
        EXPECT_EQ(vm.errorMessage(), c.message);
        EXPECT_EQ(alerts.shown.size(), c.alertsShown);
        EXPECT_FALSE(vm.isLoadingAI());
        EXPECT_FALSE(settings.contains(vm.activeJobKey()));
        EXPECT_EQ(vm.pendingGenerationCount(), 0);
        // A late second ending of the same job leaves the ended wait alone.
        ASSERT_FALSE(queue->allJobs().isEmpty());
        // Reports completion for the job that already failed.
        queue->updateJobStatus(queue->allJobs().last()->id, JobStatus::completed());
        settle();
        // The outcome callback has still been called only once.
        EXPECT_EQ(outcomes.size(), 1);
        models.clear();
    }
}

using KeyMomentsImportExportTest = KeyMomentsViewModelFixture;

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    // Returns the path so callers can turn it into a file URL for the scripted open panel.
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

// A saved reply with a thinking block before two sections holding three moments. The imports below
// expect sections Opening and Close and three moments from it.
const QByteArray savedReply = "<thinking>weighing it</thinking>\n#SECTION: [Opening][00:00-01:00]\n"
                              "* [00:05] [funny] - \"Welcome back\" The host opens\n"
                              "* [00:42] [story] - \"A long road\" The guest's tale\n"
                              "#SECTION: [Close][01:00-02:00]\n* [01:30] [important] - \"Thanks\" Goodbye\n";

// An engine whose import waits until the test lets it go, noting the thread it ran on.
class HeldImportService final : public KeyMomentsService {
public:
    HeldImportService(Dependencies deps, QSemaphore& gate, std::atomic<bool>& onGuiThread)
        : KeyMomentsService(std::move(deps))
        , m_gate(gate)
        , m_onGuiThread(onGuiThread)
    {
    }
    // Notes whether parsing ran on the GUI thread, then waits up to 5 s for the gate before
    // parsing as usual.
    AIKeyMomentSections parseAIResponse(const QString& response, const QString& projectID, int audioTrack) override
    {
        m_onGuiThread = QThread::currentThread() == qApp->thread();
        m_gate.tryAcquire(1, 5000);
        return KeyMomentsService::parseAIResponse(response, projectID, audioTrack);
    }

private:
    QSemaphore& m_gate;
    std::atomic<bool>& m_onGuiThread;
};

} // namespace

TEST_F(KeyMomentsImportExportTest, ImportOutcomes)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    vm.importAIResponseFile(); // panel cancelled
    EXPECT_FALSE(vm.isLoadingAI());
    EXPECT_FALSE(vm.errorMessage());

    responseFile = QUrl::fromLocalFile(QDir(tmp.path()).filePath("missing.txt"));
    vm.importAIResponseFile();
    EXPECT_FALSE(vm.isLoadingAI());
    // A missing file fails at once, without entering the loading state.
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Error importing file: The file could not be found."));

    responseFile = QUrl::fromLocalFile(writeFile(tmp, "garbage.txt", "nothing useful here"));
    vm.importAIResponseFile();
    // A readable file without sections fails only after parsing, so the check waits for loading to
    // end.
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI(); }));
    ASSERT_TRUE(vm.errorMessage());
    EXPECT_EQ(*vm.errorMessage(), QStringLiteral("Error importing file: No sections found in AI response"));

    // Text that is not UTF-8 is refused by the reader, before anything is parsed or stored.
    responseFile = QUrl::fromLocalFile(writeFile(tmp, "latin1.txt", "#SECTION: [A][00:00-01:00]\n* [00:05] [funny] - caf\xe9 au lait"));
    vm.importAIResponseFile();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI(); }));
    ASSERT_TRUE(vm.errorMessage());
    EXPECT_TRUE(vm.errorMessage()->startsWith(QStringLiteral("Failed to parse AI response: "))) << vm.errorMessage()->toStdString();
    // The failed parse stored nothing.
    EXPECT_TRUE(vm.keyMoments().isEmpty());
}

TEST_F(KeyMomentsImportExportTest, ASuccessfulImportShowsTheMomentsAndEndsLoading)
{
    store(0, "Old", 1.0, "old moment");
    KeyMomentsViewModel& vm = makeViewModel(0);
    ASSERT_EQ(vm.keyMoments().size(), 1);
    responseFile = QUrl::fromLocalFile(writeFile(tmp, "reply.txt", savedReply));
    QList<bool> loadingStates;
    // Records each change of isLoadingAI; a successful import turns it on once and off once.
    QObject::connect(&vm, &KeyMomentsViewModel::isLoadingAIChanged, &vm, [&] { loadingStates.append(vm.isLoadingAI()); });
    vm.importAIResponseFile();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI() && !vm.isLoading(); }));
    EXPECT_EQ(loadingStates, (QList<bool>{true, false}));
    EXPECT_FALSE(vm.errorMessage());
    EXPECT_EQ(vm.sections(), (QStringList{"Opening", "Close"}));
    // The import replaces the old moment, leaving the reply's three.
    ASSERT_EQ(vm.keyMoments().size(), 3);
    EXPECT_EQ(vm.keyMoments()[0].startTime, 5.0);
    // keyMoments() holds the stored text: the time and tag markers and the dash are gone, but the
    // quote stays.
    EXPECT_EQ(vm.keyMoments()[0].summary, QStringLiteral("\"Welcome back\" The host opens"));
    EXPECT_EQ(vm.filteredMoments(QStringLiteral("Close")).size(), 1);
    // The project's AI documents hold the placeholder input beside the reply.
    const QDir documents(QDir(ProjectPath::folder(root, "P")).filePath("AI Documents"));
    // The one placeholder input written for track 0.
    const QStringList inputs = documents.entryList({"*_input_track0_*.txt"}, QDir::Files);
    ASSERT_EQ(inputs.size(), 1);
    QFile input(documents.filePath(inputs.first()));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_TRUE(input.readAll().startsWith("--- This is a placeholder input file for an existing AI response ---\n\n"));
}

TEST_F(KeyMomentsImportExportTest, ImportReadsParsesAndStoresOffTheGuiThread)
{
    QSemaphore gate;
    std::atomic<bool> onGuiThread{true};
    KeyMomentsViewModel::Dependencies deps = vmDependencies();
    // The fixture's service wiring, but with HeldImportService, so the import's parse blocks on
    // the gate.
    deps.makeService = [&]() -> std::unique_ptr<KeyMomentsService> {
        KeyMomentsService::Dependencies s;
        s.settings = &settings;
        s.openRouterKey = [this] { return apiKey; };
        s.database = database.get();
        s.projectDirectory = [this](const QString& id) { return ProjectPath::folder(root, id); };
        s.documentsDirectory = tmp.path();
        s.clock = clock;
        return std::make_unique<HeldImportService>(s, gate, onGuiThread);
    };
    models.push_back(std::make_unique<KeyMomentsViewModel>(QStringLiteral("P"), 0, deps));
    KeyMomentsViewModel& vm = *models.back();
    settleLoad(vm);
    responseFile = QUrl::fromLocalFile(writeFile(tmp, "reply.txt", savedReply));

    QElapsedTimer timer;
    timer.start();
    vm.importAIResponseFile();
    // The call returns well within the gate's 5 s wait, so it does not block on the parse.
    EXPECT_LT(timer.elapsed(), 2000) << "the import held the window";
    EXPECT_TRUE(vm.isLoadingAI());
    // A second import while the first runs starts nothing.
    EXPECT_FALSE(vm.importResponseFiles({*responseFile}));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI() && !vm.isLoading(); }));
    // The parse ran off the GUI thread.
    EXPECT_FALSE(onGuiThread.load());
    EXPECT_EQ(vm.keyMoments().size(), 3);

    // Closed while its import runs: the import still ends and stores its one moment, and its
    // outcome goes nowhere.
    responseFile = QUrl::fromLocalFile(writeFile(tmp, "again.txt", "#SECTION: [Only][00:00-01:00]\n* [00:10] [funny] - \"Hi\" One\n"));
    vm.importAIResponseFile();
    // The model is destroyed before the gate opens; draining the waiting work then lets the import
    // end.
    models.clear();
    gate.release();
    drainWaitingWork();
    QCoreApplication::sendPostedEvents();
    // The store holds again.txt's one moment in place of the earlier three.
    EXPECT_EQ(database->getKeyMoments("P", 0).value_or(QList<KeyMomentRow>()).size(), 1);
}

// An import that reaches the store as it closes (the application quitting) ends at once with the
// usual storage failure, instead of waiting for ever and holding up the quit.
TEST_F(KeyMomentsImportExportTest, AnImportReachingAClosingStoreEndsWithTheStorageFailure)
{
    store(0, "Old", 1.0, "old moment");
    KeyMomentsViewModel& vm = makeViewModel(0);
    // With the store's queue stopped, the import's save cannot run.
    database->databaseQueue().stop();
    responseFile = QUrl::fromLocalFile(writeFile(tmp, "reply.txt", savedReply));
    vm.importAIResponseFile();
    ASSERT_TRUE(waitUntil([&] { return !vm.isLoadingAI(); }, 10000)) << "the import waits for the closed store";
    // The import ends within 10 s with the save-failure message, and the earlier moment is still
    // shown.
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("The key moments could not be saved. The earlier key moments are kept."));
    EXPECT_EQ(vm.keyMoments().size(), 1);
}

TEST_F(KeyMomentsImportExportTest, OnlyOneTextFileIsTakenForImport)
{
    const QString text = writeFile(tmp, "reply.txt", savedReply);
    const QString noExtension = writeFile(tmp, "reply", savedReply);
    const QString markdown = writeFile(tmp, "reply.md", savedReply);
    // The explicit length 12 keeps the leading zero byte, which would otherwise end the literal.
    const QString binary = writeFile(tmp, "clip.bin", QByteArray("\x00\x01\x02\x03 binary", 12));
    QDir(tmp.path()).mkdir("folder");
    const QString folder = QDir(tmp.path()).filePath("folder");
    const struct {
        const char* what;
        QList<QUrl> files;
        bool taken;
    } cases[] = {
        {"a text file", {QUrl::fromLocalFile(text)}, true},
        {"text without an extension", {QUrl::fromLocalFile(noExtension)}, true},
        {"markdown", {QUrl::fromLocalFile(markdown)}, true},
        {"two files", {QUrl::fromLocalFile(text), QUrl::fromLocalFile(markdown)}, false},
        {"nothing", {}, false},
        {"a folder", {QUrl::fromLocalFile(folder)}, false},
        {"a binary file", {QUrl::fromLocalFile(binary)}, false},
        {"a missing file", {QUrl::fromLocalFile(text + "x")}, false},
        {"a web address", {QUrl("https://example.com/reply.txt")}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!KeyMomentsViewModel::responseFileProblem(c.files).has_value(), c.taken) << c.what;

    KeyMomentsViewModel& vm = makeViewModel(0);
    // The binary file is refused with an error naming it, and no loading starts.
    EXPECT_FALSE(vm.importResponseFiles({QUrl::fromLocalFile(binary)}));
    EXPECT_FALSE(vm.isLoadingAI());
    EXPECT_EQ(vm.errorMessage(), QStringLiteral("Error importing file: \"clip.bin\" is not a text file."));
}

TEST_F(KeyMomentsImportExportTest, CopyTakesEveryStoredMomentExportTakesTheFilteredOnes)
{
    store(0, "B", 20.0, "second \"q\" - text", QStringLiteral("keep"));
    store(0, "A", 5.0, "first", QStringLiteral("drop"));
    store(0, "B", 2.0, "zeroth", QStringLiteral("keep"));
    KeyMomentsViewModel& vm = makeViewModel(0);
    // Selecting "keep" hides A's moment from the filtered view.
    vm.toggleTag("keep");

    vm.copyToClipboard();
    ASSERT_EQ(clipboard.size(), 1);
    // Copy ignores the tag filter and takes every stored moment.
    EXPECT_TRUE(clipboard[0].contains("first"));
    EXPECT_TRUE(clipboard[0].contains("second \"q\" - text")); // the stored text, not the shown one
    EXPECT_EQ(alerts.titles(), QStringList({"Copied to Clipboard"}));

    alerts.shown.clear();
    vm.exportKeyMoments(2, 3); // the pasteboard form: success without a file, no alert
    ASSERT_EQ(clipboard.size(), 2);
    EXPECT_FALSE(clipboard[1].contains("first"));
    // Export takes only the filtered moments, ordered by start: zeroth at 2 before second at 20.
    EXPECT_LT(clipboard[1].indexOf("zeroth"), clipboard[1].indexOf("second"));
    EXPECT_TRUE(alerts.shown.isEmpty());

    vm.exportKeyMoments(1, 2); // save panel cancelled: a failure
    ASSERT_EQ(saveRequests.size(), 1);
    // The suggested file name starts with the project id.
    EXPECT_EQ(saveRequests[0].suggestedFileName, QStringLiteral("P_key_moments.edl"));
    EXPECT_EQ(alerts.titles(), QStringList({"Export Failed"}));

    alerts.shown.clear();
    // The second button of the success alert is "Show in Folder", so the saved file is revealed.
    alerts.answers = {1};
    saveTo = QUrl::fromLocalFile(QDir(tmp.path()).filePath("out.fcpxml"));
    vm.exportKeyMoments(1, 0);
    EXPECT_EQ(alerts.titles(), QStringList({"Key Moments Exported"}));
    EXPECT_TRUE(alerts.shown[0].informativeText.endsWith("out.fcpxml"));
    EXPECT_EQ(alerts.shown[0].buttons.join(" | ").toStdString(), "OK | Show in Folder");
    EXPECT_EQ(shownInFolder, QList<QUrl>({*saveTo}));
    EXPECT_TRUE(QFile::exists(saveTo->toLocalFile()));

    alerts.shown.clear();
    vm.exportKeyMoments(1, 3); // no such editor
    EXPECT_EQ(alerts.titles(), QStringList({"Export Failed"}));
}

TEST_F(KeyMomentsImportExportTest, ModelsFollowTheServiceType)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    ASSERT_FALSE(vm.availableModels().isEmpty());
    ASSERT_TRUE(vm.selectedModel());
    EXPECT_EQ(vm.selectedModel()->id, vm.keyMomentsService().getCurrentModel());
    const AIModel before = *vm.selectedModel();
    vm.setModel(AIModel{QStringLiteral("x/other"), QStringLiteral("Other"), AIServiceType::openAI});
    // setModel with this made-up model leaves the selection as it was.
    EXPECT_EQ(*vm.selectedModel(), before);
    vm.chooseServiceType(AIServiceType::openAI);
    EXPECT_EQ(vm.selectedServiceType(), AIServiceType::openAI);
    // The choice is saved as "OpenAI" under aiServiceKey, and the model list then holds only
    // OpenAI models.
    EXPECT_EQ(settings.stringValue(KeyMomentsService::aiServiceKey), QStringLiteral("OpenAI"));
    for (const AIModel& m : vm.availableModels())
        EXPECT_EQ(m.serviceType, AIServiceType::openAI);
}

TEST_F(KeyMomentsGenerationTest, AFailureOfTheOldTrackIsNotShownOnTheNewOne)
{
    KeyMomentsViewModel& vm = makeViewModel(0);
    keyMoments.holdUntilReleased = true;
    // The job will fail with "Rate limited", but is held until after the track change.
    keyMoments.error = QStringLiteral("Rate limited");
    QList<bool> outcomes;
    ASSERT_TRUE(vm.generateKeyMoments([&](bool ok) { outcomes.append(ok); }));
    ASSERT_TRUE(waitUntil([&] { return !queue->allJobs().isEmpty(); }, 5000));
    ASSERT_TRUE(keyMoments.waitStarted());
    vm.updateTrack(1);
    settleLoad(vm);
    keyMoments.holdUntilReleased = false;
    keyMoments.release();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, [&] { finishWork(); }));
    // The caller still hears false.
    EXPECT_EQ(outcomes, QList<bool>({false}));
    // The failure belongs to track 0, so track 1 shows no error.
    EXPECT_FALSE(vm.errorMessage());
    EXPECT_FALSE(vm.isLoadingAI());
    EXPECT_EQ(vm.pendingGenerationCount(), 0);
}
