/*
 * Exercises the main window's pieces with the fakes from ProjectsPageFixture. ContentView is
 * tested for routing between the projects page, a project workspace and the debug screen, and for
 * the folder-moved alert, toolbar deletion and the feedback sheet. FeedbackFormView is tested
 * against a local HTTP server, and CrashReportingConsentView against a real CrashReportingService.
 * ContentViewTest builds one ContentView lazily, with factories that count every page and
 * workspace made and destroyed, so a test can tell which pages are alive after each navigation.
 * drain() runs timers and pending deletions between steps.
 */
#include "ProjectsPageFixture.h"

#include "app/CrashReporter.h"
#include "app/CrashReportingService.h"
#include "app/FeedbackService.h"
#include "app/ZelvoraAppState.h"
#include "main_window/ContentView.h"
#include "main_window/CrashReportingConsentView.h"
#include "main_window/FeedbackFormView.h"
#include "main_window/MainToolbar.h"
#include "main_window/ProjectsView.h"
#include "platform/HttpClient.h"
#include "platform/SettingsStore.h"
#include "support/FakeHttpServer.h"
#include "support/LogCapture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Posted DeferredDelete events are sent before and after the wait. Widgets that a navigation
// released with deleteLater are then gone, and the destroyed counters updated, by the time drain
// returns. `ms` lets timers such as the 150 ms debug return fire.
void drain(int ms = 0)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The "field=value" pairs of a form body, decoded.
QStringList formFields(const QByteArray& body)
{
    QStringList fields;
    // The body is split on '&' before decoding, so an encoded "&" inside a value does not split
    // it. '+' becomes a space before percent-decoding, so "a+b%2Bc" reads "a b+c".
    for (QByteArray pair : body.split('&')) {
        pair.replace('+', ' ');
        fields.append(QUrl::fromPercentEncoding(pair));
    }
    return fields;
}

} // namespace

class ContentViewTest : public ProjectsPageFixture {
protected:
    // The app state uses these settings, notifications and alerts, with development mode reported
    // as off.
    ContentViewTest()
    {
        ZelvoraAppState::Dependencies deps;
        deps.settings = &defaults;
        deps.notifications = &center;
        deps.alerts = &alerts;
        deps.isDevelopmentMode = [] { return false; };
        appState = std::make_unique<ZelvoraAppState>(deps);
    }

    // Built on first use and then kept, so every call in a test refers to one window. Showing it
    // at 900 by 600 gives the list rows real geometry for mouse clicks.
    ContentView& content()
    {
        if (!m_content) {
            ContentView::Dependencies deps;
            deps.appState = appState.get();
            deps.notifications = &center;
            deps.settings = &defaults;
            deps.alerts = &alerts;
            deps.isDevelopmentMode = [] { return false; };
            // The debug screen sends the user back after 150 ms; the tests wait 400 ms to get past
            // it.
            deps.debugReturnMilliseconds = 150;
            // Each projects page gets its own view model, parented to the view so that it is
            // deleted with the view. pagesBuilt and pagesGone count the pages made and destroyed.
            deps.makeProjectsPage = [this](ContentView::OpenProject open, QWidget* parent) -> QWidget* {
                ProjectsPageViewModel::Dependencies vmDeps;
                vmDeps.projects = &manager();
                vmDeps.deletion = &deletion();
                vmDeps.notifications = &center;
                vmDeps.alerts = &alerts;
                vmDeps.onProjectSelected = std::move(open);
                auto* vm = new ProjectsPageViewModel(vmDeps);
                auto* view = new ProjectsView(*vm, {}, parent);
                vm->setParent(view);
                ++pagesBuilt;
                QObject::connect(view, &QObject::destroyed, [this] { ++pagesGone; });
                return view;
            };
            // A workspace is a label showing the project's name. The names opened and the labels
            // destroyed are both recorded.
            deps.makeWorkspace = [this](const ProjectManager::Project& project, QWidget* parent) -> QWidget* {
                workspaces.append(project.name);
                auto* w = new QLabel(project.name, parent);
                QObject::connect(w, &QObject::destroyed, [this] { ++workspacesGone; });
                return w;
            };
            // The toolbar shares the fixture's deletion and alerts, so its Delete entry asks
            // through ScriptedAlerts and runs the recorded transcript hooks.
            deps.makeToolbar = [this](QWidget* parent) {
                MainToolbar::Dependencies t;
                t.appState = appState.get();
                t.deletion = &deletion();
                t.alerts = &alerts;
                return new MainToolbar(t, parent);
            };
            m_content = std::make_unique<ContentView>(deps);
            m_content->resize(900, 600);
            m_content->show();
        }
        return *m_content;
    }

    // Null whenever the current page is not a ProjectsView, as while a workspace is shown.
    ProjectsView* projectsPage() { return qobject_cast<ProjectsView*>(content().currentPage()); }

    std::unique_ptr<ZelvoraAppState> appState;
    std::unique_ptr<ContentView> m_content;
    int pagesBuilt = 0;
    int pagesGone = 0;
    QStringList workspaces;
    int workspacesGone = 0;
};

TEST_F(ContentViewTest, OpeningAProjectPostsTheNavigationChangeOnceAndShowsItsWorkspace)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Demo.mov"))));
    settle();
    int posts = 0;
    // Counts only the NavigationChanged posts from here on, so creating the project above is not
    // counted.
    NotificationObservation observation(center, QStringLiteral("Zelvora.NavigationChanged"), [&](const Notification&) { ++posts; });
    ASSERT_NE(projectsPage(), nullptr);
    drain();
    // The page must list the one project before its row can be clicked.
    ASSERT_EQ(projectsPage()->listView()->model()->rowCount(), 1);

    // A click on the row opens the project.
    QListView* list = projectsPage()->listView();
    const QRect row = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center() + QPoint(200, 0));
    drain();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(workspaces, QStringList{QStringLiteral("Demo")});
    ASSERT_TRUE(appState->currentProject().has_value());
    EXPECT_EQ(appState->currentProject()->name, QStringLiteral("Demo"));
    // Once the project is open, the toolbar's title is the plain project name.
    EXPECT_EQ(content().toolbar()->projectButton()->text(), QStringLiteral("Demo"));
    EXPECT_FALSE(content().toolbar()->projectButton()->isHidden());

    // Home: the projects page again, the project menu gone; only the open posts.
    content().toolbar()->homeButton()->click();
    drain();
    EXPECT_NE(projectsPage(), nullptr);
    EXPECT_TRUE(content().toolbar()->projectButton()->isHidden());
    EXPECT_EQ(posts, 1);
}

TEST_F(ContentViewTest, PagesAndTheirObserversLiveOnlyWhileTheirRouteIsShown)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Demo.mov"))));
    settle();
    content();
    drain();
    for (int round = 0; round < 3; ++round) {
        projectsPage()->viewModel().openProject(projectNamed(QStringLiteral("Demo")));
        drain();
        appState->navigateToProjectsList();
        drain();
    }
    // Three rounds of opening and returning. The first page plus one per return gives 4 pages
    // built. Each opening destroys the shown page, giving 3 gone, and each return destroys the
    // workspace, giving 3 more.
    EXPECT_EQ(pagesBuilt, 4);
    EXPECT_EQ(pagesGone, 3);
    EXPECT_EQ(workspacesGone, 3);
    // Returning home while already there keeps the page.
    appState->navigateToProjectsList();
    drain();
    EXPECT_EQ(pagesBuilt, 4);

    LogCapture log;
    center.post(QStringLiteral("RefreshProjectsList"));
    drain();
    // Only the one live page observes the refresh notice, so it is logged once; a page left alive
    // from an earlier round would add a line.
    EXPECT_EQ(log.lines().filter(QStringLiteral("Received notification to refresh projects list")).size(), 1);
}

TEST_F(ContentViewTest, TheDebugScreensReturnHappensEvenWhenTheUserHasLeftIt)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Demo.mov"))));
    settle();
    content();
    // The transcription test screen holds a button, which is how the test tells that it is shown.
    appState->setNavigationState(AppNavigationState::transcriptionTest(std::nullopt));
    drain();
    EXPECT_NE(content().currentPage()->findChild<QPushButton*>(), nullptr);

    // Left at once, and a project opened within the delay: the return still comes.
    appState->navigateToProjectsList();
    drain();
    projectsPage()->viewModel().openProject(projectNamed(QStringLiteral("Demo")));
    drain();
    ASSERT_EQ(appState->navigationState().kind(), AppNavigationState::Kind::videoPlayer);
    // 400 ms is more than the 150 ms return delay, so the return fires, and it takes the user from
    // the open project back to the projects list.
    drain(400);
    EXPECT_EQ(appState->navigationState().kind(), AppNavigationState::Kind::projectsList);

    // Left alone, the screen returns to the projects page by itself.
    appState->setNavigationState(AppNavigationState::transcriptionTest(std::nullopt));
    drain(400);
    EXPECT_EQ(appState->navigationState().kind(), AppNavigationState::Kind::projectsList);
}

// The projects folder lay in an application container: the projects-folder manager moves the
// root back to the standard place and says so, and the window tells the user once.
TEST_F(ContentViewTest, TheFolderMovedAlertIsShownOnce)
{
    content();
    const QString container = temp.filePath(QStringLiteral("elsewhere/Library/Containers/app/Data/Projects"));
    ASSERT_TRUE(QDir().mkpath(container));
    // Each round stands for one start. The settings again point at the container and the cached
    // folder is dropped, so checkContainerPath sees the container anew and moves the root back
    // each time; the alert comes in the first round only.
    for (int start = 0; start < 2; ++start) {
        defaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
        defaults.setValue(ProjectDirectoryManager::customProjectDirectoryPathKey, container);
        directories.clearProjectsDirectoryCache();
        directories.checkContainerPath();
        drain();
        EXPECT_EQ(directories.getProjectsDirectory(), root());
    }
    // In all there is one alert, plus the stored flag that keeps it from being shown again.
    EXPECT_EQ(alerts.titles().join(" | ").toStdString(), "Directory Location Changed");
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("Zelvora.directoryChangeAlertShown")));
}

TEST_F(ContentViewTest, ToolbarDeleteAsksAndGoesThroughTheSharedPath)
{
    ASSERT_TRUE(manager().createProject(video(QStringLiteral("Demo.mov"))));
    settle();
    content();
    drain();
    projectsPage()->viewModel().openProject(projectNamed(QStringLiteral("Demo")));
    drain();
    // Answer 1 declines the confirmation: no transcript hook runs and the workspace stays.
    alerts.answers = {1};
    content().toolbar()->deleteCurrentProject();
    EXPECT_TRUE(transcripts.calls.isEmpty());
    EXPECT_EQ(appState->navigationState().kind(), AppNavigationState::Kind::videoPlayer);

    // Answer 0 confirms. The window moves to the projects list at once, and the hooks run in order
    // as the deletion proceeds.
    alerts.answers = {0};
    content().toolbar()->deleteCurrentProject();
    EXPECT_EQ(appState->navigationState().kind(), AppNavigationState::Kind::projectsList);
    ASSERT_TRUE(waitUntil([&] { return manager().projects().isEmpty(); }, [&] { settle(); }));
    EXPECT_EQ(transcripts.calls, (QStringList{QStringLiteral("resetDatabaseConnections:Demo"), QStringLiteral("deleteAllDatabaseFiles:Demo"),
                                              QStringLiteral("resetCache:Demo")}));
}

TEST_F(ContentViewTest, FeedbackFlagOpensTheFormAndClosingItClearsTheFlag)
{
    int made = 0;
    ContentView::Dependencies deps;
    deps.appState = appState.get();
    deps.notifications = &center;
    // The form factory counts the forms it makes, so the test can see that each time the flag is
    // set a new form is built.
    deps.makeFeedbackForm = [&made](QWidget* parent) {
        ++made;
        return new QDialog(parent);
    };
    ContentView view(deps);
    view.show();
    appState->showFeedbackForm();
    ASSERT_NE(view.feedbackForm(), nullptr);
    // Closing the dialog clears the app state's flag; setting it again then makes a second form,
    // hence made == 2.
    view.feedbackForm()->reject();
    drain();
    EXPECT_FALSE(appState->isFeedbackFormVisible());
    appState->showFeedbackForm();
    EXPECT_EQ(made, 2);
}

class FeedbackFormTest : public ::testing::Test {
protected:
    SettingsStore settings;
};

TEST_F(FeedbackFormTest, SendsTheFourTextsToALoopbackFormAndShowsTheOutcome)
{
    // The server answers every request with this status, read when the request arrives, so the
    // test can switch it between requests.
    int status = 500;
    FakeHttpServer server([&status](const FakeHttpRequest&) { return FakeHttpResponse::text("", status); });
    std::unique_ptr<FeedbackService> service;
    FeedbackFormView::Dependencies deps;
    deps.appVersion = QStringLiteral("1.2.3");
    // The service is made on the first request, which here is when the form is constructed, and it
    // points at the server's "/form" path.
    deps.service = [&]() -> FeedbackService& {
        if (!service)
            service = std::make_unique<FeedbackService>(settings, HttpClient::shared(), server.baseUrl().toString() + "/form");
        return *service;
    };
    // Feedback kept from an earlier offline attempt goes out as soon as the form is shown.
    FeedbackSubmission kept;
    kept.id = QUuid::createUuid();
    kept.category = QStringLiteral("Bug Report");
    kept.feedback = QStringLiteral("written offline");
    kept.timestamp = QDateTime::currentDateTimeUtc();
    // A submission is put in the offline queue before the form exists. With status 200 it is sent
    // when the form is constructed and then leaves the queue.
    settings.setValue(QString::fromLatin1(FeedbackService::offlineQueueKey), FeedbackSubmission::encodeQueue({kept}));
    status = 200;
    FeedbackFormView form(deps);
    ASSERT_TRUE(service);
    ASSERT_TRUE(waitUntil([&] { return service->offlineFeedbackQueue().isEmpty(); }, [] { QTest::qWait(10); }));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(formFields(server.requests().first().body).contains(QStringLiteral("entry.1002=written offline")));
    status = 500;
    // Submit stays disabled until the editor has text, and a single space is enough to enable it.
    EXPECT_FALSE(form.submitButton()->isEnabled());
    form.feedbackEditor()->setPlainText(QStringLiteral(" "));
    EXPECT_TRUE(form.submitButton()->isEnabled());
    // Index 4 in the category picker is expected to send "UI/UX Feedback".
    form.categoryPicker()->setCurrentIndex(4);
    form.emailField()->setText(QStringLiteral("me@example.org"));
    form.includeSystemInfo()->setChecked(false);

    // The details stand under their section header.
    auto* details = qobject_cast<QGroupBox*>(form.categoryPicker()->parentWidget());
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->title(), QStringLiteral("Feedback Details"));
    for (QWidget* row : {static_cast<QWidget*>(form.emailField()), static_cast<QWidget*>(form.feedbackEditor()),
                         static_cast<QWidget*>(form.includeSystemInfo())})
        EXPECT_EQ(row->parentWidget(), details);
    EXPECT_TRUE(form.submittingIndicator()->isHidden());

    // While sending, the form reports that it is submitting and locks the editor.
    form.submitFeedback();
    EXPECT_TRUE(form.isSubmitting());
    EXPECT_FALSE(form.feedbackEditor()->isEnabled());
    // A turning circle in the button's label while the feedback is sent.
    EXPECT_FALSE(form.submittingIndicator()->isHidden());
    EXPECT_EQ(form.submittingIndicator()->parentWidget(), form.submitButton());
    ASSERT_TRUE(waitUntil([&] { return !form.isSubmitting(); }, [] { QTest::qWait(10); }));
    EXPECT_TRUE(form.submittingIndicator()->isHidden());
    // A 500 answer leaves an error message and keeps the typed text in the editor.
    EXPECT_EQ(form.errorMessage().value_or(QString()), QStringLiteral("Server error: 500"));
    EXPECT_EQ(form.feedbackEditor()->toPlainText(), QStringLiteral(" "));
    ASSERT_EQ(server.requestCount(), 2);
    const QStringList fields = formFields(server.requests().last().body);
    EXPECT_TRUE(fields.contains(QStringLiteral("entry.1001=UI/UX Feedback"))) << fields.join('&').toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("entry.1002= "))) << fields.join('&').toStdString();
    EXPECT_TRUE(fields.contains(QStringLiteral("entry.1003=me@example.org"))) << fields.join('&').toStdString();
    // With system information switched off, field entry.1004 is still sent, but empty.
    EXPECT_TRUE(fields.contains(QStringLiteral("entry.1004="))) << "no system information when it is switched off";

    status = 200;
    // With status 200 and system information on, the send succeeds, and the info ends with the
    // version passed in deps.
    form.includeSystemInfo()->setChecked(true);
    form.submitFeedback();
    ASSERT_TRUE(waitUntil([&] { return !form.isSubmitting(); }, [] { QTest::qWait(10); }));
    EXPECT_TRUE(form.showSuccess());
    EXPECT_FALSE(form.errorMessage().has_value());
    const QStringList sent = formFields(server.requests().last().body);
    EXPECT_TRUE(sent.filter(QStringLiteral("entry.1004=Device: ")).value(0).endsWith(QStringLiteral("\nApp Version: 1.2.3")))
        << sent.join('&').toStdString();
}

TEST_F(FeedbackFormTest, SystemInfoHasThreeLinesAndNoHostName)
{
    // An empty version is reported as "Unknown version", and the info never includes the machine's
    // host name.
    const QStringList lines = FeedbackFormView::systemInfo(QString()).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Device: ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("OS: ")));
    EXPECT_EQ(lines[2], QStringLiteral("App Version: Unknown version"));
    EXPECT_FALSE(FeedbackFormView::systemInfo(QString()).contains(QSysInfo::machineHostName()));
}

TEST(CrashReportingConsentViewTest, ShowsTheStoredChoiceAndWithdrawingStopsTheReporter)
{
    SettingsStore settings;
    QTemporaryDir reports;
    CrashReporter reporter(reports.path());
    CrashReportingService service(settings, reporter, QStringLiteral("http://127.0.0.1:9/report"), QStringLiteral("1.0"), QStringLiteral("1"));
    // The view reads and writes the choice only through these two closures, which go to the
    // service.
    CrashReportingConsentView::Consent consent{[&] { return service.hasConsent(); }, [&](bool granted) { service.setConsent(granted); }};

    CrashReportingConsentView first(consent);
    EXPECT_FALSE(first.toggle()->isChecked());
    // Saving a granted choice stores it and starts the reporter.
    first.toggle()->setChecked(true);
    first.saveButton()->click();
    EXPECT_TRUE(service.hasConsent());
    EXPECT_TRUE(reporter.isRunning());

    CrashReportingConsentView second(consent);
    EXPECT_TRUE(second.toggle()->isChecked());
    second.toggle()->setChecked(false);
    // Cancel discards the unchecked box, so the stored consent stays granted.
    second.cancelButton()->click();
    EXPECT_TRUE(service.hasConsent()) << "Cancel keeps the stored choice";

    CrashReportingConsentView third(consent);
    third.toggle()->setChecked(false);
    // Saving a withdrawal clears the consent and stops the reporter.
    third.saveButton()->click();
    EXPECT_FALSE(service.hasConsent());
    EXPECT_FALSE(reporter.isRunning());
}
