/*
 * Checks that the text in the application's windows can be read against its background. The
 * fixture builds the main window the way the application does: the projects page, the toolbar and
 * the settings wiring behind the API Keys button. Each test opens a page, popup, sheet or dialog
 * and passes it to expectReadable, which waits until it is visible, lets it paint and collects
 * every text that fails the contrast check. The table test closes each opened widget before it
 * opens the next. TearDown destroys the window, the app and the settings wiring in that order,
 * then flushes pending deletions so the next test starts clean.
 */
#include "main_window/ProjectsPageFixture.h"

#include "app/MainWindow.h"
#include "app/WidgetAlertPresenter.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ContentView.h"
#include "main_window/FeedbackFormView.h"
#include "main_window/MainToolbar.h"
#include "main_window/ProjectsView.h"
#include "main_window/RenameProjectPanel.h"
#include "platform/SettingsStore.h"
#include "playback/VideoRelinkModel.h"
#include "playback/VideoRelinkView.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/AppSettingsView.h"
#include "support/TextContrast.h"
#include "support/WaitUntil.h"
#include "wiring/ProjectsPageWiring.h"
#include "wiring/SettingsWiring.h"
#include "wiring/TranscriptionTestWiring.h"
#include "workspace/ModelDownloadPromptModel.h"
#include "workspace/ModelDownloadPromptView.h"

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

void letPaint(int ms = 50)
{
    // Deletes any objects still waiting for deleteLater, such as widgets closed with
    // WA_DeleteOnClose, so they cannot show up in the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Runs the event loop for `ms` milliseconds so that layout and paint events are handled before
    // anything inspects the pixels.
    QTest::qWait(ms);
}

// The main window as the application builds it (toolbar over the projects page, dark), with the
// settings services behind its API-keys sheet, and the settings window beside it.
class ReadableTextTest : public ProjectsPageFixture {
protected:
    void SetUp() override
    {
        settingsStore.setValue(ZelvoraApp::firstLaunchKey, true);
        settingsDeps.userDefaults = &settingsStore;
        settingsDeps.alerts = &alerts;
        // Every provider reports no stored key, so the API Keys sheet shows its empty state.
        settingsDeps.keyring.getKey = [](KeychainManager::APIProvider) -> std::optional<QString> { return std::nullopt; };
        settingsDeps.keyMoments.settings = &settingsStore;
        settingsDeps.keyMoments.openRouterKey = [] { return std::optional<QString>(); };
        settingsDeps.keyMoments.openRouterBaseURL = QStringLiteral("http://127.0.0.1:9/unused");
        // Built before the page dependencies, because the openAPIKeys lambda below dereferences
        // `settings` when the button is clicked.
        settings = std::make_unique<SettingsWiring>(settingsDeps);

        ProjectsPageWiring::Dependencies page;
        page.projects = &manager();
        page.deletion = &deletion();
        page.notifications = &center;
        page.alerts = &alerts;
        // Captures `this` and reaches `settings` only at click time, so `settings` must outlive
        // the window; TearDown resets the window first.
        page.openAPIKeys = [this](QWidget* parent) { settings->openAPIKeys(parent); };
        ContentView::Dependencies deps;
        deps.appState = &ZelvoraAppState::shared();
        deps.notifications = &center;
        deps.settings = &settingsStore;
        deps.alerts = &alerts;
        deps.isDevelopmentMode = [] { return false; };
        // Captures `page` by value, so the lambda keeps its own copy after this local goes out of
        // scope at the end of SetUp.
        deps.makeProjectsPage = [page](ContentView::OpenProject open, QWidget* parent) {
            return ProjectsPageWiring::makePage(page, std::move(open), parent);
        };
        deps.makeToolbar = [this](QWidget* parent) {
            MainToolbar::Dependencies toolbar;
            toolbar.appState = &ZelvoraAppState::shared();
            toolbar.deletion = &deletion();
            toolbar.alerts = &alerts;
            return new MainToolbar(toolbar, parent);
        };
        // The window opens on the projects page, whatever an earlier test left open.
        ZelvoraAppState::shared().navigateToProjectsList();
        // The app is built before the window, because MainWindow takes it by reference.
        app = std::make_unique<ZelvoraApp>(ZelvoraApp::Environment{&settingsStore});
        content = new ContentView(deps);
        window = std::make_unique<MainWindow>(*app, MainWindow::Sheets{}, content);
        // A fixed size, so every run lays the pages out the same way.
        window->resize(1100, 700);
        window->show();
        // An assertion in SetUp stops the test when the window is never exposed, so no check runs
        // against an unpainted window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        letPaint();
        ASSERT_NE(projectsPage(), nullptr) << "the window does not show the projects page";
    }

    void TearDown() override
    {
        // The window goes first: it was built over `*app`, and its page calls into `settings`.
        window.reset();
        app.reset();
        settings.reset();
        // Flushes the deletions that the resets queued, so no widget survives into the next test.
        letPaint();
    }

    // findChild returns the first ProjectsView under the window, or nullptr when the content shows
    // another page.
    ProjectsView* projectsPage() const { return window->findChild<ProjectsView*>(); }

    // Every text of `shown` reads against its background.
    void expectReadable(QWidget* shown, const char* what)
    {
        // ASSERT in this void helper returns from the helper only; the calling loop moves on to
        // the next case.
        ASSERT_NE(shown, nullptr) << what << " did not open";
        // Popups and freshly shown widgets can become visible only after the event loop runs, so
        // this polls for visibility.
        ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); })) << what;
        letPaint();
        const QList<UnreadableText> unreadable = unreadableTexts(shown);
        // `describe` lists every failing text in the failure message.
        EXPECT_TRUE(unreadable.isEmpty()) << what << ":\n" << describe(unreadable);
    }

    SettingsStore settingsStore;
    // Holds pointers to settingsStore and to the fixture's alerts, so both must outlive
    // `settings`.
    SettingsWiring::Dependencies settingsDeps;
    std::unique_ptr<SettingsWiring> settings;
    std::unique_ptr<ZelvoraApp> app;
    // Not owned here: it is handed to MainWindow in SetUp.
    ContentView* content = nullptr;
    std::unique_ptr<MainWindow> window;
};

// One table over the main window's pages, menus, sheets and dialogs and the settings window's
// screens: each visible, enabled text stands at 4.5:1 at least against what is drawn behind it.
TEST_F(ReadableTextTest, EveryTextReadsAgainstItsBackground)
{
    struct Case {
        const char* what;
        std::function<QWidget*()> open; // the window or popup to check; it is closed after
    };
    // Used only for the row menu and the relink sheet; the project manager never receives it, and
    // its paths do not exist on disk.
    ProjectManager::Project project{QUuid::createUuid(), QStringLiteral("Interview"), QStringLiteral("/nowhere/interview.mov"),
                                    QDateTime::currentDateTime(), QStringLiteral("/nowhere/Interview")};
    // The cases run in order and share state: from the second case on, the manager holds a
    // project.
    const Case cases[] = {
        {"projects page without projects", [&]() -> QWidget* { return window.get(); }},
        {"projects page with a project",
         [&]() -> QWidget* {
             // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function and this
             // lambda returns a widget.
             EXPECT_TRUE(manager().createProject(video(QStringLiteral("Interview.mov"))));
             loadAndWait();
             // A longer wait, so the new project row has painted.
             letPaint(200);
             return window.get();
         }},
        {"the toolbar's settings menu",
         [&]() -> QWidget* {
             QMenu* menu = content->toolbar()->settingsButton()->menu();
             // Opens the menu at a point of the window, given in global screen coordinates.
             menu->popup(window->mapToGlobal(QPoint(40, 40)));
             return menu;
         }},
        {"the toolbar's project menu",
         [&]() -> QWidget* {
             QMenu* menu = content->toolbar()->projectButton()->menu();
             menu->popup(window->mapToGlobal(QPoint(40, 40)));
             return menu;
         }},
        {"a project row's menu",
         [&]() -> QWidget* {
             // Parented to the projects page and deleted on close, so the letPaint after each case
             // frees it.
             auto* menu = new QMenu(projectsPage());
             menu->setAttribute(Qt::WA_DeleteOnClose);
             // Filled from the fixture's `project`, not from the project created in the second
             // case.
             projectsPage()->fillRowMenu(menu, project);
             menu->popup(window->mapToGlobal(QPoint(60, 60)));
             return menu;
         }},
        {"Send Feedback",
         [&]() -> QWidget* {
             auto* form = new FeedbackFormView({}, content);
             form->setAttribute(Qt::WA_DeleteOnClose);
             // Gives the editor some text, so a filled form is checked rather than an empty one.
             form->feedbackEditor()->setPlainText(QStringLiteral("Words"));
             form->show();
             return form;
         }},
        {"the API Keys sheet from the projects page",
         [&]() -> QWidget* {
             // Clicks every button labelled "API Keys". When there is none, findChild returns
             // nullptr and expectReadable reports that the sheet did not open.
             for (QPushButton* button : projectsPage()->findChildren<QPushButton*>()) {
                 if (button->text() == QStringLiteral("API Keys"))
                     button->click();
             }
             letPaint(200);
             return window->findChild<APISettingsView*>();
         }},
        {"the New Project file dialog",
         [&]() -> QWidget* {
             auto* dialog = new QFileDialog(projectsPage(), QStringLiteral("New Project"));
             // The Qt-drawn dialog, whose child widgets can be inspected; a native dialog has no
             // such widgets.
             dialog->setOption(QFileDialog::DontUseNativeDialog);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show();
             return dialog;
         }},
        {"the rename panel",
         [&]() -> QWidget* {
             auto* panel = new RenameProjectPanel(QStringLiteral("Rename Project"), QStringLiteral("Enter a new name for this project:"),
                                                  QStringLiteral("Interview"), projectsPage());
             panel->setAttribute(Qt::WA_DeleteOnClose);
             panel->show();
             return panel;
         }},
        {"the relink sheet",
         [&]() -> QWidget* {
             auto* model = new VideoRelinkModel(project);
             auto* sheet = new VideoRelinkView(model, projectsPage(), {});
             // Reparenting the model to the sheet means closing the sheet, which deletes it on
             // close, deletes the model too.
             model->setParent(sheet);
             sheet->setAttribute(Qt::WA_DeleteOnClose);
             sheet->show();
             return sheet;
         }},
        {"Required Model Not Found",
         [&]() -> QWidget* {
             auto* model = new ModelDownloadPromptModel(QStringLiteral("base"));
             auto* prompt = new ModelDownloadPromptView(model, content);
             // Same ownership as the relink sheet: the prompt's deletion takes its model with it.
             model->setParent(prompt);
             prompt->setAttribute(Qt::WA_DeleteOnClose);
             prompt->show();
             return prompt;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget* shown = c.open();
        expectReadable(shown, c.what);
        // The main window stays open for the cases that follow; every other opened widget is
        // closed.
        if (shown && shown != window.get())
            shown->close();
        letPaint();
    }

    // An alert over the main window, with a destructive button.
    WidgetAlertPresenter presenter(window.get());
    AlertSpec missing;
    missing.style = AlertSpec::Style::warning;
    missing.messageText = QStringLiteral("Oops...we can't find the video file.");
    missing.informativeText = QStringLiteral("The video file for this project couldn't be located at:\n/nowhere/interview.mov");
    missing.buttons = {QStringLiteral("Re-Link Video"), QStringLiteral("Delete Project")};
    // An index into `buttons`: "Delete Project" is the destructive one.
    missing.destructiveButton = 1;
    // runModal blocks in its own event loop, so the check is queued first. It fires inside that
    // loop, checks the active modal widget and closes it, and closing it lets runModal return.
    QTimer::singleShot(100, [&] {
        QWidget* box = QApplication::activeModalWidget();
        expectReadable(box, "the missing-video alert");
        if (box)
            box->close();
    });
    presenter.runModal(missing);
}

// The transcription test console (development mode's page), with no project open.
TEST_F(ReadableTextTest, TheTranscriptionTestConsoleReads)
{
    // With no project, makeConsole returns a plain label instead of the console.
    QWidget* console = TranscriptionTestWiring::makeConsole(std::nullopt, nullptr);
    // A second window on the fixture's app, destroyed when the test ends, before TearDown runs.
    MainWindow consoleWindow(*app, MainWindow::Sheets{}, console);
    consoleWindow.resize(900, 600);
    consoleWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&consoleWindow));
    expectReadable(&consoleWindow, "the transcription test console");
}

// The settings window, on each of its screens.
TEST_F(ReadableTextTest, EverySettingsScreenReads)
{
    // Built from the wiring's screens, opening on the user tab.
    AppSettingsView settingsWindow(settings->screens(), SettingsTab::user);
    settingsWindow.resize(900, 700);
    static_cast<QWidget&>(settingsWindow).show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settingsWindow));
    QListWidget* sidebar = settingsWindow.sidebar();
    ASSERT_NE(sidebar, nullptr);
    // One check per sidebar row, so each screen is inspected while it is the current one.
    for (int row = 0; row < sidebar->count(); ++row) {
        sidebar->setCurrentRow(row);
        // Lets the newly selected screen lay out and paint before it is checked.
        letPaint(100);
        SCOPED_TRACE(sidebar->item(row)->text().toStdString());
        expectReadable(&settingsWindow, "the settings window");
    }
}

} // namespace
