// Runs on a real X display (under xvfb-run): what the user sees where the job-queue panel is.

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
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>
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

bool similar(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 && std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// The main window with its real toolbar; an open project's page carries a video surface of its
// own (a native window), as the real workspace does. The pages are bright, the panel dark.
class QueuePanelOnScreen : public QueueFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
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
            auto* page = new QLabel(QStringLiteral("Projects"), parent);
            page->setStyleSheet(QStringLiteral("background: rgb(250, 250, 250);"));
            return page;
        };
        deps.makeWorkspace = [](const ProjectManager::Project&, QWidget* parent) -> QWidget* {
            auto* workspace = new QWidget(parent);
            workspace->setStyleSheet(QStringLiteral("background: rgb(250, 250, 250);"));
            auto* layout = new QVBoxLayout(workspace);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new QVideoWidget(workspace), 1);
            return workspace;
        };
        window = std::make_unique<QMainWindow>();
        content = new ContentView(deps);
        window->setCentralWidget(content);
        window->setGeometry(40, 40, 1000, 700);
        QueuePanelWiring::attach(content, *appState, *viewModel, alerts, 0.05);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        window.reset();
        viewModel.reset();
        if (queue)
            QueueFixture::TearDown();
    }

    ToolbarQueuePanelView* panel() const { return content->window()->findChild<ToolbarQueuePanelView*>(); }

    // The screen shows the panel's own pixels where the panel is.
    void expectPanelOnScreen(const char* when)
    {
        SCOPED_TRACE(when);
        ToolbarQueuePanelView* shown = panel();
        ASSERT_NE(shown, nullptr);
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
        }, 3000);
        EXPECT_TRUE(matches) << "the panel is covered: " << seen.toStdString();
    }

    void openProject()
    {
        const ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Demo"), QStringLiteral("/v/demo.mp4"),
                                              QDateTime(), QString()};
        content->handleProjectSelected(project);
        QTest::qWait(200);
    }

    SettingsStore appSettings;
    NotificationCenter appCenter;
    SilentAlerts alerts;
    std::unique_ptr<ZelvoraAppState> appState;
    std::unique_ptr<QueueViewModel> viewModel;
    std::unique_ptr<QMainWindow> window;
    ContentView* content = nullptr;
};

TEST_F(QueuePanelOnScreen, ThePanelStaysInSightOverEveryPageAndTheVideo)
{
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    QTest::qWait(200);
    expectPanelOnScreen("on the projects page");
    openProject();
    expectPanelOnScreen("over a workspace and its video");
    content->toolbar()->homeButton()->click();
    QTest::qWait(200);
    expectPanelOnScreen("home again");
    openProject();
    expectPanelOnScreen("over the workspace again");
    // The main window is raised over it and the queue button is pressed again.
    window->raise();
    window->activateWindow();
    QTest::qWait(200);
    QTest::mouseClick(content->toolbar()->queueButton(), Qt::LeftButton);
    QTest::qWait(200);
    expectPanelOnScreen("after the queue button again");
}

} // namespace
