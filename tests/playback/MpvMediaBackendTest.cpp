#include "playback/MpvMediaBackend.h"
#include "playback/VideoPlayerViewModel.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

constexpr double kFrame = 1.0 / 25.0;

// An 8 s, 25 fps H.264 video with a key frame only every 4 s and two AAC audio tracks (English
// and German), made once per run with the ffmpeg tool.
class MpvMediaBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        s_movie = s_dir->filePath(QStringLiteral("two-tracks.mp4"));
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            return;
        QProcess process;
        process.start(ffmpeg, {
            "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8",
            "-f", "lavfi", "-i", "sine=frequency=440:duration=8",
            "-f", "lavfi", "-i", "sine=frequency=880:duration=8",
            "-map", "0:v", "-map", "1:a", "-map", "2:a",
            "-c:v", "libx264", "-preset", "ultrafast", "-g", "100", "-keyint_min", "100", "-sc_threshold", "0",
            "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
            "-metadata:s:a:0", "language=eng", "-metadata:s:a:0", "title=English",
            "-metadata:s:a:1", "language=deu", "-metadata:s:a:1", "title=Deutsch",
            s_movie});
        process.waitForFinished(120000);
        if (process.exitCode() != 0)
            qWarning("ffmpeg failed: %s", process.readAllStandardError().constData());
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        if (!QFile::exists(s_movie))
            GTEST_FAIL() << "the ffmpeg tool could not make the two-track fixture";
    }

    // Opens `path` on `backend` and waits for the player's verdict on it; the error text, if any.
    static QString open(MpvMediaBackend& backend, const QString& path, std::optional<MediaBackend::Status>& status,
                        std::function<void()> playedToEnd = {})
    {
        auto error = std::make_shared<QString>();
        backend.setCallbacks({[&status, error](MediaBackend::Status s, const QString& e) {
                                  status = s;
                                  *error = e;
                              },
                              {}, std::move(playedToEnd)});
        backend.setSource(path);
        waitUntil([&] { return status.has_value(); }, 20000);
        return *error;
    }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline QString s_movie;
};

TEST_F(MpvMediaBackendTest, LoadsListsAndSwitchesTracksAndSeeksExactly)
{
    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    const QString error = open(backend, s_movie, status);
    ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay) << error.toStdString();
    EXPECT_NEAR(backend.duration(), 8.0, 0.1);

    const QList<MediaBackend::AudioOption> options = backend.audioOptions();
    ASSERT_EQ(options.size(), 2);
    backend.selectAudioOption(1);
    EXPECT_EQ(backend.selectedAudioOption(), 1);

    // 6.52 s lies 2.52 s past the last key frame: only an exact seek lands near it. The seek is
    // asked for before the first frame, so the backend keeps it until the item is open.
    const double target = 6.52;
    backend.seek(target);
    ASSERT_TRUE(waitUntil([&] {
        return backend.lastFrameTime() && std::fabs(*backend.lastFrameTime() - target) <= kFrame;
    }, 20000)) << "last frame at " << backend.lastFrameTime().value_or(-1);
    EXPECT_NEAR(backend.currentTime(), target, kFrame);

    // A second seek, now that frames flow, backwards across the key frame at 4 s.
    const double second = 3.36;
    backend.seek(second);
    ASSERT_TRUE(waitUntil([&] {
        return backend.lastFrameTime() && std::fabs(*backend.lastFrameTime() - second) <= kFrame;
    }, 20000)) << "last frame at " << backend.lastFrameTime().value_or(-1);
    EXPECT_NEAR(backend.currentTime(), second, kFrame);
    EXPECT_EQ(backend.selectedAudioOption(), 1) << "seeking keeps the chosen track";
}

// An opened video shows its first picture before anything plays, paused at the start.
TEST_F(MpvMediaBackendTest, AnOpenedVideoShowsItsFirstFrameWithoutPlaying)
{
    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    open(backend, s_movie, status);
    ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay);
    ASSERT_TRUE(waitUntil([&] { return backend.lastFrameTime().has_value(); }, 20000)) << "no picture until play";
    EXPECT_LT(*backend.lastFrameTime(), 0.5);
    EXPECT_TRUE(backend.isPaused());
    EXPECT_FALSE(backend.frame().isNull());
    QTest::qWait(300);
    EXPECT_LT(backend.currentTime(), 0.5) << "it went on playing";
    EXPECT_TRUE(backend.isPaused());
}

// A GUI thread busy when the first frame comes (the player moves on from a frame not taken in
// time) still shows that frame, and so it does for a seek's.
TEST_F(MpvMediaBackendTest, AFrameThatCameWhileTheGuiThreadWasBusyStillShows)
{
    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    backend.setCallbacks({[&status](MediaBackend::Status s, const QString&) { status = s; }, {}, {}});
    backend.setSource(s_movie);
    QThread::msleep(2000);
    ASSERT_TRUE(waitUntil([&] { return backend.lastFrameTime().has_value() && status.has_value(); }, 20000))
        << "the first frame never showed";
    EXPECT_EQ(status, MediaBackend::Status::ReadyToPlay);
    EXPECT_LT(*backend.lastFrameTime(), 0.5);

    const QImage first = backend.frame();
    const double target = 6.0;
    backend.seek(target);
    QThread::msleep(2000);
    ASSERT_TRUE(waitUntil([&] { return std::fabs(backend.lastFrameTime().value_or(-1) - target) <= kFrame; }, 20000))
        << "last frame at " << backend.lastFrameTime().value_or(-1);
    EXPECT_NE(backend.frame(), first) << "the picture of the seek did not show";
}

// A click on a transcript line after the video played to its end shows the picture there, held
// paused, as a seek does before anything plays; one press of play goes on from there.
TEST_F(MpvMediaBackendTest, ASeekAfterTheEndShowsTheFrameThereAndPlaysOnFromIt)
{
    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    int ends = 0;
    open(backend, s_movie, status, [&ends] { ++ends; });
    ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay);
    backend.seek(7.6);
    ASSERT_TRUE(waitUntil([&] { return backend.lastFrameTime() && *backend.lastFrameTime() > 7.5; }, 20000));
    backend.play();
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }, 20000)) << "the end of the video was not reported";
    EXPECT_TRUE(backend.isAtEnd());
    EXPECT_TRUE(backend.isPaused()) << "the player goes on at its end";
    EXPECT_NEAR(backend.currentTime(), 8.0, 0.1);

    const double target = 2.0;
    backend.seek(target);
    ASSERT_TRUE(waitUntil([&] {
        return backend.lastFrameTime() && std::fabs(*backend.lastFrameTime() - target) <= kFrame;
    }, 20000)) << "last frame at " << backend.lastFrameTime().value_or(-1);
    EXPECT_TRUE(backend.isPaused());
    QTest::qWait(300);
    EXPECT_NEAR(backend.currentTime(), target, 2 * kFrame) << "it went on playing";

    backend.play();
    double earliest = backend.currentTime();
    ASSERT_TRUE(waitUntil([&] {
        earliest = std::min(earliest, backend.currentTime());
        return backend.currentTime() > target + 0.5;
    }, 20000)) << "play did not go on from the frame shown";
    EXPECT_GE(earliest, target - 2 * kFrame) << "play started over from the beginning";
    EXPECT_FALSE(backend.isPaused());
}

// A track switch keeps where the video stands and whether it plays: paused, the picture and the
// time stay; playing, it goes on from where it was.
TEST_F(MpvMediaBackendTest, ASwitchOfTrackKeepsThePositionAndThePlayState)
{
    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    open(backend, s_movie, status);
    ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay);
    const double target = 5.0;
    backend.seek(target);
    ASSERT_TRUE(waitUntil([&] {
        return backend.lastFrameTime() && std::fabs(*backend.lastFrameTime() - target) <= kFrame;
    }, 20000)) << "last frame at " << backend.lastFrameTime().value_or(-1);

    backend.selectAudioOption(1);
    EXPECT_EQ(backend.selectedAudioOption(), 1);
    QTest::qWait(500);
    EXPECT_EQ(backend.selectedAudioOption(), 1);
    EXPECT_TRUE(backend.isPaused()) << "the switch started playing";
    EXPECT_NEAR(backend.currentTime(), target, kFrame);
    EXPECT_NEAR(backend.lastFrameTime().value_or(-1), target, kFrame);

    backend.play();
    ASSERT_TRUE(waitUntil([&] { return backend.currentTime() > target + 0.3; }, 20000)) << "it does not play";
    const double before = backend.currentTime();
    backend.selectAudioOption(0);
    double earliest = before;
    ASSERT_TRUE(waitUntil([&] {
        earliest = std::min(earliest, backend.currentTime());
        return backend.currentTime() > before + 0.5;
    }, 20000)) << "the switch stopped the video at " << backend.currentTime();
    EXPECT_GE(earliest, before - 2 * kFrame) << "the switch moved the video back";
    EXPECT_FALSE(backend.isPaused());
    EXPECT_EQ(backend.selectedAudioOption(), 0);
}

// The picture fills the frame size asked for at the video's own aspect, black around it; a video
// tagged as turned shows upright.
TEST_F(MpvMediaBackendTest, ThePictureFitsTheFrameAtItsAspectAndUpright)
{
    const QString turned = s_dir->filePath(QStringLiteral("turned.mp4"));
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  {"-hide_banner", "-loglevel", "error", "-y", "-i", s_movie, "-map", "0:v", "-c", "copy",
                   "-metadata:s:v:0", "rotate=90", turned});
    ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0) << process.readAllStandardError().toStdString();

    // The share of columns (across the middle row) and rows (down the middle column) with picture.
    auto extent = [](const QImage& image) {
        auto lit = [&](int x, int y) { return qGray(image.pixel(x, y)) > 24; };
        int columns = 0;
        int rows = 0;
        for (int x = 0; x < image.width(); ++x)
            columns += lit(x, image.height() / 2) || lit(x, image.height() / 3) ? 1 : 0;
        for (int y = 0; y < image.height(); ++y)
            rows += lit(image.width() / 2, y) || lit(image.width() / 3, y) ? 1 : 0;
        return QSizeF(double(columns) / image.width(), double(rows) / image.height());
    };

    struct Case {
        QString path;
        QSize frame;
        QSizeF picture; // the share of the frame's width and height the picture takes
    };
    const QList<Case> cases{
        {s_movie, {480, 120}, {160.0 / 480.0, 1.0}},  // 4:3 in a wide frame: bars left and right
        {s_movie, {160, 480}, {1.0, 120.0 / 480.0}},  // in a tall one: bars above and below
        {turned, {480, 480}, {360.0 / 480.0, 1.0}},   // 3:4 once turned upright
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " in " + std::to_string(c.frame.width()) + "x" + std::to_string(c.frame.height()));
        MpvMediaBackend backend;
        backend.setFrameSize(c.frame);
        std::optional<MediaBackend::Status> status;
        open(backend, c.path, status);
        ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay);
        ASSERT_TRUE(waitUntil([&] { return backend.lastFrameTime().has_value(); }, 20000));
        QSizeF shown;
        EXPECT_TRUE(waitUntil([&] {
            const QImage frame = backend.frame();
            if (frame.size() != c.frame)
                return false;
            shown = extent(frame);
            return std::fabs(shown.width() - c.picture.width()) < 0.04 && std::fabs(shown.height() - c.picture.height()) < 0.04;
        }, 5000)) << "the picture takes " << shown.width() << " x " << shown.height() << " of the frame";
    }

    // Turned the right way: as the ffmpeg tool turns it (its first frame at the same size).
    const QString upright = s_dir->filePath(QStringLiteral("upright.png"));
    process.start(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")),
                  {"-hide_banner", "-loglevel", "error", "-y", "-i", turned, "-frames:v", "1", "-vf", "scale=360:480", upright});
    ASSERT_TRUE(process.waitForFinished(60000) && process.exitCode() == 0) << process.readAllStandardError().toStdString();
    const QImage reference = QImage(upright).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), QSize(360, 480));
    MpvMediaBackend backend;
    backend.setFrameSize({360, 480});
    std::optional<MediaBackend::Status> status;
    open(backend, turned, status);
    ASSERT_EQ(status, MediaBackend::Status::ReadyToPlay);
    double difference = 255.0;
    EXPECT_TRUE(waitUntil([&] {
        const QImage frame = backend.frame();
        if (frame.size() != reference.size())
            return false;
        double sum = 0.0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4)
                sum += std::abs(qGray(frame.pixel(x, y)) - qGray(reference.pixel(x, y)));
        difference = sum / ((frame.height() / 4) * (frame.width() / 4));
        return difference < 20.0;
    }, 5000)) << "the picture differs from the upright one by " << difference << " on average";
}

TEST_F(MpvMediaBackendTest, AFileThatIsNoVideoFailsWithAReason)
{
    const QString bogus = s_dir->filePath(QStringLiteral("bogus.mp4"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a movie at all");
    file.close();

    MpvMediaBackend backend;
    std::optional<MediaBackend::Status> status;
    open(backend, bogus, status);
    EXPECT_EQ(status, MediaBackend::Status::Failed);
}

// The whole road through the view model on the real player: load a project, list its two tracks,
// restore the saved one, feed the time and save the choice.
TEST_F(MpvMediaBackendTest, TheViewModelPlaysAProjectOnTheRealPlayer)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("Film"));
    const QString metadataPath = root.filePath(QStringLiteral("Film/metadata.json"));
    {
        QFile metadata(metadataPath);
        ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
        metadata.write(QJsonDocument(QJsonObject{{"projectName", "Film"}, {"selectedAudioTrack", 1}}).toJson());
    }
    VideoPlayerViewModel::Dependencies deps;
    NotificationCenter notifications;
    deps.notifications = &notifications;
    deps.projectFolder = [&](const QString& name) { return root.filePath(name); };
    VideoPlayerViewModel model(deps);
    ProjectManager::Project project;
    project.name = QStringLiteral("Film");
    project.videoPath = s_movie;

    model.loadProject(project);
    ASSERT_TRUE(waitUntil([&] { return model.audioTrackNames().size() == 2; }, 20000)) << model.loadErrorText().toStdString();
    EXPECT_EQ(model.audioTrackNames(), (QStringList{QStringLiteral("Track 1"), QStringLiteral("Track 2")}));
    EXPECT_NEAR(model.duration(), 8.0, 0.1);
    ASSERT_TRUE(waitUntil([&] { return model.player()->selectedAudioOption() == 1; }));

    model.seek(5.0);
    ASSERT_TRUE(waitUntil([&] { return std::fabs(model.currentTime() - 5.0) <= kFrame; }, 20000)) << model.currentTime();
    EXPECT_NEAR(model.progress(), 5.0 / model.duration(), 0.01);

    model.setSelectedAudioTrack(0);
    model.selectAudioTrack();
    ASSERT_TRUE(waitUntil([&] { return model.player()->selectedAudioOption() == 0; }));
    QFile metadata(metadataPath);
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(metadata.readAll()).object();
    EXPECT_EQ(saved.value(QStringLiteral("selectedAudioTrack")).toInt(-1), 0);
    EXPECT_EQ(saved.value(QStringLiteral("projectName")).toString(), QStringLiteral("Film"));
}

} // namespace
