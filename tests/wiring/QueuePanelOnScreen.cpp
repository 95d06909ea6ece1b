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

    // The screen shows the panel where the panel is: its dark, almost opaque background, whether
    // the bright page or the black video lies under it.
    void expectPanelOnScreen(const char* when)
    {
        SCOPED_TRACE(when);
        ToolbarQueuePanelView* shown = panel;
        ASSERT_TRUE(shown->isVisible());
        // Points of the panel's plain background: beside the empty state's texts.
        const QList<QPoint> points{{10, 120}, {shown->width() - 12, 200}, {10, shown->height() - 40}};
        const auto panelLike = [](QRgb pixel) {
            for (int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)}) {
                if (channel < 28 || channel > 62)
                    return false;
            }
            return true;
        };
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
                seen += QStringLiteral("(%1,%2,%3) ").arg(qRed(onScreen)).arg(qGreen(onScreen)).arg(qBlue(onScreen));
                matches = matches && panelLike(onScreen);
            }
            return matches;
        }, 60000); // far beyond what a loaded machine takes: only a covered panel reaches it
        EXPECT_TRUE(matches) << "the panel is covered: " << seen.toStdString();
    }

    // The screen in window coordinates, once the window has been drawn.
    QImage screenOfWindow()
    {
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, origin.x(), origin.y(), window->width(), window->height()).toImage();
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

// The panel casts a soft shadow on the bright page beside its edge: darkest close to the edge,
// gone a little further out, and none where the page is far from the panel.
TEST_F(QueuePanelOnScreen, ThePanelCastsAShadowOnThePageAroundIt)
{
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }));
    expectPanelOnScreen("on the projects page");

    const QPoint left = panel->mapTo(window.get(), QPoint(0, panel->height() / 2));
    const QPoint below = panel->mapTo(window.get(), QPoint(panel->width() / 2, panel->height()));
    struct Sample {
        const char* where;
        QPoint point;
        int minDarkening;
        int maxDarkening;
    };
    const QList<Sample> samples{
        {"2 px left of the edge", left + QPoint(-2, 0), 12, 120},
        {"2 px below the edge", below + QPoint(0, 2), 12, 120},
        {"20 px left of the edge", left + QPoint(-20, 0), 0, 3},
        {"60 px left of the edge", left + QPoint(-60, 0), 0, 3},
    };
    const QRgb page = qRgb(250, 250, 250);
    QString seen;
    const bool asExpected = waitUntil([&] {
        const QImage screen = screenOfWindow();
        if (screen.isNull())
            return false;
        seen.clear();
        bool all = true;
        for (const Sample& sample : samples) {
            const int darkening = qGray(page) - qGray(screen.pixel(sample.point));
            seen += QStringLiteral("%1: %2; ").arg(QLatin1String(sample.where)).arg(darkening);
            all = all && darkening >= sample.minDarkening && darkening <= sample.maxDarkening;
        }
        return all;
    }, 30000);
    EXPECT_TRUE(asExpected) << seen.toStdString();
}

} // namespace
