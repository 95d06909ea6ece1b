/*
 * Tests for MenuCommands. Each test builds a MenuCommands from a Fixture of settings,
 * notifications, app state, a FakeAlerts presenter and MenuCommandTargets callbacks, installs its
 * menus on a QMenuBar or MainWindow, and then triggers actions or calls commands directly. Results
 * are read back from the recorded alerts and opened URLs, the settings store, the posted
 * notifications and the navigation state. Clearing the API key and refreshing quote matching
 * finish asynchronously, so tests poll isClearingKey or isRefreshingQuoteMatching with waitUntil
 * before checking anything. One test holds a keyring call to show that the GUI thread keeps
 * running, and another wires a recording KeyMomentsService in through
 * QuoteMatchingMenuTargets::fill.
 */
#include "app/AlertPresenter.h"
#include "app/MainWindow.h"
#include "app/MenuCommands.h"
#include "key_moments/QuoteMatchingMenuTargets.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "key_moments/KeyMomentsService.h"
#include "platform/MemoryKeychainBackend.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"
#include "support/BlockingKeychainBackend.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// Alert presenter that shows nothing. It records every modal and progress alert in order, returns
// a set answer, and counts progress alerts that are still open.
class FakeAlerts : public AlertPresenter {
public:
    QList<AlertSpec> shown;
    QList<QUrl> opened;
    // Returned by every runModal call; the tests set 1 to cancel a deletion and 0 to confirm it.
    int answer = 0;
    int progressOpen = 0; // progress alerts shown and not yet closed
    int runModal(const AlertSpec& alert) override
    {
        shown.append(alert);
        return answer;
    }
    // Progress alerts also go into shown, so after an asynchronous command ends, shown.last() is
    // its result alert. The returned closer captures this, so the presenter must outlive any
    // command still holding it.
    std::function<void()> showProgress(const AlertSpec& alert) override
    {
        shown.append(alert);
        ++progressOpen;
        return [this] { --progressOpen; };
    }
    // Always reports success, so the tests only check which URLs were asked for.
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
};

// Separators become "-" so that the expected lists also pin down where the separators fall.
QStringList titles(QMenu* menu)
{
    QStringList list;
    for (QAction* action : menu->actions())
        list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

// Matches the top-level menu title exactly and returns nullptr when no menu has that title.
QMenu* menuNamed(QMenuBar& bar, const QString& name)
{
    for (QAction* action : bar.actions()) {
        if (action->text() == name)
            return action->menu();
    }
    return nullptr;
}

// Members are built in declaration order, so settings exists before app takes its address, and
// everything the commands refer to outlives any MenuCommands that commands() returns.
struct Fixture {
    SettingsStore settings;
    NotificationCenter notifications;
    ZelvoraApp app{ZelvoraApp::Environment{&settings}};
    ZelvoraAppState state{ZelvoraAppState::Dependencies{}};
    FakeAlerts alerts;
    int deletions = 0;
    // Written by the refresh on its worker; read once the refresh has ended.
    QStringList refreshed;
    // Starts true, so the later check for false passes only if the refresh really ran on another
    // thread.
    bool refreshedOnGuiThread = true;
    // 2 yields "Updated 2 key moments…"; std::nullopt stands for a failed save and yields the
    // failure alert.
    std::optional<int> refreshAnswer = 2;

    // Each call returns a new MenuCommands sharing this fixture's app, state, settings and alerts;
    // hasProjects decides whether "Delete All Projects" is enabled.
    std::unique_ptr<MenuCommands> commands(bool development, bool hasProjects)
    {
        MenuCommandTargets targets;
        targets.hasProjects = [hasProjects] { return hasProjects; };
        targets.deleteAllProjects = [this] { ++deletions; };
        // Runs on the refresh worker. It records the "id/track" pair and whether it ran on the GUI
        // thread, then answers with refreshAnswer.
        targets.refreshQuoteMatching = [this](const QString& id, int track) {
            refreshed.append(id + "/" + QString::number(track));
            refreshedOnGuiThread = QThread::currentThread() == qApp->thread();
            return refreshAnswer;
        };
        targets.helpUrl = QUrl("https://zelvora.app/help");
        return std::make_unique<MenuCommands>(app, state, settings, alerts, notifications, targets, development);
    }
};

// The key-moments engine on settings of its own, without a transcript store, noting every
// refresh it is asked for before it runs it.
class RecordingKeyMomentsService final : public KeyMomentsService {
public:
    // The caller's list is held by reference, so it must outlive the service.
    RecordingKeyMomentsService(SettingsStore& settings, QStringList& refreshes)
        : KeyMomentsService(dependencies(settings))
        , m_refreshes(refreshes)
    {
    }
    // The base result is passed back unchanged, so the menu's alert reports the engine's own count
    // of updated moments.
    std::optional<int> refreshQuoteMatching(const QString& projectID, int audioTrack) override
    {
        m_refreshes.append(projectID + "/" + QString::number(audioTrack));
        return KeyMomentsService::refreshQuoteMatching(projectID, audioTrack);
    }

private:
    // Static so it can build the base's dependencies before the object exists. The key lookup
    // always yields no key, and the base URL points at the local machine.
    static Dependencies dependencies(SettingsStore& settings)
    {
        Dependencies deps;
        deps.settings = &settings;
        deps.openRouterKey = [] { return std::optional<QString>(); };
        deps.openRouterBaseURL = QStringLiteral("http://127.0.0.1:9/unused");
        return deps;
    }
    QStringList& m_refreshes;
};

} // namespace

// Production mode shows only Settings and Help. Development mode adds the Debug and Database Tools
// menus and more Settings entries, and the enabled state of "Delete All Projects" follows
// hasProjects.
TEST(MenuCommandsTest, DevelopmentMenusOnlyInDevelopmentMode)
{
    Fixture f;
    QMenuBar plain;
    // Built with hasProjects false, which is why the delete entry is expected to be disabled.
    auto production = f.commands(false, false);
    production->install(&plain);
    QStringList menus;
    for (QAction* action : plain.actions())
        menus.append(action->text());
    EXPECT_EQ(menus, (QStringList{"Settings", "Help"}));
    EXPECT_EQ(titles(menuNamed(plain, "Settings")),
              (QStringList{"Settings…", "API Keys…", "-", "Enter AssemblyAI API Key", "Clear AssemblyAI API Key",
                           "Open Projects Folder", "-", "Crash Reporting Settings", "-", "Delete All Projects"}));
    EXPECT_EQ(titles(menuNamed(plain, "Help")), (QStringList{"Zelvora Help", "-", "Check for Updates...", "Get Support"}));
    EXPECT_FALSE(production->action("Delete All Projects")->isEnabled()) << "no projects";

    QMenuBar dev;
    auto development = f.commands(true, true);
    development->install(&dev);
    ASSERT_NE(menuNamed(dev, "Debug"), nullptr);
    ASSERT_NE(menuNamed(dev, "Database Tools"), nullptr);
    // Development mode puts "Developer Tools" ahead of the first separator.
    EXPECT_EQ(titles(menuNamed(dev, "Settings")).mid(0, 4), (QStringList{"Settings…", "API Keys…", "Developer Tools", "-"}));
    EXPECT_EQ(titles(menuNamed(dev, "Settings")).last(), "Open Transcription Test View");
    // mid(size - 4) keeps only the last four Debug entries, so the test does not depend on the
    // entries before them.
    EXPECT_EQ(titles(menuNamed(dev, "Debug")).mid(titles(menuNamed(dev, "Debug")).size() - 4),
              (QStringList{"-", "Whisper Diagnostics…", "Whisper Integration Tester…", "Key Moments Testing"}));
    EXPECT_EQ(development->action("Run Database Diagnostics")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
    // The development commands were built with hasProjects true.
    EXPECT_TRUE(development->action("Delete All Projects")->isEnabled());
}

// Development mode's "New Window" gives the new window the whole command set: its "Settings…",
// "API Keys…" and developer entries open over that window.
TEST(MenuCommandsTest, ANewWindowHasTheSettingsEntriesAndTheyOpenOverIt)
{
    // Uses its own state with development mode switched on, rather than f.state, and records which
    // settings tab each request asks for.
    Fixture f;
    ZelvoraAppState::Dependencies stateDeps;
    stateDeps.isDevelopmentMode = [] { return true; };
    ZelvoraAppState state(stateDeps);
    QList<SettingsTab> settingsOpened;
    state.setSettingsWindowPresenter([&](SettingsTab tab) { settingsOpened.append(tab); });
    QList<QPair<QString, QWidget*>> opened;
    MenuCommandTargets targets;
    targets.openAPIKeys = [&](QWidget* parent) { opened.append({"keys", parent}); };
    targets.openDiagnostics = [&](QWidget* parent) { opened.append({"diagnostics", parent}); };
    targets.openIntegrationTester = [&](QWidget* parent) { opened.append({"tester", parent}); };
    MainWindow first(f.app, {});
    MainWindow* second = nullptr;
    std::unique_ptr<MenuCommands> commands;
    // Captures commands by reference, so the MenuCommands made on the next line is the one the new
    // window gets; the action must not fire before it is assigned.
    targets.openNewWindow = [&] { second = first.openAnotherWindow(*commands); };
    commands = std::make_unique<MenuCommands>(f.app, state, f.settings, f.alerts, f.notifications, targets, true);
    first.installMenus(*commands);

    QMenu* file = menuNamed(*first.menuBar(), "File");
    ASSERT_NE(file, nullptr);
    // The first File entry opens another window through openNewWindow.
    file->actions().value(0)->trigger();
    ASSERT_NE(second, nullptr);
    // Becomes null once the second window is deleted, which the end of the test relies on.
    QPointer<MainWindow> guard(second);
    // ASSERT_NE inside the lambda returns only from the lambda. A missing entry is recorded as a
    // failure and the remaining triggers still run.
    auto trigger = [&](const QString& menu, const QString& title) {
        QMenu* found = menuNamed(*second->menuBar(), menu);
        ASSERT_NE(found, nullptr) << menu.toStdString();
        for (QAction* action : found->actions()) {
            if (action->text() == title)
                return action->trigger();
        }
        ADD_FAILURE() << "no " << title.toStdString() << " in " << menu.toStdString();
    };
    trigger("Settings", "Settings…");
    trigger("Settings", "API Keys…");
    trigger("Settings", "Developer Tools");
    trigger("Debug", "Whisper Diagnostics…");
    trigger("Debug", "Whisper Integration Tester…");
    trigger("Debug", "Key Moments Testing");
    // Waits, for up to 2000 ms, for all three settings requests: "Settings…" asks for the user
    // tab, and "Developer Tools" and "Key Moments Testing" each ask for the debug tab.
    waitUntil([&] { return settingsOpened.size() == 3; }, 2000);
    EXPECT_EQ(settingsOpened, (QList<SettingsTab>{SettingsTab::user, SettingsTab::debug, SettingsTab::debug}));
    // Every dialog is parented to the second window, not to the one that holds the original menus.
    EXPECT_EQ(opened, (QList<QPair<QString, QWidget*>>{{"keys", second}, {"diagnostics", second}, {"tester", second}}));
    second->close();
    // Delivers the pending deferred deletions, so that a close which schedules deletion has taken
    // effect before the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "the new window goes when it is closed";
}

// Covers confirmation before deletion, the no-project alert, both outcomes of the quote-matching
// refresh, the settings switch and the panel, help and transcription commands.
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

    // With no project loaded, the command only alerts and the navigation stays on the projects
    // list.
    commands->testWithCurrentProject();
    EXPECT_EQ(f.alerts.shown.last().messageText, "No Project Loaded");
    EXPECT_EQ(f.state.navigationState().kind(), AppNavigationState::Kind::projectsList);

    // The name and the folder's last part are both "My Film"; the expected "My Film/0" below is
    // keyed by the folder.
    const ProjectManager::Project p{QUuid::createUuid(), "My Film", "/v.mp4", QDateTime(), "/p/My Film"};
    f.state.setNavigationState(AppNavigationState::videoPlayer(p));
    commands->refreshQuoteMatchingForCurrentProject();
    // The refresh returns at once and finishes on a worker, so the test waits for the flag before
    // reading any result.
    ASSERT_TRUE(waitUntil([&] { return !commands->isRefreshingQuoteMatching(); }));
    EXPECT_EQ(f.refreshed, QStringList{"My Film/0"}) << "key moments are stored under the folder name; no workspace track: 0";
    EXPECT_FALSE(f.refreshedOnGuiThread) << "reading, matching and saving never hold the window";
    // The progress alert opened for the refresh has been closed by the time it finishes.
    EXPECT_EQ(f.alerts.progressOpen, 0);
    EXPECT_EQ(f.alerts.shown.last().messageText, "Quote Matching Refresh Complete");
    EXPECT_EQ(f.alerts.shown.last().informativeText, "Updated 2 key moments with improved timestamp accuracy.");
    // A refresh whose save failed says so; it is not "0 updated".
    f.refreshAnswer = std::nullopt;
    commands->refreshQuoteMatchingForCurrentProject();
    ASSERT_TRUE(waitUntil([&] { return !commands->isRefreshingQuoteMatching(); }));
    EXPECT_EQ(f.alerts.progressOpen, 0);
    EXPECT_EQ(f.alerts.shown.last().messageText, "Quote Matching Refresh Failed");
    EXPECT_EQ(f.alerts.shown.last().informativeText,
              "The refreshed key moments could not be saved. The stored key moments are unchanged.");
    // Opens the transcription test view for the project currently shown, p.
    commands->openTranscriptionTestView();
    EXPECT_EQ(f.state.navigationState(), AppNavigationState::transcriptionTest(p));

    // The default of true passes whether the key is absent or stored as true; after the set, false
    // must actually be stored.
    EXPECT_TRUE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, true));
    commands->setSimplifiedQuoteMatching(false);
    EXPECT_FALSE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, true));

    // Two toggles cancel out, so the panel ends hidden.
    commands->toggleQueuePanel();
    commands->toggleQueuePanel();
    EXPECT_FALSE(f.state.isQueuePanelVisible());
    // Help goes through the presenter's openUrl with the helpUrl target.
    commands->openHelp();
    EXPECT_EQ(f.alerts.opened, QList<QUrl>{QUrl("https://zelvora.app/help")});
}

// The targets here are counting lambdas, so each command can be checked through its side effect.
TEST(MenuCommandsTest, KeyFolderToolbarUpdateAndSupportCommands)
{
    Fixture f;
    // Sets what the delete target reports: true leads to the success alert, false to the error
    // alert.
    bool deleted = true;
    int updateChecks = 0;
    QList<bool> quoteSwitches;
    MenuCommandTargets targets;
    targets.deleteAssemblyAIKey = [&] { return deleted; };
    targets.effectiveProjectDirectory = [] { return QUrl::fromLocalFile("/media/films/Projects"); };
    targets.checkForUpdates = [&] { ++updateChecks; };
    targets.setUseSimplifiedQuoteMatching = [&](bool on) { quoteSwitches.append(on); };
    MenuCommands commands(f.app, f.state, f.settings, f.alerts, f.notifications, targets, true);
    QMenuBar bar;
    commands.install(&bar);

    // Clearing the key is asynchronous like the refresh, so the test waits before reading the last
    // alert.
    commands.clearAssemblyAIKey();
    ASSERT_TRUE(waitUntil([&] { return !commands.isClearingKey(); }));
    EXPECT_EQ(f.alerts.shown.last().messageText, "API Key Cleared");
    EXPECT_EQ(f.alerts.shown.last().informativeText, "Your AssemblyAI API key has been removed.");
    EXPECT_EQ(f.alerts.shown.last().buttons, QStringList{"OK"});
    deleted = false;
    commands.clearAssemblyAIKey();
    ASSERT_TRUE(waitUntil([&] { return !commands.isClearingKey(); }));
    EXPECT_EQ(f.alerts.shown.last().messageText, "Error");
    EXPECT_EQ(f.alerts.shown.last().informativeText, "There was an error clearing your API key.");

    // Opens the local-file URL returned by effectiveProjectDirectory.
    commands.openProjectsFolder();
    EXPECT_EQ(f.alerts.opened, QList<QUrl>{QUrl::fromLocalFile("/media/films/Projects")});

    QVariantMap info;
    // Receives zelvoraSetProject notifications for as long as observe exists; before any project
    // is chosen, the name sent is "Unknown Project".
    NotificationObservation observe(f.notifications, "zelvoraSetProject", [&](const Notification& n) { info = n.userInfo; });
    commands.refreshToolbar();
    EXPECT_EQ(info.value("projectName").toString(), "Unknown Project");
    f.state.switchToProject(QStringLiteral("My Film"));
    commands.refreshToolbar();
    EXPECT_EQ(info.value("projectName").toString(), "My Film");

    QList<int> counts;
    NotificationObservation badge(f.notifications, "zelvoraUpdateQueueCount",
                                  [&](const Notification& n) { counts.append(n.userInfo.value("count").toInt()); });
    // No event loop runs after this call, so only the count sent at once can arrive.
    commands.testToolbarBadge();
    EXPECT_EQ(counts, QList<int>{1}) << "the first count goes at once, the rest a second apart";

    // Captures log output so that the feedback command's log line can be checked.
    LogCapture logs;
    commands.action("Check for Updates...")->trigger();
    EXPECT_EQ(updateChecks, 1);
    commands.action("Get Support")->trigger();
    EXPECT_TRUE(f.state.isFeedbackFormVisible());
    EXPECT_TRUE(logs.contains("📝 [Feedback] Showing feedback form"));
    // Opens the transcription test view with no project, unlike openTranscriptionTestView.
    commands.action("Test Transcription System")->trigger();
    EXPECT_EQ(f.state.navigationState(), AppNavigationState::transcriptionTest(std::nullopt));

    // The toggle shows the stored switch whenever its menu opens; only choosing it changes it.
    QAction* toggle = commands.action("Enable Simplified Quote Matching");
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isChecked()) << "absent key: on";
    f.settings.setValue(MenuCommands::simplifiedQuoteMatchingKey, false); // changed elsewhere
    // The toggle belongs to a submenu; emitting aboutToShow acts as if that menu were opening.
    auto* quotes = qobject_cast<QMenu*>(toggle->parent());
    ASSERT_NE(quotes, nullptr);
    emit quotes->aboutToShow();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(quoteSwitches.isEmpty()) << "showing the menu switches nothing";
    // The toggle goes from unchecked to checked, so the target receives true and the store now
    // holds true.
    toggle->trigger();
    EXPECT_EQ(quoteSwitches, QList<bool>{true});
    EXPECT_TRUE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, false));
}

// A held keyring call must not block the GUI thread. While it waits, a second request starts
// nothing and only one progress alert stays open.
TEST(MenuCommandsTest, ClearingTheKeyBehindAKeyringPromptKeepsTheWindowResponsive)
{
    Fixture f;
    auto memory = std::make_shared<MemoryKeychainBackend>();
    // Wraps the memory backend; once hold() is called, keyring calls wait until release().
    auto keyring = std::make_shared<BlockingKeychainBackend>(memory);
    KeychainManager keychain(keyring, f.settings, QStringLiteral("com.zelvora.test"));
    // The key is stored before hold(), so this call does not wait.
    ASSERT_TRUE(keychain.storeAssemblyAIKey("stored-key"));
    MenuCommandTargets targets;
    targets.deleteAssemblyAIKey = [&] { return keychain.deleteAssemblyAIKey(); };
    MenuCommands commands(f.app, f.state, f.settings, f.alerts, f.notifications, targets, false);
    QMenuBar bar;
    commands.install(&bar);

    keyring->hold(); // the keyring shows its unlock prompt and keeps the call waiting
    QElapsedTimer clock;
    clock.start();
    commands.action("Clear AssemblyAI API Key")->trigger();
    EXPECT_LT(clock.elapsed(), 1000) << "clearing must not wait for the keyring on the GUI thread";
    // Returns once the delete has reached the keyring and is waiting there.
    ASSERT_TRUE(keyring->waitForWaitingCall());

    bool timerFired = false;
    // The timer uses commands as its context. It can fire only if the event loop keeps running
    // while the keyring call waits.
    QTimer::singleShot(20, &commands, [&] { timerFired = true; });
    ASSERT_TRUE(waitUntil([&] { return timerFired; }, 2000));
    EXPECT_EQ(keyring->waitingCalls(), 1);
    EXPECT_TRUE(commands.isClearingKey());
    EXPECT_EQ(f.alerts.progressOpen, 1);
    ASSERT_EQ(f.alerts.shown.size(), 1);
    EXPECT_EQ(f.alerts.shown.last().messageText, "Clearing API Key");
    commands.clearAssemblyAIKey(); // chosen again while waiting: nothing more starts
    EXPECT_EQ(f.alerts.shown.size(), 1);

    // Lets the waiting delete finish, which ends the clear with the success alert.
    keyring->release();
    ASSERT_TRUE(waitUntil([&] { return !commands.isClearingKey(); }));
    EXPECT_EQ(f.alerts.progressOpen, 0);
    EXPECT_EQ(f.alerts.shown.last().messageText, "API Key Cleared");
    // The item is gone from the backing memory store, so the delete really went through the
    // keyring.
    EXPECT_FALSE(memory->item(keychain.serviceFor(KeychainManager::APIProvider::assemblyAI),
                              KeychainManager::accountFor(KeychainManager::APIProvider::assemblyAI))
                     .has_value());
}

// Goes through the real key-moments wiring from QuoteMatchingMenuTargets::fill. It checks which
// audio track a refresh is given and that the toggle writes the switch to both stores.
TEST(MenuCommandsTest, QuoteMatchingItemsReachTheKeyMomentsEngine)
{
    Fixture f;
    SettingsStore engineSettings; // the engine's own store, apart from the menu's
    QStringList refreshes;
    int servicesMade = 0;
    // Counts each engine made, so the test can show that every toggle builds a new one.
    auto makeService = [&]() -> std::unique_ptr<KeyMomentsService> {
        ++servicesMade;
        return std::make_unique<RecordingKeyMomentsService>(engineSettings, refreshes);
    };
    const ProjectManager::Project film{QUuid::createUuid(), "My Film", "/v.mp4", QDateTime(), "/p/My Film"};
    f.state.setNavigationState(AppNavigationState::videoPlayer(film));

    struct Case {
        const char* name;
        std::function<std::optional<int>(const QString&)> currentAudioTrack;
        QString expected;
    };
    // With no track lookup, or a lookup that yields nothing, the refresh uses track 0; the second
    // case returns 2 only for "My Film".
    const Case cases[] = {
        {"no workspace yet: track 0", {}, "My Film/0"},
        {"the workspace's track", [](const QString& id) { return id == "My Film" ? std::optional<int>(2) : std::nullopt; }, "My Film/2"},
        {"the workspace knows no track: 0", [](const QString&) { return std::optional<int>(); }, "My Film/0"},
    };
    for (const Case& c : cases) {
        MenuCommandTargets targets;
        // currentAudioTrack is assigned after fill, so each case's lookup, including the empty
        // one, is the one the commands use.
        QuoteMatchingMenuTargets::fill(targets, makeService);
        targets.currentAudioTrack = c.currentAudioTrack;
        MenuCommands commands(f.app, f.state, f.settings, f.alerts, f.notifications, targets, true);
        QMenuBar bar;
        commands.install(&bar);
        // Cleared after install, so only the refresh triggered next is counted.
        refreshes.clear();
        commands.action("Refresh Quote Matching for Current Project")->trigger();
        ASSERT_TRUE(waitUntil([&] { return !commands.isRefreshingQuoteMatching(); })) << c.name;
        EXPECT_EQ(refreshes, QStringList{c.expected}) << c.name;
        EXPECT_EQ(f.alerts.shown.last().messageText, "Quote Matching Refresh Complete") << c.name;
        // The engine has no transcript store, so each case reports 0 updated.
        EXPECT_EQ(f.alerts.shown.last().informativeText, "Updated 0 key moments with improved timestamp accuracy.") << c.name;
    }

    // The toggle stores the switch in the menu's settings and through a fresh engine in its own.
    MenuCommandTargets targets;
    QuoteMatchingMenuTargets::fill(targets, makeService);
    MenuCommands commands(f.app, f.state, f.settings, f.alerts, f.notifications, targets, true);
    QMenuBar bar;
    commands.install(&bar);
    QAction* toggle = commands.action("Enable Simplified Quote Matching");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(toggle->isChecked());
    // Taken just before the trigger, so the check below counts only the engine made by this
    // toggle.
    const int madeBefore = servicesMade;
    toggle->trigger();
    EXPECT_EQ(servicesMade, madeBefore + 1);
    EXPECT_EQ(engineSettings.value(KeyMomentsService::useSimplifiedQuoteMatchingKey), QVariant(false));
    EXPECT_FALSE(f.settings.boolValue(MenuCommands::simplifiedQuoteMatchingKey, true));
    // A newly made engine reads false from engineSettings, the store the toggle wrote.
    EXPECT_FALSE(makeService()->useSimplifiedQuoteMatching()) << "the next engine reads the switch";
    toggle->trigger();
    // A second trigger turns the switch back on in the engine's store.
    EXPECT_EQ(engineSettings.value(KeyMomentsService::useSimplifiedQuoteMatchingKey), QVariant(true));
}
