#include "queue/QueueFixture.h"

#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ContentView.h"
#include "main_window/MainToolbar.h"
#include "queue/QueueViewModel.h"
#include "queue/ToolbarQueuePanelView.h"
#include "support/WaitUntil.h"
#include "wiring/QueuePanelWiring.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class SilentAlerts final : public AlertPresenter {
public:
    int runModal(const AlertSpec&) override { return -1; }
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    bool openUrl(const QUrl&) override { return false; }
};

void drain(int ms = 0)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's content with its real toolbar: a projects page and, for an open project, a
// workspace with a video surface of its own, as the real workspace has.
class QueuePanelWiringTest : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        viewModel = std::make_unique<QueueViewModel>(*queue, clock, scheduler);
        ZelvoraAppState::Dependencies stateDeps;
        stateDeps.settings = &appSettings;
        stateDeps.notifications = &appCenter;
        appState = std::make_unique<ZelvoraAppState>(stateDeps);

        ContentView::Dependencies deps;
        deps.appState = appState.get();
        deps.notifications = &appCenter;
        deps.settings = &appSettings;
        deps.makeToolbar = [this](QWidget* parent) {
            MainToolbar::Dependencies toolbar;
            toolbar.appState = appState.get();
            toolbar.queue = viewModel.get();
            return new MainToolbar(toolbar, parent);
        };
        deps.makeProjectsPage = [](ContentView::OpenProject, QWidget* parent) -> QWidget* {
            return new QLabel(QStringLiteral("Projects"), parent);
        };
        deps.makeWorkspace = [](const ProjectManager::Project&, QWidget* parent) -> QWidget* {
            auto* workspace = new QWidget(parent);
            auto* layout = new QVBoxLayout(workspace);
            layout->addWidget(new QVideoWidget(workspace), 1);
            return workspace;
        };
        window = std::make_unique<QMainWindow>();
        content = new ContentView(deps);
        window->setCentralWidget(content);
        window->resize(1000, 700);
        panel = QueuePanelWiring::attach(content, *appState, *viewModel, alerts, 0.05);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        viewModel.reset();
        QueueFixture::TearDown();
    }

    // Where the panel belongs: against the content's right edge, 20 px below its top.
    QPoint expectedCorner() const
    {
        const QPoint topRight = content->mapToGlobal(QPoint(content->width(), 0));
        return {topRight.x() - ToolbarQueuePanelView::panelWidth, topRight.y() + ToolbarQueuePanelView::topMargin};
    }

    // The panel is on screen, in its place, as a window of its own that the main window's pages
    // cannot cover (the stacking on a real screen is tried by the on-screen test).
    void expectPanelInFront(const char* when)
    {
        SCOPED_TRACE(when);
        ASSERT_TRUE(panel->isVisible());
        ASSERT_TRUE(panel->isWindow()) << "the panel lies in the page's stacking, under pages added later";
        ASSERT_NE(panel->windowHandle(), nullptr);
        EXPECT_EQ(panel->windowHandle()->transientParent(), window->windowHandle());
        EXPECT_EQ(panel->geometry().topLeft(), expectedCorner());
    }

    void openProject()
    {
        const ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Demo"), QStringLiteral("/v/demo.mp4"),
                                              QDateTime(), QString()};
        content->handleProjectSelected(project);
        drain();
    }

    SettingsStore appSettings;
    NotificationCenter appCenter;
    SilentAlerts alerts;
    std::unique_ptr<ZelvoraAppState> appState;
    std::unique_ptr<QueueViewModel> viewModel;
    std::unique_ptr<QMainWindow> window;
    ContentView* content = nullptr;
    ToolbarQueuePanelView* panel = nullptr;
};

TEST_F(QueuePanelWiringTest, TheQueueButtonShowsThePanelInFrontOfEveryPage)
{
    EXPECT_FALSE(panel->isVisible());
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain();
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
    EXPECT_EQ(panel->geometry().topLeft(), expectedCorner());

    // The close button clears the flag and hides it; the queue button brings it back.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }, 3000));
    EXPECT_FALSE(appState->isQueuePanelVisible());
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    drain();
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
    EXPECT_DOUBLE_EQ(panel->windowOpacity(), 1.0);
}

} // namespace
