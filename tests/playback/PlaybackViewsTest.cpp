/*
 * Widget tests for the playback views. VideoControlsView is checked for its time and volume text,
 * its buttons, the colour of its symbols and its fading volume slider. ResizableDividerView is
 * checked for drag and hover, and VideoRelinkView for its buttons and keys through a
 * VideoRelinkModel's check and relink. The views only emit requests, so small hosts (ControlsHost,
 * DividerHost) hold the state and write it back. The model's injected dependencies let tests fake
 * the probe, hold it with ProbeGate and start the background work themselves, while waitUntil
 * waits for results that arrive later.
 */
#include "playback/ResizableDividerView.h"
#include "playback/VideoControlsView.h"
#include "playback/VideoRelinkView.h"
#include "playback/VolumeSlider.h"
#include "support/ProbeGate.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

TEST(VideoControlsViewTest, FormatTimeTable)
{
    struct Case { double seconds; const char* text; };
    // Under an hour the format is mm:ss; from 3600 it is h:mm:ss with the hours unpadded (36000
    // gives 10:00:00). Fractions are dropped, so 59.9 gives 00:59. NaN, infinity, negative values
    // and 1e300 all fall back to 00:00 rather than producing a huge hour count.
    const Case cases[] = {
        {0, "00:00"}, {59.9, "00:59"}, {61, "01:01"}, {3599, "59:59"}, {3600, "1:00:00"}, {5400, "1:30:00"},
        {36000, "10:00:00"}, {std::nan(""), "00:00"}, {std::numeric_limits<double>::infinity(), "00:00"}, {-5, "00:00"},
        {1e300, "00:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoControlsView::formatTime(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(VideoControlsViewTest, VolumeSymbolTable)
{
    struct Case { double volume; const char* symbol; };
    // The bands close at their lower ends. Exactly 0 is muted, anything above 0 and below 0.4
    // shows one wave, 0.4 up to just below 0.7 shows two, and 0.7 or more shows three.
    const Case cases[] = {
        {0, "speaker.slash.fill"},  {0.01, "speaker.wave.1.fill"}, {0.39, "speaker.wave.1.fill"},
        {0.4, "speaker.wave.2.fill"}, {0.69, "speaker.wave.2.fill"}, {0.7, "speaker.wave.3.fill"},
        {1.0, "speaker.wave.3.fill"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoControlsView::volumeIconName(c.volume), QString::fromLatin1(c.symbol)) << c.volume;
}

// The host of the bar: owns the state, answers the presses.
struct ControlsHost {
    // Without this host a press on the volume button or a slider move would change nothing,
    // because the bar only emits requests. The host stores each value and writes it back through
    // setShowVolumeSlider or setVolume.
    explicit ControlsHost(VideoControlsView& bar) : bar(bar)
    {
        QObject::connect(&bar, &VideoControlsView::showVolumeSliderRequested, [this](bool show) {
            showVolumeSlider = show;
            this->bar.setShowVolumeSlider(show);
        });
        QObject::connect(&bar, &VideoControlsView::volumeEdited, [this](double value) {
            volume = value;
            this->bar.setVolume(value);
        });
    }
    VideoControlsView& bar;
    // The defaults mirror the bar's starting state: slider closed and full volume.
    bool showVolumeSlider = false;
    double volume = 1.0;
};

TEST(VideoControlsViewTest, EachPressCallsItsCallbackOnceAndChangesNothingItself)
{
    QWidget window;
    VideoControlsView bar(&window);
    bar.setTimes(75, 4000);
    // 75 s gives 01:15. 4000 s is one hour plus 400 s, which is 6 min 40 s, giving 1:06:40.
    EXPECT_EQ(bar.timeText(), QStringLiteral("01:15 / 1:06:40"));

    QSignalSpy playPause(&bar, &VideoControlsView::playPauseClicked);
    QSignalSpy back(&bar, &VideoControlsView::skipBackwardClicked);
    QSignalSpy forward(&bar, &VideoControlsView::skipForwardClicked);
    QSignalSpy tracks(&bar, &VideoControlsView::audioTrackButtonClicked);
    bar.playPauseButton()->click();
    bar.skipBackwardButton()->click();
    bar.skipForwardButton()->click();
    bar.tracksButton()->click();
    bar.fullScreenButton()->click();
    EXPECT_EQ(playPause.count(), 1);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(forward.count(), 1);
    EXPECT_EQ(tracks.count(), 1);
    // The symbol is still play.fill and the tracks button is not highlighted after the presses, so
    // a press only emits its signal. State changes come only from the setters called next.
    EXPECT_EQ(bar.playPauseButton()->property("symbolName").toString(), QStringLiteral("play.fill"));
    EXPECT_FALSE(bar.tracksButton()->property("highlighted").toBool());

    bar.setPlaying(true);
    bar.setShowAudioTrackMenu(true);
    EXPECT_EQ(bar.playPauseButton()->property("symbolName").toString(), QStringLiteral("pause.fill"));
    EXPECT_TRUE(bar.tracksButton()->property("highlighted").toBool());
}

// The bar lies dark over the video: its symbols are drawn white, in every state.
TEST(VideoControlsViewTest, SymbolsAreWhiteOnTheDarkBar)
{
    VideoControlsView bar;
    // Pixels with alpha below 128 count as background and are skipped. Every other pixel must have
    // red, green and blue all at 230 or more, and drawn > 0 makes a blank icon fail as well.
    auto whiteOnly = [](QToolButton* button) {
        const QImage image = button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) < 128)
                    continue;
                ++drawn;
                if (qRed(pixel) < 230 || qGreen(pixel) < 230 || qBlue(pixel) < 230)
                    return false;
            }
        return drawn > 0;
    };
    // The loops cover both play and pause symbols and the muted, two-wave and three-wave volume
    // symbols at 0, 0.5 and 1.0.
    for (bool playing : {false, true}) {
        bar.setPlaying(playing);
        for (double volume : {0.0, 0.5, 1.0}) {
            bar.setVolume(volume);
            for (QToolButton* button : {bar.skipBackwardButton(), bar.playPauseButton(), bar.skipForwardButton(), bar.volumeButton(),
                                        bar.fullScreenButton()})
                EXPECT_TRUE(whiteOnly(button)) << button->toolTip().toStdString() << " playing " << playing << " volume " << volume;
        }
    }
}

TEST(VideoControlsViewTest, TheVolumeButtonFlipsTheSliderAndTheSliderWritesTheVolume)
{
    QWidget window;
    window.resize(800, 300);
    VideoControlsView bar(&window);
    bar.setGeometry(0, 240, 800, 60);
    ControlsHost host(bar);
    // The window must be shown, or isVisible would be false for the slider whatever its state.
    window.show();

    bar.volumeButton()->click();
    EXPECT_TRUE(host.showVolumeSlider);
    EXPECT_TRUE(bar.volumeSlider()->isVisible());
    bar.volumeButton()->click();
    EXPECT_FALSE(host.showVolumeSlider);
    // The slider hides only after its fade, so this polls. isVisible must turn false, so a slider
    // left at zero opacity would fail.
    EXPECT_TRUE(waitUntil([&] { return !bar.volumeSlider()->isVisible(); })) << "absent, not merely transparent";

    bar.volumeButton()->click();
    // The slider's integer value is scaled to a fraction: 37 becomes 0.37 in the host.
    bar.volumeSlider()->slider()->setValue(37);
    EXPECT_DOUBLE_EQ(host.volume, 0.37);
    bar.volumeSlider()->slider()->setValue(0);
    EXPECT_EQ(host.volume, 0.0);
    // The button's symbol follows the volume that the host wrote back, here the muted symbol for
    // 0.
    EXPECT_EQ(bar.volumeButton()->property("symbolName").toString(), QStringLiteral("speaker.slash.fill"));

    // Once it has faded in, closing fades it out: still there at once, gone when the fade ends.
    QTest::qWait(300);
    bar.volumeButton()->click();
    EXPECT_TRUE(bar.volumeSlider()->isVisible()) << "closed without its fade";
    EXPECT_TRUE(waitUntil([&] { return !bar.volumeSlider()->isVisible(); }));
}

// The workspace's layout in small: the divider sits at the position, under the video area.
struct DividerHost : QWidget {
    // Places the divider at y = position, full width and 20 high, and places it again on every
    // positionChanged, so the divider follows its own position as it would in the workspace. It
    // starts at 300, which the drag test asserts.
    DividerHost()
    {
        resize(600, 800);
        divider = new ResizableDividerView(this);
        connect(divider, &ResizableDividerView::positionChanged, this, [this] { place(); });
        place();
    }
    // The position is truncated to an int for the geometry.
    void place() { divider->setGeometry(0, static_cast<int>(divider->position()), width(), 20); }
    ResizableDividerView* divider;
};

TEST(ResizableDividerViewTest, DraggingKeepsTheGrabbedPointUnderThePointer)
{
    DividerHost host;
    host.show();
    ResizableDividerView& divider = *host.divider;
    ASSERT_EQ(divider.position(), 300.0);
    // The grab point is 10 points down inside the divider.
    const QPoint grab(300, 10);

    QTest::mousePress(&divider, Qt::LeftButton, {}, grab);
    // Under 10 points: nothing moves and no drag starts.
    QTest::mouseMove(&divider, grab + QPoint(0, 9));
    EXPECT_EQ(divider.position(), 300.0);
    EXPECT_FALSE(divider.isDragging());

    // Pointer events carry local positions, and the divider moves with each one: the pointer at
    // window y 300 + 10 + d keeps the grabbed point (10 into the divider) under it.
    for (const int d : {30, 60, 100}) {
        const QPoint windowPoint(300, 300 + 10 + d);
        // Each event is built by hand and mapped from the host at send time, because the divider
        // has moved since the previous event. For d = 30 the window point is y 340, the divider
        // top is now 330, and the local y is again 10.
        QMouseEvent move(QEvent::MouseMove, divider.mapFrom(&host, windowPoint), divider.mapToGlobal(divider.mapFrom(&host, windowPoint)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&divider, &move);
        EXPECT_DOUBLE_EQ(divider.position(), 300.0 + d);
        EXPECT_TRUE(divider.isDragging());
    }
    // Far up: held at 100.
    for (const int y : {150, 50, -200}) {
        const QPoint windowPoint(300, y);
        QMouseEvent move(QEvent::MouseMove, divider.mapFrom(&host, windowPoint), divider.mapToGlobal(divider.mapFrom(&host, windowPoint)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&divider, &move);
    }
    EXPECT_EQ(divider.position(), 100.0);
    // The release ends the drag and leaves the position where the last move put it.
    QTest::mouseRelease(&divider, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_FALSE(divider.isDragging());
    EXPECT_EQ(divider.position(), 100.0);
}

TEST(ResizableDividerViewTest, HoverSetsTheResizeCursorAndEqualityIgnoresFlags)
{
    DividerHost host;
    host.show();
    ResizableDividerView& divider = *host.divider;
    // The enter event is sent straight to the divider, so hover is set without moving a real
    // pointer.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&divider, &enter);
    EXPECT_TRUE(divider.isHovering());
    EXPECT_EQ(divider.cursor().shape(), Qt::SizeVerCursor);

    ResizableDividerView other;
    other.setPosition(300);
    // other is neither shown nor hovered, yet it equals the divider at position 300 and differs at
    // 301, so == compares the position only.
    EXPECT_TRUE(divider == other);
    other.setPosition(301);
    EXPECT_FALSE(divider == other);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&divider, &leave);
    EXPECT_FALSE(divider.isHovering());
    // Leaving drops the hover and restores the arrow cursor.
    EXPECT_EQ(divider.cursor().shape(), Qt::ArrowCursor);
}

TEST(VideoRelinkViewTest, ButtonsFollowTheVerdict)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("Lecture"));
    const QString video = root.filePath(QStringLiteral("found.mp4"));
    {
        QFile file(video);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is five bytes ("movie"), the same size the probe below reports.
        file.write("movie");
        QFile metadata(root.filePath(QStringLiteral("Lecture/metadata.json")));
        ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
        metadata.write(QJsonDocument(QJsonObject{{"projectName", "Lecture"}}).toJson());
    }
    ProjectManager::Project project;
    // The name carries HTML tags. The label is later checked to use plain text, so the name is
    // shown as written, not rendered.
    project.name = QStringLiteral("<b>Lecture</b>");
    project.videoPath = QStringLiteral("/gone/lecture.mp4");
    VideoRelinkModel::Dependencies deps;
    // Every project name maps to the same folder in the temporary root.
    deps.projectFolder = [&](const QString&) { return root.filePath(QStringLiteral("Lecture")); };
    // This is atomic because the probe reads it while the test thread changes it. The probe must
    // run off the test thread, since the test inspects the view while the gate holds the probe.
    std::atomic_bool hasVideo = true;
    ProbeGate gate;
    deps.probe = [&](const QString&) {
        gate.pass();
        MediaProbe::Result result;
        result.ok = true;
        result.hasVideo = hasVideo;
        result.fileSize = 5;
        result.duration = 10.0;
        return result;
    };
    // The bookmark is just the path's UTF-8 bytes and never fails.
    deps.createBookmark = [](const QString& path, QString*) { return std::optional<QByteArray>(path.toUtf8()); };
    int reloads = 0;
    // A successful relink should reload the project list exactly once.
    deps.reloadProjects = [&] { ++reloads; };
    VideoRelinkModel model(project, deps);
    QStringList nextPick;
    // The third argument acts as the file picker, so the test chooses which paths a select press
    // returns.
    VideoRelinkView view(&model, nullptr, [&](QWidget*) { return nextPick; });
    view.show();

    // Before any pick, only the select button shows, and relink is disabled.
    EXPECT_TRUE(view.selectButton()->isVisible());
    EXPECT_FALSE(view.relinkButton()->isEnabled());
    EXPECT_FALSE(view.selectDifferentButton()->isVisible());

    hasVideo = false;
    nextPick = {video};
    // While the file is read the sheet shows the check under way, and nothing can be relinked.
    gate.hold();
    view.selectButton()->click();
    EXPECT_FALSE(view.selectButton()->isVisible());
    EXPECT_TRUE(view.checkingIndicator()->isVisible());
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Validating file..."));
    EXPECT_FALSE(view.relinkButton()->isEnabled());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
    gate.release();
    // The verdict arrives later, so this polls until the check ends.
    ASSERT_TRUE(waitUntil([&] { return !model.isChecking(); }));
    EXPECT_FALSE(view.checkingIndicator()->isVisible());
    // A probe without video makes the file invalid, and relink stays disabled.
    EXPECT_EQ(view.messageLabel()->text(), QStringLiteral("Selected file does not contain video tracks."));
    EXPECT_FALSE(view.relinkButton()->isEnabled());

    hasVideo = true;
    // This picks the same path again, and the probe now reports video, so the file is valid.
    view.selectDifferentButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model.isChecking(); }));
    EXPECT_TRUE(view.relinkButton()->isEnabled());
    EXPECT_EQ(view.messageLabel()->textFormat(), Qt::PlainText);

    QSignalSpy succeeded(&model, &VideoRelinkModel::succeeded);
    view.relinkButton()->click();
    // While processing, the relink button reads Processing... and it and the select-different
    // button are disabled.
    EXPECT_EQ(view.relinkButton()->text(), QStringLiteral("Processing..."));
    EXPECT_FALSE(view.relinkButton()->isEnabled());
    EXPECT_FALSE(view.selectDifferentButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }));
    EXPECT_EQ(view.relinkButton()->text(), QStringLiteral("Relink Video"));
    EXPECT_EQ(reloads, 1);

    QSignalSpy cancelled(&model, &VideoRelinkModel::cancelled);
    // Cancel emits cancelled at once, with no event loop needed.
    view.cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
}

// Once a file passed the check (or passed with a warning), Return relinks it, wherever the focus
// stood after the pick: the select button that had it hides, and the focus lands on a neighbour.
TEST(VideoRelinkViewTest, ReturnRelinksAPickedFileWhereverTheFocusStands)
{
    enum class Focus { left, cancel, selectDifferent };
    struct Case {
        const char* name;
        qint64 probedSize; // the metadata records 5 bytes: another size makes a warning
        Focus focus;
    };
    const Case cases[] = {
        {"valid, focus as the pick left it", 5, Focus::left},
        {"warning, focus as the pick left it", 9000, Focus::left},
        {"valid, focus on Cancel", 5, Focus::cancel},
        {"valid, focus on Select Different File", 5, Focus::selectDifferent},
    };
    for (const Case& c : cases) {
        // Each case builds its own folder, model and view, so no state carries from one case to
        // the next.
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("Lecture"));
        const QString video = root.filePath(QStringLiteral("found.mp4"));
        const QString metadataPath = root.filePath(QStringLiteral("Lecture/metadata.json"));
        {
            QFile file(video);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("movie");
            QFile metadata(metadataPath);
            ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
            // The metadata records fileSize 5. A probe of 9000 bytes disagrees and gives a warning
            // instead of valid.
            metadata.write(QJsonDocument(QJsonObject{{"videoPath", "/gone/lecture.mp4"}, {"fileSize", 5}}).toJson());
        }
        ProjectManager::Project project;
        project.name = QStringLiteral("Lecture");
        project.videoPath = QStringLiteral("/gone/lecture.mp4");
        VideoRelinkModel::Dependencies deps;
        deps.projectFolder = [&](const QString&) { return root.filePath(QStringLiteral("Lecture")); };
        deps.probe = [&](const QString&) {
            MediaProbe::Result result;
            result.ok = true;
            result.hasVideo = true;
            result.fileSize = c.probedSize;
            result.duration = 10.0;
            return result;
        };
        deps.createBookmark = [](const QString& path, QString*) { return std::optional<QByteArray>(path.toUtf8()); };
        deps.reloadProjects = [] {};
        VideoRelinkModel model(project, deps);
        VideoRelinkView view(&model, nullptr, [&](QWidget*) { return QStringList{video}; });
        QSignalSpy succeeded(&model, &VideoRelinkModel::succeeded);
        QSignalSpy cancelled(&model, &VideoRelinkModel::cancelled);
        view.show();
        // The window must be active for setFocus and key clicks to reach its buttons.
        QApplication::setActiveWindow(&view);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));

        // The pick as the user makes it: the select button takes the focus and is pressed.
        view.selectButton()->setFocus(Qt::MouseFocusReason);
        // Space presses the focused select button. After the check the select button hides, so the
        // focus has moved to some other widget.
        QTest::keyClick(view.selectButton(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !model.isChecking(); }));
        // Worked example: a probed size of 5 equals the recorded 5 and gives valid; 9000 gives
        // warning. Relink must be enabled in both.
        ASSERT_EQ(model.validationStatus(), c.probedSize == 5 ? VideoRelinkModel::ValidationStatus::valid
                                                              : VideoRelinkModel::ValidationStatus::warning);
        ASSERT_TRUE(view.relinkButton()->isEnabled());
        if (c.focus == Focus::cancel)
            view.cancelButton()->setFocus(Qt::TabFocusReason);
        else if (c.focus == Focus::selectDifferent)
            view.selectDifferentButton()->setFocus(Qt::TabFocusReason);
        QWidget* focused = QApplication::focusWidget();
        // Return goes to whatever widget holds the focus, or to the view itself if none does.
        QTest::keyClick(focused ? focused : static_cast<QWidget*>(&view), Qt::Key_Return);

        ASSERT_TRUE(waitUntil([&] { return succeeded.count() == 1; }));
        EXPECT_EQ(cancelled.count(), 0);
        QFile metadata(metadataPath);
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        // Success writes the picked path into the metadata's videoPath.
        EXPECT_EQ(QJsonDocument::fromJson(metadata.readAll()).object().value(QStringLiteral("videoPath")).toString(), video);
    }
}

// Escape, "Cancel" and the window's close button all cancel the sheet while it relinks: the relink
// that has not written yet is stopped, and the caller hears "cancelled" (it closes the sheet).
TEST(VideoRelinkViewTest, EveryWayOutWhileProcessingCancelsTheRelink)
{
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("Lecture"));
    const QString metadataPath = root.filePath(QStringLiteral("Lecture/metadata.json"));
    // The exact bytes are kept so that, after a cancel, the file can be compared byte for byte.
    const QByteArray before = QJsonDocument(QJsonObject{{"videoPath", "/gone/lecture.mp4"}}).toJson();
    {
        QFile metadata(metadataPath);
        ASSERT_TRUE(metadata.open(QIODevice::WriteOnly));
        metadata.write(before);
    }
    ProjectManager::Project project;
    project.name = QStringLiteral("Lecture");
    ProbeGate gate;
    VideoRelinkModel::Dependencies deps;
    deps.projectFolder = [&](const QString&) { return root.filePath(QStringLiteral("Lecture")); };
    deps.probe = [&](const QString&) {
        gate.pass();
        MediaProbe::Result result;
        result.ok = true;
        result.hasVideo = true;
        result.fileSize = 5;
        return result;
    };
    deps.createBookmark = [](const QString& path, QString*) { return std::optional<QByteArray>(path.toUtf8()); };
    deps.reloadProjects = [] {};
    std::function<void()> work; // the relink's worker, run on a thread of the test's own
    // runInBackground stores the worker instead of running it. The test starts it on its own
    // thread and decides when it may finish.
    deps.runInBackground = [&work](std::function<void()> handed) { work = std::move(handed); };

    enum class Gesture { cancelButton, escape, closeWindow };
    for (Gesture gesture : {Gesture::cancelButton, Gesture::escape, Gesture::closeWindow}) {
        SCOPED_TRACE(gesture == Gesture::cancelButton ? "Cancel" : gesture == Gesture::escape ? "Escape" : "close");
        VideoRelinkModel model(project, deps);
        // No picker is passed, because the relink is started directly on the model.
        VideoRelinkView view(&model, nullptr, {});
        view.show();
        QSignalSpy cancelled(&model, &VideoRelinkModel::cancelled);
        QSignalSpy succeeded(&model, &VideoRelinkModel::succeeded);
        gate.hold();
        // Starting the relink must hand its worker to runInBackground. The ASSERT stops the case
        // if it did not.
        model.relinkVideo(root.filePath(QStringLiteral("found.mp4")));
        ASSERT_TRUE(work);
        std::thread worker(work);
        // The worker reaches the probe and blocks at the gate, so the cancel below comes
        // mid-relink, before anything is written.
        EXPECT_TRUE(gate.waitForWaiting(1));
        EXPECT_TRUE(view.cancelButton()->isEnabled());
        switch (gesture) {
        case Gesture::cancelButton:
            view.cancelButton()->click();
            break;
        case Gesture::escape:
            QTest::keyClick(&view, Qt::Key_Escape);
            break;
        case Gesture::closeWindow:
            view.windowHandle()->close();
            break;
        }
        // The cancel takes effect at once: cancelled fires once and processing ends while the
        // worker is still blocked.
        EXPECT_EQ(cancelled.count(), 1);
        EXPECT_FALSE(model.isProcessing());
        gate.release();
        worker.join();
        // The worker's answer comes back and changes nothing.
        QCoreApplication::processEvents();
        EXPECT_EQ(succeeded.count(), 0);
        EXPECT_EQ(cancelled.count(), 1);
        QFile metadata(metadataPath);
        ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
        EXPECT_EQ(metadata.readAll(), before);
    }
}

} // namespace
