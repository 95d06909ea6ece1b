/*
 * Tests how the player settles, applies and saves the selected audio track once an item is ready.
 * The inputs are the audible group's options from the fake backend, the probe's stream count and
 * selectedAudioTrack from metadata.json. A settled or user-chosen track goes to the backend, to
 * the transcript view model and into metadata.json. The transcript flag is then refreshed by a
 * store question that runs off the GUI thread. Later tests cover the retry after an apply the item
 * does not take, detection for a replaced item, and a waiting store question leaving Qt's global
 * thread pool free.
 */
#include "PlayerFixture.h"

#include "platform/WaitingWork.h"
#include "support/LogCapture.h"

#include <QThreadPool>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using TracksTest = PlayerFixture;

// How detection settles the selected track: from the saved value, the item's own choice, or 0.
struct SettleCase {
    const char* name;
    int optionCount;          // options of the audible group (0: none)
    int probedTracks;         // audio streams the probe finds
    std::optional<int> saved; // "selectedAudioTrack" in metadata.json
    std::optional<int> itemSelection; // what the item plays before the apply
    // Track the model settles on.
    int expectedTrack;
    // How many names the model lists, numbered from Track 1.
    int expectedNames;
    std::optional<int> expectedSaved; // "selectedAudioTrack" afterwards (none: key not written)
    // Whether the settled track is handed to the backend and a single reset is broadcast.
    bool expectApply;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class TrackSettling : public PlayerFixture, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(TrackSettling, SettlesAppliesAndSaves)
{
    const SettleCase& c = GetParam();
    QJsonObject metadata{{"projectName", "P"}};
    if (c.saved)
        metadata.insert(QStringLiteral("selectedAudioTrack"), *c.saved);
    // Sets the options the next backend item reports for its audible group.
    nextOptions = options(c.optionCount);
    probeResult = probeWith(c.probedTracks);
    model->loadProject(makeProject(QStringLiteral("P"), metadata));
    backend->setSelected(c.itemSelection);

    becomeReady();

    EXPECT_EQ(model->selectedAudioTrack(), c.expectedTrack);
    QStringList names;
    for (int i = 1; i <= c.expectedNames; ++i)
        names << QStringLiteral("Track %1").arg(i);
    EXPECT_EQ(model->audioTrackNames(), names);
    EXPECT_EQ(model->availableAudioTracks().size(), c.optionCount);
    const QJsonObject after = readMetadata(QStringLiteral("P"));
    if (c.expectedSaved) {
        // -99 stands for a missing or non-integer value, so it fails against any expected track.
        EXPECT_EQ(after.value(QStringLiteral("selectedAudioTrack")).toInt(-99), *c.expectedSaved);
    } else {
        // Nothing is written: the key stays as the test first wrote it, or stays absent.
        EXPECT_EQ(after.value(QStringLiteral("selectedAudioTrack")), metadata.value(QStringLiteral("selectedAudioTrack")));
    }
    EXPECT_EQ(backend->selectCalls, c.expectApply ? QList<int>{c.expectedTrack} : QList<int>{});
    EXPECT_EQ(resetBroadcasts, c.expectApply ? 1 : 0);
}

// Worked cases: a saved 5 with two options is out of range, so the item's own choice 1 wins and is
// saved, or 0 when the item has none. With no group, the saved value is kept if it fits the two
// probed streams (1) and replaced by 0 if not (4). With no streams at all the saved 3 stays.
// Without a group, nothing is applied or written.
INSTANTIATE_TEST_SUITE_P(Cases, TrackSettling, ::testing::Values(
    SettleCase{"OneOption", 1, 1, std::nullopt, std::nullopt, 0, 1, 0, true},
    SettleCase{"SavedOneOfThree", 3, 3, 1, std::nullopt, 1, 3, 1, true},
    SettleCase{"SavedOutOfRangeTakesTheItemsChoice", 2, 2, 5, 1, 1, 2, 1, true},
    SettleCase{"SavedOutOfRangeWithNoItemChoice", 2, 2, 5, std::nullopt, 0, 2, 0, true},
    SettleCase{"NoGroupTwoTracks", 0, 2, 1, std::nullopt, 1, 2, std::nullopt, false},
    SettleCase{"NoGroupSavedOutOfRange", 0, 2, 4, std::nullopt, 0, 2, std::nullopt, false},
    SettleCase{"NoAudioAtAll", 0, 0, 3, std::nullopt, 3, 0, std::nullopt, false}),
    [](const ::testing::TestParamInfo<SettleCase>& info) { return std::string(info.param.name); });

TEST_F(TracksTest, PickingATrackWithoutAGroupIsRefusedAndNotSaved)
{
    probeResult = probeWith(2);
    model->loadProject(makeProject(QStringLiteral("P"), QJsonObject{{"projectName", "P"}}));
    becomeReady();
    LogCapture log;

    // With no group there is nothing to apply the pick to.
    model->setSelectedAudioTrack(1);
    model->selectAudioTrack();
    settle();

    EXPECT_TRUE(log.hasLine(QStringLiteral("🔊 Cannot apply track selection - invalid state")));
    // The refused pick must not be written.
    EXPECT_FALSE(readMetadata(QStringLiteral("P")).contains(QStringLiteral("selectedAudioTrack")));
}

TEST_F(TracksTest, ApplyRetargetsTheTranscriptSideAndRefreshesTheTranscriptFlag)
{
    nextOptions = options(2);
    // Only track 1 has a transcript, so the flag starts false at track 0 and turns true after the
    // apply.
    transcripts.insert(QStringLiteral("P_1"));
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    auto target = std::static_pointer_cast<FakeTranscriptionTarget>(model->getTranscriptionViewModel());
    ASSERT_EQ(target->track, 0);
    EXPECT_FALSE(model->transcriptExists());

    model->setSelectedAudioTrack(1);
    model->selectAudioTrack();
    settle();

    // The kept transcript view model is retargeted once, to track 1, rather than replaced.
    EXPECT_EQ(target->updates, QList<int>{1});
    EXPECT_EQ(backend->selectCalls.last(), 1);
    EXPECT_TRUE(model->transcriptExists());
    EXPECT_EQ(readMetadata(QStringLiteral("P")).value(QStringLiteral("selectedAudioTrack")).toInt(), 1);
}

// A track change asks the store on a worker, not on the GUI thread; an answer for a track that
// is no longer selected when it comes back is dropped.
TEST_F(TracksTest, TheTranscriptFlagIsAskedOffTheGuiThreadAndALateAnswerIsDropped)
{
    nextOptions = options(2);
    transcripts.insert(QStringLiteral("P_1"));
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    // Store questions now land in heldWork instead of running, so the test chooses the order of
    // their answers.
    holdBackgroundWork = true;
    const int queries = transcriptQueries.size();

    model->setSelectedAudioTrack(1);
    model->selectAudioTrack();
    settle();
    EXPECT_EQ(transcriptQueries.size(), queries) << "the store was asked on the GUI thread";
    model->setSelectedAudioTrack(0);
    model->selectAudioTrack();
    settle();
    ASSERT_EQ(heldWork.size(), 2u);
    heldWork[1](); // track 0's answer: no transcript
    heldWork[0](); // track 1's answer comes back last
    settle();
    // The store was asked in the order the held work ran.
    EXPECT_EQ(transcriptQueries.mid(queries), (QStringList{QStringLiteral("P_0"), QStringLiteral("P_1")}));
    EXPECT_FALSE(model->transcriptExists()) << "track 1's late answer was applied to track 0";
}

TEST_F(TracksTest, SavingKeepsEveryOtherKeyAndWritesPrettyJson)
{
    // Unrelated keys, a nested object and a number beyond 32-bit range must survive the save
    // unchanged.
    const QJsonObject original{{"projectName", "P"}, {"createdAt", "2026-01-01T00:00:00Z"}, {"futureKey", QJsonObject{{"a", 1}}},
                               {"fileSize", 123456789012.0}, {"selectedAudioTrack", 0}};
    nextOptions = options(3);
    model->loadProject(makeProject(QStringLiteral("P"), original));
    becomeReady();
    model->setSelectedAudioTrack(2);
    model->selectAudioTrack();
    settle();

    QJsonObject expected = original;
    expected.insert(QStringLiteral("selectedAudioTrack"), 2);
    EXPECT_EQ(readMetadata(QStringLiteral("P")), expected);
    QFile file(metadataPath(QStringLiteral("P")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A newline followed by four spaces and a quote shows indented output rather than compact
    // JSON.
    EXPECT_TRUE(file.readAll().contains("\n    \"")) << "pretty-printed";
}

TEST_F(TracksTest, SavingNeverCreatesOrOverwritesAnUnreadableFile)
{
    nextOptions = options(2);
    model->loadProject(makeProject(QStringLiteral("NoFile"), std::nullopt));
    becomeReady();
    // Without a metadata file, the save writes nothing at all.
    EXPECT_FALSE(QFile::exists(metadataPath(QStringLiteral("NoFile"))));

    const ProjectManager::Project broken = makeProject(QStringLiteral("Broken"), std::nullopt);
    {
        QFile file(metadataPath(broken.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"projectName\": \"Broken\", oops");
    }
    model->loadProject(broken);
    becomeReady();
    QFile file(metadataPath(broken.name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The unparsable file's bytes are left exactly as written.
    EXPECT_EQ(file.readAll(), QByteArray("{\"projectName\": \"Broken\", oops"));
}

TEST_F(TracksTest, TheRetryReappliesOnlyWhileItemAndChoiceAreUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(PlayerFixture&)> meanwhile;
        bool expectReapply;
    };
    const Case cases[] = {
        {"unchanged", [](PlayerFixture&) {}, true},
        {"user picked another track",
         [](PlayerFixture& f) { f.model->setSelectedAudioTrack(0); }, false},
        {"another video loaded",
         [](PlayerFixture& f) { f.model->loadVideo(f.root.filePath(QStringLiteral("other.mp4"))); }, false},
    };
    for (const Case& c : cases) {
        // A new scheduler and model per case, so no timer from an earlier case is still pending.
        scheduler = std::make_shared<FakePlaybackScheduler>();
        model = makeModel();
        nextOptions = options(2);
        model->loadProject(makeProject(QStringLiteral("P"), QJsonObject{{"selectedAudioTrack", 1}}));
        // The backend now ignores selections, so the first apply does not take and a retry is
        // scheduled.
        backend->takesSelection = false;
        becomeReady();
        ASSERT_EQ(backend->selectCalls, QList<int>{1}) << c.name;
        ASSERT_EQ(scheduler->pendingDelays(), QList<double>{0.3}) << c.name;
        // The choice is handed on and saved without waiting for the retry.
        EXPECT_EQ(readMetadata(QStringLiteral("P")).value(QStringLiteral("selectedAudioTrack")).toInt(), 1) << c.name;

        c.meanwhile(*this);
        // At 0.29 s the retry has not fired. The next 0.01 s reaches the 0.3 s mark.
        scheduler->advance(0.29);
        EXPECT_EQ(backend->selectCalls.size(), 1) << c.name;
        scheduler->advance(0.01);
        // The retry selects track 1 again only when neither the choice nor the item changed in
        // between.
        EXPECT_EQ(backend->selectCalls, c.expectReapply ? (QList<int>{1, 1}) : QList<int>{1}) << c.name;
    }
}

TEST_F(TracksTest, AProbeOfAnEarlierItemIsIgnored)
{
    // The item becomes ready, but another video replaces it before detection runs.
    nextOptions = options(2);
    model->loadProject(makeProject(QStringLiteral("P")));
    backend->reportStatus(MediaBackend::Status::ReadyToPlay);
    // The first item is replaced before settle runs its queued detection.
    model->loadVideo(root.filePath(QStringLiteral("P/movie.mp4")));
    settle();
    EXPECT_TRUE(probedPaths.isEmpty()) << "detection for a replaced item never starts";
    EXPECT_TRUE(model->audioTrackNames().isEmpty());
}

} // namespace

// The player's own threads for probing and for the store's questions: a question the database
// holds up keeps no thread of the global pool, which Qt's painting waits for.
TEST_F(TracksTest, AStoreQuestionThatWaitsLeavesTheGlobalPoolFree)
{
    // Built with true, so probing and store questions go to real threads, which the waits below
    // depend on.
    model = makeModel(true);
    nextOptions = options(2);
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    // The probe answers on a worker; the detection settles once its answer is back.
    ASSERT_TRUE(waitUntil([&] { return model->availableAudioTracks().size() == 2; }));
    ASSERT_NE(waitingWorkPool(), nullptr);
    // Drains the probe's work before the gate is set, so only the track change's question can wait
    // on it.
    waitingWorkPool()->waitForDone();
    settle();
    // The store question blocks on this semaphore until the test releases it.
    transcriptGate = std::make_shared<QSemaphore>();

    model->setSelectedAudioTrack(1);
    model->selectAudioTrack();
    // transcriptAsked counts the questions that have reached the store.
    ASSERT_TRUE(waitUntil([&] { return transcriptAsked.available() > 0; })) << "the store was not asked";
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 0) << "the waiting question holds a global-pool thread";
    transcriptGate->release();
    // Lets the released question finish before its answer is checked.
    waitingWorkPool()->waitForDone();
    settle();
    EXPECT_EQ(transcriptQueries.last(), QStringLiteral("P_1"));
}
