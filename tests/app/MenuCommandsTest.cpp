#include "app/AlertPresenter.h"
#include "app/MenuCommands.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "AppTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

class FakeAlerts : public AlertPresenter {
public:
    QList<AlertSpec> shown;
    QList<QUrl> opened;
    int answer = 0;
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        return answer;
    }
    std::function<void()> showProgress(const AlertSpec& alert) override
    {
        shown.append(alert);
        return [] {};
    }
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

QStringList titles(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

QMenu* menuNamed(QMenuBar& bar, const QString& name)
{
    for (QAction* action : bar.actions()) {
        if (action->text() == name)
            return action->menu();
    }
    return nullptr;
}

struct Fixture {
    SettingsStore settings;
    NotificationCenter notifications;
    ZelvoraApp app{ZelvoraApp::Environment{&settings}};
    ZelvoraAppState state{ZelvoraAppState::Dependencies{}};
    FakeAlerts alerts;
    int deletions = 0;
    QStringList refreshed;

    std::unique_ptr<MenuCommands> commands(bool development, bool hasProjects)
    {
        MenuCommandTargets targets;
        targets.hasProjects = [hasProjects] { return hasProjects; };
        targets.deleteAllProjects = [this] { ++deletions; };
        targets.refreshQuoteMatching = [this](const QString& id, int track) {
            refreshed.append(id + "/" + QString::number(track));
            return 2;
        };
        targets.helpUrl = QUrl("https://zelvora.app/help");
        return std::make_unique<MenuCommands>(app, state, settings, alerts, notifications, targets, development);
    }
};

} // namespace

TEST(MenuCommandsTest, DevelopmentMenusOnlyInDevelopmentMode)
{
    Fixture f;
    QMenuBar plain;
    auto production = f.commands(false, false);
    production->install(&plain);
    QStringList menus;
    for (QAction* action : plain.actions())
        menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{"Settings", "Help"}));
    EXPECT_EQ(titles(menuNamed(plain, "Settings")),
              (QStringList{"Enter AssemblyAI API Key", "Clear AssemblyAI API Key", "Open Projects Folder", "-",
                           "Crash Reporting Settings", "-", "Delete All Projects"}));
    EXPECT_EQ(titles(menuNamed(plain, "Help")), (QStringList{"Zelvora Help", "-", "Check for Updates...", "Get Support"}));
    EXPECT_FALSE(production->action("Delete All Projects")->isEnabled()) << "no projects";

    QMenuBar dev;
    auto development = f.commands(true, true);
    development->install(&dev);
    ASSERT_NE(menuNamed(dev, "Debug"), nullptr);
    ASSERT_NE(menuNamed(dev, "Database Tools"), nullptr);
    EXPECT_EQ(titles(menuNamed(dev, "Settings")).last(), "Open Transcription Test View");
    EXPECT_EQ(development->action("Run Database Diagnostics")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
    EXPECT_TRUE(development->action("Delete All Projects")->isEnabled());
}

TEST(MenuCommandsTest, ConfirmationsAndProjectCommands)
{
    Fixture f;
    auto commands = f.commands(true, true);
    f.alerts.answer = 1; // "Cancel"
    commands->deleteAllProjects();
    EXPECT_EQ(f.deletions, 0);
    f.alerts.answer = 0; // "Delete"
    commands->deleteAllProjects();
    EXPECT_EQ(f.deletions, 1);

    commands->testWithCurrentProject();
    EXPECT_EQ(f.alerts.shown.last().messageText, "No Project Loaded");
    EXPECT_EQ(f.state.navigationState().kind(), AppNavigationState::Kind::projectsList);

    const ProjectManager::Project p{QUuid::createUuid(), "My Film", "/v.mp4", QDateTime(), "/p/My Film"};
    f.state.setNavigationState(AppNavigationState::videoPlayer(p));
    commands->refreshQuoteMatchingForCurrentProject();
    ASSERT_TRUE(waitUntil([&] { return !f.refreshed.isEmpty(); }));
    EXPECT_EQ(f.refreshed, QStringList{"My Film/1"}) << "key moments are stored under the folder name";
    EXPECT_EQ(f.alerts.shown.last().informativeText, "Updated 2 key moments with improved timestamp accuracy.");
    commands->openTranscriptionTestView();
    EXPECT_EQ(f.state.navigationState(), AppNavigationState::transcriptionTest(p));

    EXPECT_TRUE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, true));
    commands->setSimplifiedQuoteMatching(false);
    EXPECT_FALSE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, true));

    commands->toggleQueuePanel();
    commands->toggleQueuePanel();
    EXPECT_FALSE(f.state.isQueuePanelVisible());
    commands->openHelp();
    EXPECT_EQ(f.alerts.opened, QList<QUrl>{QUrl("https://zelvora.app/help")});
}
