// The workspace's video area where it really runs: on an X display, where the pointer is the
// window system's. The pointer is moved with the window system (the events come from the X
// server), and what shows is read back from the screen.

#include "playback/MpvMediaBackend.h"
#include "playback/VideoControlsView.h"
#include "playback/VideoPlayerViewModel.h"
#include "playback/VideoSurfaceView.h"
#include "playback/VolumeSlider.h"
#include "support/WaitUntil.h"
#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptPanelView.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Bounds of the waits: far beyond what any of them takes, so only a fault reaches them.
constexpr int kWait = 60000;
constexpr int kLongWait = 150000;

// The mean brightness (0 to 1) of a rectangle of the screen, in screen coordinates.
double screenBrightness(const QRect& area)
{
    const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    if (image.isNull())
        return -1.0;
    double sum = 0.0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            sum += (qRed(pixel) + qGreen(pixel) + qBlue(pixel)) / (3.0 * 255.0);
        }
    return sum / (image.width() * image.height());
}

class VideoAreaOnDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "these tests need a real X display";
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        ASSERT_FALSE(ffmpeg.isEmpty());
        QDir(m_root.path()).mkpath(QStringLiteral("Clip"));
        m_project.name = QStringLiteral("Clip");
        m_project.id = QUuid::createUuid();
        m_project.folderPath = m_root.filePath(QStringLiteral("Clip"));
        m_project.videoPath = m_root.filePath(QStringLiteral("Clip/clip.mp4"));
        QProcess process;
        process.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y",
                               "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=20",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=20",
                               "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", m_project.videoPath});
        ASSERT_TRUE(process.waitForFinished(120000) && process.exitCode() == 0) << process.readAllStandardError().toStdString();
    }

    WorkspaceHooks hooks()
    {
        WorkspaceHooks h;
        h.findProject = [this](const QString& name) -> std::optional<ProjectManager::Project> {
            if (name == m_project.name)
                return m_project;
            return std::nullopt;
        };
        return h;
    }

    QTemporaryDir m_root;
    ProjectManager::Project m_project;
};

// The control bar appears when the pointer moves over the real video (paused on its first frame,
// and playing), is drawn over the picture, and goes when the pointer leaves.
TEST_F(VideoAreaOnDisplayTest, HoveringTheVideoShowsTheBarOverThePicture)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new ProjectWorkspaceView(m_project.name, hooks(), &window);
    layout->addWidget(view);
    window.resize(1000, 800);
    window.move(0, 0);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kLongWait));
    // A loaded machine may take long to open the video: the waits are bounded only by the test's
    // own time-out, since what they wait for does come.
    ASSERT_TRUE(waitUntil([&] { return view->videoModel()->isVideoLoaded(); }, kLongWait)) << view->videoModel()->loadErrorText().toStdString();
    auto* backend = dynamic_cast<MpvMediaBackend*>(view->videoModel()->player());
    ASSERT_NE(backend, nullptr);
    ASSERT_TRUE(waitUntil([&] { return backend->lastFrameTime().has_value(); }, kLongWait)) << "no first frame";

    // Where the bar lies, over the middle of the picture, and where the pointer goes: read afresh
    // at each look, since the divider may still be taking its starting place.
    auto probe = [&] {
        const QRect bar(view->videoRegion()->mapToGlobal(view->controls()->geometry().topLeft()), view->controls()->size());
        return QRect(bar.center().x() - 60, bar.top() + 2, 120, bar.height() - 4);
    };
    auto away = [&] { return view->panel()->mapToGlobal(view->panel()->rect().center()); };
    auto overVideo = [&] { return view->videoSurface()->mapToGlobal(view->videoSurface()->rect().center()); };

    QCursor::setPos(away());
    double picture = 0.0;
    EXPECT_TRUE(waitUntil([&] { return (picture = screenBrightness(probe())) > 0.2; }, kWait))
        << "the video area shows no picture before play (" << picture << ")";
    EXPECT_FALSE(view->isHoveringVideo());

    // The window system moves the pointer over the video surface's own window.
    QTest::mouseMove(view->videoSurface(), view->videoSurface()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return view->isHoveringVideo() && view->controls()->isVisible(); }, kWait))
        << "the pointer over the video showed no control bar";
    double withBar = picture;
    EXPECT_TRUE(waitUntil([&] { return (withBar = screenBrightness(probe())) < picture * 0.75; }, kWait))
        << "the bar is not drawn over the picture (" << withBar << " against " << picture << ")";

    // The volume button opens its slider over the video area; the slider sets the player's volume.
    QTest::mouseClick(view->controls()->volumeButton(), Qt::LeftButton);
    VolumeSlider* slider = view->controls()->volumeSlider();
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible(); }, kWait));
    const QRect sliderArea(slider->mapToGlobal(QPoint(2, 2)), slider->size() - QSize(4, 4));
    double sliderShade = 0.0;
    EXPECT_TRUE(waitUntil([&] { return (sliderShade = screenBrightness(sliderArea)) > 0.15; }, kWait))
        << "the volume slider does not show (" << sliderShade << ")";
    slider->slider()->setValue(25);
    EXPECT_NEAR(backend->volume(), 0.25, 0.01);
    QTest::mouseClick(view->controls()->volumeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !slider->isVisible(); }, kWait));
    QCursor::setPos(overVideo()); // the clicks moved nothing, but the pointer stays over the video

    QCursor::setPos(away());
    ASSERT_TRUE(waitUntil([&] { return !view->isHoveringVideo(); }, kWait)) << "the bar stayed after the pointer left";
    EXPECT_TRUE(waitUntil([&] { return !view->controls()->isVisible(); }, kWait));
    double after = 0.0;
    EXPECT_TRUE(waitUntil([&] { return std::abs((after = screenBrightness(probe())) - picture) < 0.1; }, kWait))
        << "something still covers the picture (" << after << " against " << picture << ")";

    // The picture fits the area at its own aspect: a 4:3 video in a wide area leaves black bars
    // at both sides, and shows in the middle.
    auto surfaceStrip = [&](double from, double to) {
        VideoSurfaceView* surface = view->videoSurface();
        const QPoint origin = surface->mapToGlobal(QPoint(0, 0));
        const int w = surface->width();
        const int h = surface->height();
        return QRect(origin.x() + int(w * from), origin.y() + h / 4, std::max(1, int(w * (to - from))), h / 3);
    };
    double left = 1.0, middle = 0.0, right = 1.0;
    EXPECT_TRUE(waitUntil([&] {
        left = screenBrightness(surfaceStrip(0.0, 0.08));
        middle = screenBrightness(surfaceStrip(0.4, 0.6));
        right = screenBrightness(surfaceStrip(0.92, 1.0));
        return left < 0.02 && right < 0.02 && middle > 0.2;
    }, kWait)) << "left " << left << ", middle " << middle << ", right " << right;

    // Playing, the same; the picture moves on.
    const QImage before = QGuiApplication::primaryScreen()->grabWindow(0, surfaceStrip(0.4, 0.6).x(), surfaceStrip(0.4, 0.6).y(),
                                                                      surfaceStrip(0.4, 0.6).width(), surfaceStrip(0.4, 0.6).height()).toImage();
    view->togglePlayPause();
    ASSERT_TRUE(waitUntil([&] { return !backend->isPaused() && backend->currentTime() > 0.3; }, kWait));
    EXPECT_TRUE(waitUntil([&] {
        const QRect strip = surfaceStrip(0.4, 0.6);
        const QImage now = QGuiApplication::primaryScreen()->grabWindow(0, strip.x(), strip.y(), strip.width(), strip.height()).toImage();
        return now != before && screenBrightness(strip) > 0.2;
    }, kWait)) << "the picture does not move on while playing";
    QCursor::setPos(overVideo() + QPoint(30, -20));
    ASSERT_TRUE(waitUntil([&] { return view->isHoveringVideo() && view->controls()->isVisible(); }, kWait))
        << "the pointer over the playing video showed no control bar";
    QCursor::setPos(away());
    ASSERT_TRUE(waitUntil([&] { return !view->isHoveringVideo(); }, kWait));
    view->togglePlayPause();
}

} // namespace
