/*
 * Provides a fixture that assembles the main window's content around the job queue. After
 * QueueFixture::SetUp it builds a QueueViewModel on the queue, clock and scheduler. It then builds
 * an app state on the fixture's own settings and notification centre, and a ContentView whose
 * factories create the real toolbar, a bright label as the projects page, and a bright workspace
 * filled by a VideoSurfaceView. The queue panel is attached through QueuePanelWiring with alerts
 * that only count requests. openProject switches the content to a workspace, and TearDown destroys
 * the window before the view model it refers to.
 */
#pragma once

#include "queue/QueueFixture.h"

#include "app/AlertPresenter.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ContentView.h"
#include "main_window/MainToolbar.h"
#include "playback/VideoSurfaceView.h"
#include "queue/QueueViewModel.h"
#include "queue/ToolbarQueuePanelView.h"
#include "wiring/QueuePanelWiring.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDateTime>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <memory>

namespace zelvora::testing {

// Counts every modal request and answers each the same way. Tests compare asked before and after a
// click to see whether a confirmation was requested.
class SilentAlerts final : public AlertPresenter {
public:
    int runModal(const AlertSpec&) override
    {
        ++asked;
        return -1;
    }
    // The returned closer does nothing.
    std::function<void()> showProgress(const AlertSpec&) override { return [] {}; }
    // Reports that no URL could be opened.
    bool openUrl(const QUrl&) override { return false; }

    int asked = 0;
};

// Runs the events waiting, deferred deletions included, for at least `ms`.
inline void drain(int ms = 0)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The main window's content with its real toolbar and the queue panel attached as the application
// attaches it: a projects page and, for an open project, a workspace with a video surface, as the
// real workspace has. The pages are bright, the panel dark.
class QueuePanelWindow : public QueueFixture {
protected:
    void SetUp() override
    {
        QueueFixture::SetUp();
        // Built after QueueFixture::SetUp because it needs the queue, clock and scheduler set up
        // there.
        viewModel = std::make_unique<QueueViewModel>(*queue, clock, scheduler);
        ZelvoraAppState::Dependencies stateDeps;
        stateDeps.settings = &appSettings;
        stateDeps.notifications = &appCenter;
        appState = std::make_unique<ZelvoraAppState>(stateDeps);

        ContentView::Dependencies deps;
        deps.appState = appState.get();
        deps.notifications = &appCenter;
        deps.settings = &appSettings;
        // Reads appState and viewModel through this, so both must exist before the ContentView is
        // constructed below.
        deps.makeToolbar = [this](QWidget* parent) {
            MainToolbar::Dependencies toolbar;
            toolbar.appState = appState.get();
            toolbar.queue = viewModel.get();
            return new MainToolbar(toolbar, parent);
        };
        deps.makeProjectsPage = [](ContentView::OpenProject, QWidget* parent) -> QWidget* {
            auto* page = new QLabel(QStringLiteral("Projects"), parent);
            // The 250 grey is the page brightness the on-screen shadow test compares against.
            page->setStyleSheet(QStringLiteral("background: rgb(250, 250, 250);"));
            return page;
        };
        deps.makeWorkspace = [](const ProjectManager::Project&, QWidget* parent) -> QWidget* {
            auto* workspace = new QWidget(parent);
            workspace->setStyleSheet(QStringLiteral("background: rgb(250, 250, 250);"));
            auto* layout = new QVBoxLayout(workspace);
            layout->setContentsMargins(0, 0, 0, 0);
            // The stretch factor makes the video surface fill the workspace.
            layout->addWidget(new VideoSurfaceView(workspace), 1);
            return workspace;
        };
        window = std::make_unique<QMainWindow>();
        content = new ContentView(deps);
        // The window takes ownership of the content. content stays a plain pointer.
        window->setCentralWidget(content);
        window->setGeometry(40, 40, 1000, 700);
        panel = QueuePanelWiring::attach(content, *appState, *viewModel, alerts, 0.05);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The window, holding the toolbar and panel, goes before the view model they use. The
        // queue fixture is torn down only when its queue is set.
        window.reset();
        viewModel.reset();
        if (queue)
            QueueFixture::TearDown();
    }

    void openProject(int settleMs = 0)
    {
        // Each call makes a new project id. The video path is never opened, because the workspace
        // factory ignores the project.
        const ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Demo"), QStringLiteral("/v/demo.mp4"),
                                              QDateTime(), QString()};
        content->handleProjectSelected(project);
        drain(settleMs);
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

} // namespace zelvora::testing
