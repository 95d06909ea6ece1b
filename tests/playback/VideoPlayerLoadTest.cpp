/*
 * Drives the player model through loadProject with the project's metadata.json written in
 * different shapes. It then checks which file the fake backend is handed, which audio track is
 * pre-selected, what is logged and whether a security-scoped path is held. The fixture supplies
 * the model, the fake backend, a bookmark table, a notification centre and a scheduler.
 * becomeReady and settle move the item to ready and run pending GUI work. Further tests switch
 * projects: the previous video, track and times must not carry over, the backend is reused, and
 * ProjectChanged or NavigationChanged notifications pause playback and queue a cleanup.
 */
#include "PlayerFixture.h"

#include "support/LogCapture.h"

using namespace zelvora;
using namespace zelvora::testing;

namespace {

using PlayerLoadTest = PlayerFixture;

// What the metadata says, and what the player should end up loading and pre-selecting.
struct LoadCase {
    const char* name;
    // Object writes the object below, plus bookmark data when bookmarkResolves is set. NoFile
    // writes no metadata file at all. Unparsable writes truncated JSON.
    enum Metadata { Object, NoFile, Unparsable } metadata;
    QJsonObject object;
    bool bookmarkResolves;
    bool expectResolvedPath;  // the bookmark's target rather than the recorded path
    // Track the model must report after loading. It is 0 wherever the saved value is absent or
    // rejected.
    int expectedTrack;
    // Text that must appear in the captured log. An empty string skips the log check.
    const char* expectedLog;
};

// Makes gtest print the case name instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class ProjectLoadCases : public PlayerFixture, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ProjectLoadCases, LoadsTheRightFileAndRestoresTheSavedTrack)
{
    const LoadCase& c = GetParam();
    const QString moved = root.filePath(QStringLiteral("moved.mp4"));
    // The fixture's bookmark table maps these bytes to moved.mp4. A resolving bookmark therefore
    // points somewhere other than the recorded videoPath, so the two outcomes can be told apart.
    bookmarks.insert("bookmark-of-moved", moved);
    ProjectManager::Project project = makeProject(QStringLiteral("Lecture"), std::nullopt);
    if (c.metadata == LoadCase::Object) {
        QJsonObject object = c.object;
        if (c.bookmarkResolves)
            object.insert(QStringLiteral("bookmarkData"), QString::fromLatin1(QByteArray("bookmark-of-moved").toBase64()));
        writeMetadata(project.name, object);
    } else if (c.metadata == LoadCase::Unparsable) {
        QFile file(metadataPath(project.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The JSON is cut off after a comma, so the document cannot be parsed. The 2 inside must
        // not be restored, which is why expectedTrack is 0.
        file.write("{\"selectedAudioTrack\": 2,");
    }

    // Created before the load so it captures what loadProject logs.
    LogCapture log;
    model->loadProject(project);

    ASSERT_NE(backend, nullptr);
    // Exactly one source is handed over: the bookmark's target or the recorded path, never both.
    EXPECT_EQ(backend->sources, QStringList{c.expectResolvedPath ? moved : project.videoPath});
    EXPECT_EQ(model->selectedAudioTrack(), c.expectedTrack);
    EXPECT_EQ(model->currentProjectName(), project.name);
    // The backend has not reported a status yet, so the load is still in progress and has no
    // error.
    EXPECT_TRUE(model->isLoading());
    EXPECT_FALSE(model->loadError().has_value());
    if (c.expectResolvedPath) {
        EXPECT_EQ(model->currentSecurityScopedPath(), moved);
    } else {
        EXPECT_FALSE(model->currentSecurityScopedPath().has_value());
    }
    if (*c.expectedLog) {
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.expectedLog))) << log.lines().join('\n').toStdString();
    }
}

// Worked outcomes: a bad base64 string still restores track 1 from the same object. A track that
// is negative, fractional, far too large or a string is not used, so the track stays 0. The
// negative one is logged as found and then ignored.
INSTANTIATE_TEST_SUITE_P(Metadata, ProjectLoadCases, ::testing::Values(
    LoadCase{"BookmarkAndTrack", LoadCase::Object, QJsonObject{{"selectedAudioTrack", 2}}, true, true, 2,
             "Successfully started accessing security-scoped resource"},
    LoadCase{"InvalidBase64FallsBackToRecordedPath", LoadCase::Object,
             QJsonObject{{"bookmarkData", "%%% not base64 %%%"}, {"selectedAudioTrack", 1}}, false, false, 1,
             "Invalid bookmark data encoding"},
    LoadCase{"UnresolvableBookmark", LoadCase::Object,
             QJsonObject{{"bookmarkData", QString::fromLatin1(QByteArray("stale").toBase64())}}, false, false, 0,
             "Failed to start accessing security-scoped resource"},
    LoadCase{"BookmarkNotAString", LoadCase::Object, QJsonObject{{"bookmarkData", 12}}, false, false, 0, ""},
    LoadCase{"NoMetadataFile", LoadCase::NoFile, {}, false, false, 0, ""},
    LoadCase{"UnparsableMetadata", LoadCase::Unparsable, {}, false, false, 0, "Error reading metadata: "},
    LoadCase{"EmptyObject", LoadCase::Object, {}, false, false, 0, "No saved audio track in metadata for project: Lecture"},
    LoadCase{"NegativeTrackIgnored", LoadCase::Object, QJsonObject{{"selectedAudioTrack", -1}}, false, false, 0,
             "Found saved audio track: -1 for project: Lecture"},
    LoadCase{"TrackAsString", LoadCase::Object, QJsonObject{{"selectedAudioTrack", "1"}}, false, false, 0,
             "No saved audio track in metadata for project: Lecture"},
    LoadCase{"FractionalTrack", LoadCase::Object, QJsonObject{{"selectedAudioTrack", 1.5}}, false, false, 0,
             "No saved audio track in metadata for project: Lecture"},
    LoadCase{"HugeTrack", LoadCase::Object, QJsonObject{{"selectedAudioTrack", 1e300}}, false, false, 0,
             "No saved audio track in metadata for project: Lecture"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(PlayerLoadTest, AnInvalidBookmarkNeverLeavesThePreviousProjectsVideoLoaded)
{
    const ProjectManager::Project first = makeProject(QStringLiteral("First"));
    model->loadProject(first);
    becomeReady();
    // The bad bookmark must fall back to the second project's own path instead of leaving the
    // first project's item in place.
    const ProjectManager::Project second = makeProject(QStringLiteral("Second"), QJsonObject{{"bookmarkData", "*not base64*"}});

    model->loadProject(second);

    EXPECT_EQ(backend->sources.last(), second.videoPath);
    EXPECT_EQ(model->currentVideoPath(), second.videoPath);
}

TEST_F(PlayerLoadTest, AProjectWithNoVideoAnywhereUnloadsThePreviousVideoAndSaysSo)
{
    model->loadProject(makeProject(QStringLiteral("First")));
    becomeReady();
    // Moves the time off zero so the reset checked below is visible.
    backend->tick(12.0);
    ProjectManager::Project second = makeProject(QStringLiteral("Second"), QJsonObject{{"bookmarkData", "*bad*"}});
    // With no recorded path and no usable bookmark, there is nothing to load.
    second.videoPath.clear();

    model->loadProject(second);

    // The old item and its time observer are removed rather than left playing behind an error.
    EXPECT_FALSE(backend->hasItem());
    EXPECT_EQ(backend->observerCount(), 0);
    EXPECT_FALSE(model->isVideoLoaded());
    EXPECT_FALSE(model->isLoading());
    ASSERT_TRUE(model->loadError().has_value());
    EXPECT_EQ(model->currentTime(), 0.0);
    EXPECT_TRUE(model->audioTrackNames().isEmpty());
}

TEST_F(PlayerLoadTest, ATrackChosenForOneProjectIsNotCarriedToAnother)
{
    model->loadProject(makeProject(QStringLiteral("First"), QJsonObject{{"selectedAudioTrack", 2}}));
    ASSERT_EQ(model->selectedAudioTrack(), 2);

    model->loadProject(makeProject(QStringLiteral("Second")));

    EXPECT_EQ(model->selectedAudioTrack(), 0);
}

TEST_F(PlayerLoadTest, ASecondLoadReusesThePlayerAndResetsTheTimesAtOnce)
{
    // Counted from here so the check below sees only the backends built by these two loads.
    backendsMade = 0;
    probeResult = probeWith(1, 100.0);
    model->loadProject(makeProject(QStringLiteral("First")));
    becomeReady();
    backend->tick(50.0);
    // 50 s out of the probe's 100 s.
    ASSERT_DOUBLE_EQ(model->progress(), 0.5);

    model->loadProject(makeProject(QStringLiteral("Second")));

    // One backend serves both loads. The times drop to 0 before the new item reports anything.
    EXPECT_EQ(backendsMade, 1);
    EXPECT_EQ(model->currentTime(), 0.0);
    EXPECT_EQ(model->progress(), 0.0);
    EXPECT_TRUE(model->isVideoLoaded());
    EXPECT_TRUE(model->isLoading());
    // The first load's time observer is gone, leaving just the new one.
    EXPECT_EQ(backend->observerCount(), 1);
}

TEST_F(PlayerLoadTest, LoadStateFollowsTheItemStatus)
{
    struct Case {
        MediaBackend::Status status;
        QString error;
        bool loaded;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {MediaBackend::Status::ReadyToPlay, {}, true, std::nullopt},
        {MediaBackend::Status::Failed, QStringLiteral("No decoder available"), false,
         QStringLiteral("Failed to load video: No decoder available")},
        {MediaBackend::Status::Failed, {}, false, QStringLiteral("Failed to load video for unknown reason")},
    };
    for (const Case& c : cases) {
        // A fresh model per case, so a status from an earlier case cannot leak into the next.
        model = makeModel();
        probeResult = probeWith(1, 42.0);
        model->loadProject(makeProject(QStringLiteral("P")));
        backend->reportStatus(c.status, c.error);
        settle();
        EXPECT_EQ(model->isVideoLoaded(), c.loaded);
        EXPECT_FALSE(model->isLoading());
        // An empty backend error gives the unknown-reason message. A non-empty one is appended
        // after the colon.
        EXPECT_EQ(model->loadError(), c.message);
        // The probe's 42 s is published only once the item is ready. A failed item keeps 0.
        EXPECT_EQ(model->duration(), c.loaded ? 42.0 : 0.0);
    }
}

TEST_F(PlayerLoadTest, AFailureWhilePlayingMovesTheModelToFailed)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    becomeReady();
    backend->failToPlay(QStringLiteral("stream error"));
    EXPECT_FALSE(model->isVideoLoaded());
    // The message is the model's own, not the backend's stream error text.
    EXPECT_EQ(model->loadError(), QStringLiteral("Failed to play the selected video"));
}

TEST_F(PlayerLoadTest, TranscriptViewModelIsKeptPerTrack)
{
    // Without a video there is nothing to keep: a throwaway one for "unknown", track 0.
    auto throwaway = model->getTranscriptionViewModel();
    ASSERT_TRUE(throwaway);
    // madeTargets records the project name and track each view model was made for. Without a video
    // these are unknown and 0.
    EXPECT_EQ(madeTargets.last(), qMakePair(QStringLiteral("unknown"), 0));
    // The throwaway is handed out but not kept as the current view model.
    EXPECT_EQ(model->transcriptionViewModel(), nullptr);

    model->loadProject(makeProject(QStringLiteral("P"), QJsonObject{{"selectedAudioTrack", 1}}));
    auto first = model->getTranscriptionViewModel();
    // Repeated requests for the same track return the same instance.
    EXPECT_EQ(model->getTranscriptionViewModel(), first);
    EXPECT_EQ(first->audioTrack(), 1);
    EXPECT_EQ(madeTargets.last(), qMakePair(QStringLiteral("P"), 1));

    model->setSelectedAudioTrack(0);
    auto second = model->getTranscriptionViewModel();
    // A different track gets a new instance, which then replaces the kept one.
    EXPECT_NE(second, first);
    EXPECT_EQ(second->audioTrack(), 0);
    EXPECT_EQ(model->transcriptionViewModel(), second);
}

TEST_F(PlayerLoadTest, HasTranscriptAsksForTheProjectAndTrackAndPublishesBothFlags)
{
    EXPECT_FALSE(model->hasTranscript());
    // Without a project, hasTranscript answers false without asking the store.
    EXPECT_TRUE(transcriptQueries.isEmpty());

    // The store is keyed by the project name and the track joined with an underscore.
    transcripts.insert(QStringLiteral("P_1"));
    model->loadProject(makeProject(QStringLiteral("P"), QJsonObject{{"selectedAudioTrack", 1}}));
    EXPECT_TRUE(model->hasTranscript());
    EXPECT_TRUE(model->transcriptExists());
    EXPECT_TRUE(model->reliableHasTranscript());
    EXPECT_EQ(transcriptQueries.last(), QStringLiteral("P_1"));
}

TEST_F(PlayerLoadTest, ProjectChangeNamingTheLoadedProjectStartsTheCleanUp)
{
    const ProjectManager::Project project = makeProject(QStringLiteral("Loaded"));
    model->loadProject(project);
    becomeReady();
    model->play();
    ASSERT_TRUE(model->isPlaying());

    // Other projects, missing or non-text values change nothing.
    for (const QVariantMap& info : {QVariantMap{{"previousProjectID", "Other"}}, QVariantMap{},
                                    QVariantMap{{"previousProjectID", 7}}}) {
        // None of these payloads may pause playback or schedule anything: another project's name,
        // no key at all, or a number instead of a name.
        notifications.post(QStringLiteral("Zelvora.ProjectChanged"), info);
        settle();
        EXPECT_TRUE(model->isPlaying());
        EXPECT_EQ(scheduler->pendingCount(), 0);
    }

    notifications.post(QStringLiteral("Zelvora.ProjectChanged"), {{"previousProjectID", project.name}});
    settle();
    EXPECT_FALSE(model->isPlaying());
    // A single cleanup is queued 0.1 s out, and playback is paused first.
    EXPECT_EQ(scheduler->pendingDelays(), QList<double>{0.1});
}

TEST_F(PlayerLoadTest, NavigationChangeAlwaysMeansLeaving)
{
    model->loadProject(makeProject(QStringLiteral("P")));
    model->play();
    // Posted with no payload, so leaving is assumed whatever project is loaded.
    notifications.post(QStringLiteral("Zelvora.NavigationChanged"));
    settle();
    EXPECT_FALSE(model->isPlaying());
    EXPECT_TRUE(model->hasPendingCleanup());
}

TEST_F(PlayerLoadTest, NotificationsStopReachingADestroyedModel)
{
    // Destroys the model before posting, so no live handler may queue a cleanup for the posts
    // below.
    model.reset();
    notifications.post(QStringLiteral("Zelvora.NavigationChanged"));
    notifications.post(QStringLiteral("Zelvora.ProjectChanged"), {{"previousProjectID", "P"}});
    settle();
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

} // namespace
