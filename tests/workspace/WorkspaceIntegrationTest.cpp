/*
 * Runs the workspace with a real player on a clip made by the ffmpeg tool, and checks that
 * clicking a transcript row seeks the player to that row's time. It also checks that the time
 * flows back so the row becomes current. Only the video model hook is swapped for the real player;
 * the other hooks stay the fixture's recording fakes. Setting ZELVORA_SCREENSHOT also saves an
 * image of the window.
 */
#include "WorkspaceFixture.h"

#include "workspace/ProjectWorkspaceView.h"
#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptLineListView.h"
#include "workspace/TranscriptPaneView.h"
#include "workspace/TranscriptPanelView.h"

#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The real player on a short generated video, the transcript pane on the workflow's view model:
// a click on a line moves the player there.
class WorkspaceIntegrationTest : public WorkspaceFixture {
protected:
    // Returns an empty path when ffmpeg is not on the search path or exits with an error, and the
    // test turns that into a failed assertion.
    QString makeVideo()
    {
        const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (ffmpeg.isEmpty())
            return {};
        const QString path = root.filePath(QStringLiteral("Demo/clip.mp4"));
        QDir(root.path()).mkpath(QStringLiteral("Demo"));
        QProcess process;
        // A 6 s clip with a 320x240 test pattern at 25 fps and a 440 Hz tone, with a keyframe
        // interval of 25 frames, overwriting any earlier file.
        process.start(ffmpeg, {"-hide_banner", "-loglevel", "error", "-y",
                               "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6",
                               "-f", "lavfi", "-i", "sine=frequency=440:duration=6",
                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p",
                               "-c:a", "aac", "-b:a", "64k", path});
        // Waits up to 120 s for the encoder; an encoder that is still running or has crashed does
        // not report exit code 0.
        process.waitForFinished(120000);
        return process.exitCode() == 0 ? path : QString();
    }
};

TEST_F(WorkspaceIntegrationTest, ClickingALineMovesThePlayerThere)
{
    const QString video = makeVideo();
    ASSERT_FALSE(video.isEmpty()) << "the ffmpeg tool could not make the clip";
    ProjectManager::Project demo;
    demo.id = QUuid::createUuid();
    demo.name = QStringLiteral("Demo");
    demo.videoPath = video;
    demo.folderPath = root.filePath(QStringLiteral("Demo"));
    projects.insert(demo.name, demo);
    exists = true;
    // Row 2 is stamped 3.25 s, the time the click below must reach; the rows that follow are 1.25
    // s apart.
    lines = timedLines({0.0, 1.5, 3.25, 4.5});

    WorkspaceHooks h = hooks();
    h.makeVideoModel = [] { return std::make_unique<VideoPlayerViewModel>(); }; // the real player
    ProjectWorkspaceView view(demo.name, h);
    view.resize(900, 700);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Pumps events through settle while waiting up to 20 s for the real load, and prints the
    // player's load error if it never finishes.
    ASSERT_TRUE(waitUntil([&] { return view.videoModel()->isVideoLoaded(); }, 20000, [] { ViewModelFixture::settle(); }))
        << view.videoModel()->loadErrorText().toStdString();
    TranscriptPaneView* pane = view.panel()->transcriptPane();
    ASSERT_NE(pane, nullptr);
    // The row list exists only once the pane shows its lines card, so the click must wait for it.
    ASSERT_TRUE(waitUntil([&] { return pane->card() == TranscriptPaneView::Card::lines; }, 5000, [] { ViewModelFixture::settle(); }));

    QListView* list = pane->lineList()->listView();
    // An invalid rect would mean row 2 is not laid out on screen, and the click would miss.
    const QRect row = list->visualRect(list->model()->index(2, 0));
    ASSERT_TRUE(row.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    // Seeking lands near the target, not exactly on it, hence the 0.1 s tolerance.
    ASSERT_TRUE(waitUntil([&] { return std::abs(view.videoModel()->player()->currentTime() - 3.25) < 0.1; }, 10000))
        << view.videoModel()->player()->currentTime();
    // The time comes back through the panel: the clicked line becomes the current one.
    view.videoModel()->play();
    // Playback can pass 4.5 s before the check runs, so row 3 also counts as a sign that time came
    // back through the panel.
    ASSERT_TRUE(waitUntil([&] {
        return pane->lineList()->model()->currentRows().first == 2 || pane->lineList()->model()->currentRows().first == 3;
    }, 10000));
    view.videoModel()->pause();
    // For a look at the whole workspace: ZELVORA_SCREENSHOT=/tmp/workspace.png
    const QString shot = qEnvironmentVariable("ZELVORA_SCREENSHOT");
    if (!shot.isEmpty()) {
        // A condition that never holds turns this into a 500 ms event-pumping pause, so the window
        // repaints before the grab.
        waitUntil([] { return false; }, 500);
        EXPECT_TRUE(view.grab().save(shot));
    }
}

} // namespace
