#include "QueuePanelWindow.h"

#include "support/WaitUntil.h"

#include "app/FadingShadowEffect.h"
#include "queue/QueueJobDelegate.h"
#include "queue/QueueJobListModel.h"

#include <QListView>
#include <QToolButton>
#include <QWindow>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class QueuePanelWiringTest : public QueuePanelWindow {
protected:
    // Where the panel belongs: against the content's right edge, 20 px below its top.
    QPoint expectedCorner() const
    {
        const QPoint topRight = content->mapToGlobal(QPoint(content->width(), 0));
        return {topRight.x() - ToolbarQueuePanelView::panelWidth, topRight.y() + ToolbarQueuePanelView::topMargin};
    }

    // The panel is on screen, in its place, and in front of the page: what the window shows at
    // each of its corners and its centre is the panel (the pixels on a real screen are tried by
    // the on-screen test).
    void expectPanelInFront(const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->mapToGlobal(QPoint(0, 0)), expectedCorner());
        const QRect inside = panel->rect().adjusted(14, 14, -14, -14);
        for (const QPoint& point : {inside.topLeft(), inside.topRight(), inside.bottomLeft(), inside.bottomRight(), inside.center()}) {
            QWidget* shown = window->childAt(window->mapFromGlobal(panel->mapToGlobal(point)));
            EXPECT_TRUE(shown == panel || panel->isAncestorOf(shown))
                << "covered by " << (shown ? shown->metaObject()->className() : "nothing") << " at " << point.x() << ","
                << point.y();
        }
    }

    // Whole, with its shadow, nothing of a transition left.
    void expectPanelSettled()
    {
        auto* shadow = qobject_cast<FadingShadowEffect*>(panel->graphicsEffect());
        ASSERT_NE(shadow, nullptr);
        EXPECT_DOUBLE_EQ(shadow->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(shadow->blurRadius(), 10.0);
        EXPECT_EQ(shadow->offset(), QPointF(0, 0));
        EXPECT_EQ(panel->size(), QSize(ToolbarQueuePanelView::panelWidth, ToolbarQueuePanelView::panelHeight));
    }

};

TEST_F(QueuePanelWiringTest, TheQueueButtonShowsThePanelInFrontOfEveryPage)
{
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain(300); // past its transition in
    EXPECT_TRUE(appState->isQueuePanelVisible());
    expectPanelInFront("on the projects page");

    // Open a project, go home, open it again: the panel stays in front, video surface included.
    openProject();
    expectPanelInFront("over a workspace");
    content->toolbar()->homeButton()->click();
    drain();
    expectPanelInFront("home again");
    openProject();
    expectPanelInFront("over the workspace again");

    // It follows the window's size.
    window->resize(1200, 760);
    drain();
    EXPECT_EQ(panel->mapToGlobal(QPoint(0, 0)), expectedCorner());

    // The close button clears the flag and hides it; the queue button brings it back.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 3000));
    EXPECT_FALSE(appState->isQueuePanelVisible());
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain(300);
    expectPanelInFront("shown again");
}

// A click on the queue button while the panel is still fading out after its close button keeps
// it on screen.
TEST_F(QueuePanelWiringTest, TheQueueButtonWinsOverACloseStillFading)
{
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain();
    ASSERT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain(300);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(appState->isQueuePanelVisible());
    expectPanelSettled();
}

// The panel grows and fades in and shrinks and fades out; whatever the transition does on the way,
// it ends whole in its place, it leaves nothing behind for the next showing, and its rows take
// clicks once it is in.
TEST_F(QueuePanelWiringTest, ThePanelEndsInFullInItsPlaceAndItsRowsTakeClicks)
{
    auto running = makeJob(JobType::keyMoments, QStringLiteral("R"));
    queue->addJob(running);
    queue->updateJobStatus(running->id, JobStatus::processing(0.5));
    scheduler.advance(1.0);

    for (const char* showing : {"first showing", "showing again after a close"}) {
        SCOPED_TRACE(showing);
        QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
        drain(300);
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->mapToGlobal(QPoint(0, 0)), expectedCorner());
        expectPanelSettled();

        const int askedBefore = alerts.asked;
        QueueJobListModel& rows = *viewModel->jobListModel();
        const QRect rowRect = panel->jobList()->visualRect(rows.index(rows.rowOf(running->id)));
        ASSERT_TRUE(rowRect.isValid());
        // Through the main window, as a real click lands: whatever covers the row gets it.
        QWidget* viewport = panel->jobList()->viewport();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          viewport->mapTo(window.get(), QueueJobDelegate::cancelButtonRect(rowRect).center()));
        drain(50);
        EXPECT_EQ(alerts.asked, askedBefore + 1) << "the row's cancel button did not ask";

        QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 3000));
        drain(100);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(appState->isQueuePanelVisible());
    }
}

} // namespace
