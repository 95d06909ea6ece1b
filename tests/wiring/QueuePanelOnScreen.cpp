// Runs on a real X display (under xvfb-run): what the user sees where the job-queue panel is.

#include "QueuePanelWindow.h"

#include "support/WaitUntil.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

bool similar(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

class QueuePanelOnScreen : public QueuePanelWindow {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        QueuePanelWindow::SetUp();
    }

    // The workspace's video surface is on the screen.
    bool waitForVideoSurface()
    {
        return waitUntil([&] {
            const QList<VideoSurfaceView*> surfaces = content->findChildren<VideoSurfaceView*>();
            return !surfaces.isEmpty() && surfaces.first()->isVisible() && !surfaces.first()->visibleRegion().isEmpty();
        }, 60000);
    }

    // The screen shows the panel's own pixels where the panel is.
    void expectPanelOnScreen(const char* when)
    {
        SCOPED_TRACE(when);
        ToolbarQueuePanelView* shown = panel;
        ASSERT_TRUE(shown->isVisible());
        const QImage own = shown->grab().toImage();
        // Points of the panel's plain background: beside the empty state's texts.
        const QList<QPoint> points{{10, 120}, {shown->width() - 12, 200}, {10, shown->height() - 40}};
        bool matches = false;
        QString seen;
        waitUntil([&] {
            const QPoint origin = shown->mapToGlobal(QPoint(0, 0));
            const QImage screen = QGuiApplication::primaryScreen()
                                      ->grabWindow(0, origin.x(), origin.y(), shown->width(), shown->height())
                                      .toImage();
            matches = !screen.isNull();
            seen.clear();
            for (const QPoint& point : points) {
                const QRgb onScreen = screen.pixel(point);
                const QRgb expected = own.pixel(point);
                seen += QStringLiteral("(%1,%2,%3 vs %4,%5,%6) ")
                            .arg(qRed(onScreen)).arg(qGreen(onScreen)).arg(qBlue(onScreen))
                            .arg(qRed(expected)).arg(qGreen(expected)).arg(qBlue(expected));
                matches = matches && similar(onScreen, expected);
            }
            return matches;
        }, 60000); // far beyond what a loaded machine takes: only a covered panel reaches it
        EXPECT_TRUE(matches) << "the panel is covered: " << seen.toStdString();
    }

};

TEST_F(QueuePanelOnScreen, ThePanelStaysInSightOverEveryPageAndTheVideo)
{
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    expectPanelOnScreen("on the projects page");
    openProject();
    ASSERT_TRUE(waitForVideoSurface());
    expectPanelOnScreen("over a workspace and its video");
    content->toolbar()->homeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return content->findChildren<VideoSurfaceView*>().isEmpty(); }, [] { drain(); }));
    expectPanelOnScreen("home again");
    openProject();
    ASSERT_TRUE(waitForVideoSurface());
    expectPanelOnScreen("over the workspace again");
    // The main window is raised over it and the queue button is pressed again.
    window->raise();
    window->activateWindow();
    waitUntil([&] { return window->isActiveWindow(); }, 5000); // without a window manager it may never be
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    expectPanelOnScreen("after the queue button again");
}

} // namespace
