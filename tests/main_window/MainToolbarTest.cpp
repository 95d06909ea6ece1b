/*
 * Drives MainToolbar against a real QueueViewModel and ZelvoraAppState, built on QueueFixture's
 * queue, clock and scheduler. The tests check the queue badge, the settings and project menus, and
 * how a long project name is fitted. SetUp builds the view model and app state for each test.
 * make() builds and shows a toolbar in user or development mode, replacing any earlier one.
 * refresh() lets queued work and Qt events run before the badge is read.
 */
#include "queue/QueueFixture.h"

#include "app/ZelvoraAppState.h"
#include "main_window/MainToolbar.h"
#include "queue/QueueViewModel.h"
#include "support/MenuTextChecks.h"

#include <QApplication>
#include <QMenu>
#include <QWidgetAction>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

class MainToolbarTest : public QueueFixture {
protected:
    // The view model borrows the fixture's queue, so the base SetUp must run first to create it.
    void SetUp() override
    {
        QueueFixture::SetUp();
        viewModel = std::make_unique<QueueViewModel>(*queue, clock, scheduler);
        ZelvoraAppState::Dependencies deps;
        deps.settings = &appSettings;
        deps.notifications = &appCenter;
        appState = std::make_unique<ZelvoraAppState>(deps);
    }
    // The toolbar holds a pointer to the view model, so the toolbar is destroyed first. The base
    // TearDown runs last because the view model refers to the fixture's queue.
    void TearDown() override
    {
        toolbar.reset();
        viewModel.reset();
        QueueFixture::TearDown();
    }
    // Each call replaces the held toolbar and destroys the previous one, so a reference returned
    // by an earlier call must not be used after the next call.
    MainToolbar& make(bool development)
    {
        MainToolbar::Dependencies deps;
        deps.appState = appState.get();
        deps.queue = viewModel.get();
        deps.developmentMode = development;
        toolbar = std::make_unique<MainToolbar>(deps);
        toolbar->show();
        return *toolbar;
    }
    // Runs the fixture's settle(), moves the scheduler on by 1.0 so that work held until then can
    // fire, then delivers the Qt events that result; the badge is read only after this.
    void refresh()
    {
        settle();
        scheduler.advance(1.0);
        QApplication::processEvents();
    }

    SettingsStore appSettings;
    NotificationCenter appCenter;
    std::unique_ptr<ZelvoraAppState> appState;
    std::unique_ptr<QueueViewModel> viewModel;
    std::unique_ptr<MainToolbar> toolbar;
};

// With no jobs the badge is empty rather than "0". One job, then 119 more, give "1" and then
// "120": the full number, not a shortened form.
TEST_F(MainToolbarTest, BadgeCountsTheActiveJobsWithoutAbbreviation)
{
    MainToolbar& bar = make(false);
    EXPECT_EQ(bar.badgeText(), QString());
    queue->addJob(makeJob(JobType::keyMoments, QStringLiteral("P0")));
    refresh();
    EXPECT_EQ(bar.badgeText(), QStringLiteral("1"));
    for (int i = 1; i < 120; ++i)
        queue->addJob(makeJob(JobType::keyMoments, QStringLiteral("P%1").arg(i)));
    refresh();
    EXPECT_EQ(bar.badgeText(), QStringLiteral("120"));
}

// In user mode there are no development buttons, and the settings menu has exactly these two
// entries; a separator would appear as "-" and fail the comparison.
TEST_F(MainToolbarTest, UserModeHasTwoSettingsEntriesAndTheProjectMenuFollowsTheCurrentProject)
{
    MainToolbar& bar = make(false);
    EXPECT_TRUE(bar.developmentButtons().isEmpty());
    QStringList entries;
    for (QAction* action : bar.settingsButton()->menu()->actions())
        entries.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(entries, (QStringList{QStringLiteral("User Settings"), QStringLiteral("Transcription Settings")}));

    EXPECT_TRUE(bar.projectButton()->isHidden());
    // The title is the name as written: an "&" is neither dropped nor a keyboard shortcut.
    for (const char* name : {"Demo & <b>x</b>", "R&D", "&&", "Tom&Jerry&"}) {
        SCOPED_TRACE(name);
        ProjectManager::Project project{QUuid::createUuid(), QString::fromUtf8(name), QString(), QDateTime(), QString()};
        appState->setCurrentProject(project);
        EXPECT_FALSE(bar.projectButton()->isHidden());
        EXPECT_EQ(drawnMenuText(bar.projectButton()->text()).toStdString(), name);
        EXPECT_TRUE(mnemonicOf(bar.projectButton()->text()).isEmpty());
    }
    // Going back to the projects list hides the project button again. Its menu keeps its actions,
    // which are read next.
    appState->navigateToProjectsList();
    EXPECT_TRUE(bar.projectButton()->isHidden());

    // The project menu's items carry their symbols, and "Delete project" is drawn red.
    QStringList projectEntries;
    for (QAction* action : bar.projectButton()->menu()->actions()) {
        if (action->isSeparator())
            continue;
        projectEntries.append(action->text());
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
    }
    EXPECT_EQ(projectEntries, (QStringList{"Rename project", "View local project files", "Export Transcript", "Delete project"}));
    // The last action is expected to be a QWidgetAction, the form the red Delete entry takes here;
    // a plain QAction fails this check.
    EXPECT_NE(qobject_cast<QWidgetAction*>(bar.projectButton()->menu()->actions().last()), nullptr)
        << "Delete project is a plain line, not drawn red";

    // Replaces the user-mode toolbar, which is destroyed here, so `bar` is not used after this
    // line. Development mode adds two buttons and brings the settings menu to four actions.
    MainToolbar& dev = make(true);
    EXPECT_EQ(dev.developmentButtons().size(), 2);
    EXPECT_EQ(dev.settingsButton()->menu()->actions().size(), 4);
}

// A long name is shortened in the middle to the room the icons leave; the whole name is in the
// title's tooltip, and the title never overlaps the icons.
TEST_F(MainToolbarTest, ALongProjectNameIsElidedInTheMiddleWithTheWholeNameInItsTooltip)
{
    MainToolbar& bar = make(false);
    // A width of 800 pixels at the toolbar's natural height leaves too little room for the name
    // built below, which is well over a hundred characters long, so the name must be shortened.
    bar.resize(800, bar.sizeHint().height());
    const QString name = QStringLiteral("Interview with the director about the making of the film, part ") + QString(60, QLatin1Char('x'))
        + QStringLiteral(" - final cut");
    appState->setCurrentProject(ProjectManager::Project{QUuid::createUuid(), name, QString(), QDateTime(), QString()});
    settle();
    const QString shown = drawnMenuText(bar.projectButton()->text());
    // U+2026 is the horizontal ellipsis. Its presence, together with the kept start and end, shows
    // that the cut was made in the middle.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Interview"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("final cut"))) << shown.toStdString();
    EXPECT_EQ(bar.projectButton()->toolTip(), name);
    // The title begins to the right of the settings button and ends within the toolbar's width.
    EXPECT_GT(bar.projectButton()->geometry().left(), bar.settingsButton()->geometry().right());
    EXPECT_LE(bar.projectButton()->geometry().right(), bar.width());

    // A name that fits is shown whole.
    appState->setCurrentProject(ProjectManager::Project{QUuid::createUuid(), QStringLiteral("R&D talk"), QString(), QDateTime(), QString()});
    settle();
    EXPECT_EQ(drawnMenuText(bar.projectButton()->text()), QStringLiteral("R&D talk"));
}
