/*
 * Builds the application's menus on a menu bar and carries out each command. `install` creates the
 * menus through `add`, which wires each action to its handler and records it in `m_actions`, so
 * `action` can look it up by title. Handlers go to the app state, the settings store, the alert
 * presenter, the notification center, or to a function in `MenuCommandTargets`; a missing target
 * either logs or does nothing. Clearing the key and refreshing quote matching run on a worker
 * through `runBehindProgress`. Each is guarded by a flag that its completion method clears on the
 * GUI thread.
 */
#include "app/MenuCommands.h"

#include "app/AlertPresenter.h"
#include "app/SettingsTab.h"
#include "app/ZelvoraApp.h"
#include "app/ZelvoraAppState.h"
#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace zelvora {

namespace {
// Only writes to the log: used for the "not available" notices and the development traces, never
// shown to the user.
void info(const QString& message)
{
    logLine(message);
}

// Runs `work` on a worker while a progress alert shows, then closes the alert and hands the result
// to `finish` on the GUI thread.
template <typename Result>
void runBehindProgress(AlertPresenter& alerts, const AlertSpec& progress, std::function<Result()> work,
                       std::function<void(Result)> finish)
{
    // The progress alert opens before the work starts, and its closer is copied into both lambdas
    // so it can still be run from the GUI-thread callback. An empty closer is skipped.
    auto closeProgress = alerts.showProgress(progress);
    // `work` runs on the worker and nothing else does. The result moves to the GUI thread, where
    // the progress alert is closed before `finish` runs, so the outcome alerts that `finish` opens
    // with `runModal` come after it.
    runWaitingWork([work = std::move(work), finish = std::move(finish), closeProgress] {
        Result result = work();
        runOnGuiThread([result = std::move(result), finish, closeProgress] {
            if (closeProgress)
                closeProgress();
            finish(result);
        });
    });
}
} // namespace

MenuCommands::MenuCommands(ZelvoraApp& app, ZelvoraAppState& state, SettingsStore& settings, AlertPresenter& alerts,
                           NotificationCenter& notifications, MenuCommandTargets targets, bool developmentMode,
                           QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_state(state)
    , m_settings(settings)
    , m_alerts(alerts)
    , m_notifications(notifications)
    , m_targets(std::move(targets))
    , m_developmentMode(developmentMode)
{
}

// The connection's context is `this`, so the handler stops firing once this object is destroyed.
// Every action goes into `m_actions`, including those from repeated `install` calls on other
// windows.
QAction* MenuCommands::add(QMenu* menu, const QString& title, std::function<void()> handler)
{
    QAction* action = menu->addAction(title);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    m_actions.append(action);
    return action;
}

// Linear search for an exact text match; the first match wins, so with several windows this is the
// action from the earliest `install`. Titles must match character for character: "Settings…" uses
// an ellipsis character, while "Check for Updates..." uses three dots. Returns nullptr when no
// title matches.
QAction* MenuCommands::action(const QString& title) const
{
    for (QAction* action : m_actions) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

void MenuCommands::install(QMenuBar* bar)
{
    // "New Window" appears only when development mode is on and its target is set; otherwise the
    // File menu is not created at all.
    if (m_developmentMode && m_targets.openNewWindow) {
        QMenu* file = bar->addMenu(QStringLiteral("File"));
        QAction* newWindow = add(file, QStringLiteral("New Window"), m_targets.openNewWindow);
        newWindow->setShortcut(QKeySequence::New);
    }

    // Whatever this menu opens is opened over its own window.
    QPointer<QWidget> window(bar->window());
    QMenu* settings = bar->addMenu(QStringLiteral("Settings"));
    QAction* openSettings = add(settings, QStringLiteral("Settings…"), [this] { m_state.showSettings(SettingsTab::user); });
    // Uses the platform's standard Preferences key, which may be empty on desktops that define
    // none.
    openSettings->setShortcut(QKeySequence::Preferences);
    add(settings, QStringLiteral("API Keys…"),
        [this, window] { openOver(m_targets.openAPIKeys, window, QStringLiteral("The API-keys sheet")); });
    if (m_developmentMode)
        add(settings, QStringLiteral("Developer Tools"), [this] { m_state.showSettings(SettingsTab::debug); });
    settings->addSeparator();
    add(settings, QStringLiteral("Enter AssemblyAI API Key"), [this] { m_app.setShowAPIKeyInput(true); });
    add(settings, QStringLiteral("Clear AssemblyAI API Key"), [this] { clearAssemblyAIKey(); });
    add(settings, QStringLiteral("Open Projects Folder"), [this] { openProjectsFolder(); });
    settings->addSeparator();
    add(settings, QStringLiteral("Crash Reporting Settings"), [this] { m_app.setShowCrashReportingConsent(true); });
    settings->addSeparator();
    QAction* deleteAll = add(settings, QStringLiteral("Delete All Projects"), [this] { deleteAllProjects(); });
    // Enabled only when `hasProjects` is set and returns true. It is evaluated once now and again
    // on every `aboutToShow`, so the state is current each time the menu opens.
    auto refreshDeleteAll = [this, deleteAll] {
        deleteAll->setEnabled(m_targets.hasProjects && m_targets.hasProjects());
    };
    refreshDeleteAll();
    connect(settings, &QMenu::aboutToShow, this, refreshDeleteAll);
    if (m_developmentMode) {
        settings->addSeparator();
        add(settings, QStringLiteral("Open Transcription Test View"), [this] { openTranscriptionTestView(); });

        QMenu* debug = bar->addMenu(QStringLiteral("Debug"));
        add(debug, QStringLiteral("Test Transcription System"), [this] { testTranscriptionSystem(); });
        add(debug, QStringLiteral("Test With Current Project"), [this] { testWithCurrentProject(); });
        debug->addSeparator();
        QMenu* quotes = debug->addMenu(QStringLiteral("Quote Matching"));
        // The handler is empty on purpose; switching is done by the `triggered(bool)` connection
        // below, which receives the new checked state.
        QAction* toggle = add(quotes, QStringLiteral("Enable Simplified Quote Matching"), [] {});
        toggle->setCheckable(true);
        // Each time the submenu opens, the check mark is re-read from the settings; a missing key
        // counts as enabled.
        connect(quotes, &QMenu::aboutToShow, this, [this, toggle] {
            toggle->setChecked(m_settings.boolValue(QString::fromLatin1(simplifiedQuoteMatchingKey), true));
        });
        toggle->setChecked(m_settings.boolValue(QString::fromLatin1(simplifiedQuoteMatchingKey), true));
        // Only the user's choice switches it; refreshing the shown state above changes nothing.
        connect(toggle, &QAction::triggered, this, [this](bool on) { setSimplifiedQuoteMatching(on); });
        add(quotes, QStringLiteral("Refresh Quote Matching for Current Project"),
            [this] { refreshQuoteMatchingForCurrentProject(); });
        add(debug, QStringLiteral("Toggle Queue Panel"), [this] { toggleQueuePanel(); });
        add(debug, QStringLiteral("Refresh Toolbar"), [this] { refreshToolbar(); });
        add(debug, QStringLiteral("Test Toolbar Badge"), [this] { testToolbarBadge(); });
        add(debug, QStringLiteral("Add Test Job to Queue"), [this] { addTestJob(false); });
        add(debug, QStringLiteral("Add Long-Running Test Job"), [this] { addTestJob(true); });
        debug->addSeparator();
        add(debug, QStringLiteral("Whisper Diagnostics…"),
            [this, window] { openOver(m_targets.openDiagnostics, window, QStringLiteral("The diagnostics")); });
        add(debug, QStringLiteral("Whisper Integration Tester…"),
            [this, window] { openOver(m_targets.openIntegrationTester, window, QStringLiteral("The integration tester")); });
        add(debug, QStringLiteral("Key Moments Testing"), [this] { m_state.showSettings(SettingsTab::debug); });

        QMenu* tools = bar->addMenu(QStringLiteral("Database Tools"));
        QAction* diagnostics = add(tools, QStringLiteral("Run Database Diagnostics"), [this] { m_app.runDatabaseDiagnostics(); });
        // Ctrl+Alt+Shift+D; the reset command below uses Ctrl+Alt+Shift+R.
        diagnostics->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_D));
        QAction* reset = add(tools, QStringLiteral("Reset All Database Connections"),
                             [this] { m_app.resetAllDatabaseConnections(); });
        reset->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_R));
    }

    QMenu* help = bar->addMenu(QStringLiteral("Help"));
    add(help, QStringLiteral("Zelvora Help"), [this] { openHelp(); });
    help->addSeparator();
    add(help, QStringLiteral("Check for Updates..."), [this] { checkForUpdates(); });
    add(help, QStringLiteral("Get Support"), [this] { getSupport(); });
}

// The callers capture the window as a `QPointer` and pass it here as a plain pointer, so a window
// closed before the command runs arrives as nullptr.
void MenuCommands::openOver(const std::function<void(QWidget*)>& target, QWidget* window, const QString& feature)
{
    if (!target) {
        info(QStringLiteral("ℹ️ ") + feature + QStringLiteral(" is not available in this build"));
        return;
    }
    target(window);
}

// The keyring may keep the call waiting behind an unlock prompt: the key is deleted on a worker
// thread while a progress alert shows, and the outcome is shown when the keyring answers.
void MenuCommands::clearAssemblyAIKey()
{
    // A second request while the first is pending is dropped, with no alert.
    if (m_clearingKey)
        return;
    m_clearingKey = true;
    AlertSpec progress;
    progress.messageText = QStringLiteral("Clearing API Key");
    progress.informativeText = QStringLiteral("Removing your AssemblyAI API key from the keyring…");
    // The completion is skipped if this object is gone by the time the keyring answers.
    QPointer<MenuCommands> self(this);
    // The worker gets its own copy of the delete target, so it never reads `m_targets`. An unset
    // target yields false, which is reported as the error alert.
    runBehindProgress<bool>(
        m_alerts, progress, [remove = m_targets.deleteAssemblyAIKey] { return remove && remove(); },
        [self](bool cleared) {
            if (self)
                self->keyCleared(cleared);
        });
}

void MenuCommands::keyCleared(bool cleared)
{
    m_clearingKey = false;
    AlertSpec alert;
    // Both outcomes end in a modal alert. Failure and the missing-target case look the same to the
    // user.
    alert.messageText = cleared ? QStringLiteral("API Key Cleared") : QStringLiteral("Error");
    alert.informativeText = cleared ? QStringLiteral("Your AssemblyAI API key has been removed.")
                                    : QStringLiteral("There was an error clearing your API key.");
    m_alerts.runModal(alert);
}

void MenuCommands::openProjectsFolder()
{
    if (m_targets.effectiveProjectDirectory)
        m_alerts.openUrl(m_targets.effectiveProjectDirectory());
}

void MenuCommands::deleteAllProjects()
{
    AlertSpec alert;
    alert.style = AlertSpec::Style::warning;
    alert.messageText = QStringLiteral("Are you sure you want to delete all projects?");
    alert.informativeText = QStringLiteral("This will permanently remove all saved projects and cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    // `runModal` returns the index of the chosen button; 0 is "Delete", the first entry in
    // `buttons`. Any other answer does nothing.
    if (m_alerts.runModal(alert) == 0)
        callHook(m_targets.deleteAllProjects);
}

void MenuCommands::openTranscriptionTestView()
{
    const AppNavigationState current = m_state.navigationState();
    // The video player's project is carried over when one is shown, even if it is empty; any other
    // page opens the test view with no project.
    if (current.kind() == AppNavigationState::Kind::videoPlayer)
        m_state.setNavigationState(AppNavigationState::transcriptionTest(current.project()));
    else
        m_state.setNavigationState(AppNavigationState::transcriptionTest(std::nullopt));
}

void MenuCommands::testTranscriptionSystem()
{
    // Unlike the command above, this always opens the view without a project.
    m_state.setNavigationState(AppNavigationState::transcriptionTest(std::nullopt));
}

void MenuCommands::showNoProjectLoaded()
{
    AlertSpec alert;
    alert.messageText = QStringLiteral("No Project Loaded");
    alert.informativeText = QStringLiteral("Please open a project in the video player first.");
    m_alerts.runModal(alert);
}

void MenuCommands::testWithCurrentProject()
{
    const AppNavigationState current = m_state.navigationState();
    // Needs both the video player and a project; otherwise the user is told none is loaded.
    if (current.kind() == AppNavigationState::Kind::videoPlayer && current.project())
        m_state.setNavigationState(AppNavigationState::transcriptionTest(current.project()));
    else
        showNoProjectLoaded();
}

void MenuCommands::setSimplifiedQuoteMatching(bool enabled)
{
    // The setting is stored before the hook runs, so the check mark re-read on the next
    // `aboutToShow` matches the choice.
    m_settings.setValue(QString::fromLatin1(simplifiedQuoteMatchingKey), enabled);
    callHook(m_targets.setUseSimplifiedQuoteMatching, enabled);
}

void MenuCommands::refreshQuoteMatchingForCurrentProject()
{
    const AppNavigationState current = m_state.navigationState();
    // This check comes before the reentry guard, so "No Project Loaded" shows even while a refresh
    // is pending.
    if (current.kind() != AppNavigationState::Kind::videoPlayer || !current.project()) {
        showNoProjectLoaded();
        return;
    }
    if (m_refreshingQuotes)
        return;
    // The key moments are stored under the project's folder name.
    const QString projectId = current.project()->name;
    // Unset target or no known track gives track 0; a workspace returning 2 gives track 2.
    const std::optional<int> shownTrack = m_targets.currentAudioTrack ? m_targets.currentAudioTrack(projectId) : std::nullopt;
    const int track = shownTrack.value_or(0);
    m_refreshingQuotes = true;
    AlertSpec progress;
    progress.messageText = QStringLiteral("Refreshing Quote Matching");
    progress.informativeText = QStringLiteral("Please wait while quote matching is refreshed for the current project...");
    // Reading, matching and saving grow with the transcript: they run on a worker, and the outcome
    // comes back to the GUI thread.
    QPointer<MenuCommands> self(this);
    runBehindProgress<std::optional<int>>(
        m_alerts, progress,
        [refresh = m_targets.refreshQuoteMatching, projectId, track] {
            // An unset refresh target yields 0, so the user sees "Updated 0 key moments" rather
            // than the failure alert.
            return refresh ? refresh(projectId, track) : std::optional<int>(0);
        },
        [self](std::optional<int> updated) {
            if (self)
                self->quoteMatchingRefreshed(updated);
        });
}

void MenuCommands::quoteMatchingRefreshed(std::optional<int> updated)
{
    m_refreshingQuotes = false;
    AlertSpec done;
    // An empty result means the save failed, and a warning is shown. Otherwise the count is shown:
    // 5 gives "Updated 5 key moments…".
    if (updated) {
        done.messageText = QStringLiteral("Quote Matching Refresh Complete");
        done.informativeText = QStringLiteral("Updated %1 key moments with improved timestamp accuracy.").arg(*updated);
    } else {
        done.style = AlertSpec::Style::warning;
        done.messageText = QStringLiteral("Quote Matching Refresh Failed");
        done.informativeText = QStringLiteral("The refreshed key moments could not be saved. The stored key moments are unchanged.");
    }
    m_alerts.runModal(done);
}

void MenuCommands::toggleQueuePanel()
{
    info(QStringLiteral("📱 Manual queue panel toggle"));
    // Flips the current visibility; each call inverts whatever state the panel is in.
    m_state.setQueuePanelVisible(!m_state.isQueuePanelVisible());
}

void MenuCommands::refreshToolbar()
{
    info(QStringLiteral("📱 Manual toolbar refresh"));
    // Posts the current project ID as `projectName`, or "Unknown Project" when no project is
    // current.
    m_notifications.post(QString::fromLatin1(ZelvoraApp::setProjectNotification),
                         {{QStringLiteral("projectName"), m_state.currentProjectID().value_or(QStringLiteral("Unknown Project"))}});
}

void MenuCommands::testToolbarBadge()
{
    struct Step {
        const char* line;
        int count;
    };
    // The first step is posted at once and the rest at 1000 ms × index: count 2 at 1 s, 3 at 2 s,
    // and 0 at 3 s.
    static const Step steps[] = {{"📱 Direct toolbar badge test", 1},
                                 {"📱 Updating toolbar badge to 2", 2},
                                 {"📱 Updating toolbar badge to 3", 3},
                                 {"📱 Resetting toolbar badge to 0", 0}};
    auto post = [this](const Step& step) {
        info(QString::fromUtf8(step.line));
        m_notifications.post(QString::fromLatin1(ZelvoraApp::updateQueueCountNotification), {{QStringLiteral("count"), step.count}});
    };
    post(steps[0]);
    // The bound 4 is the size of `steps`. The timers use `this` as their context, so the steps not
    // yet posted are dropped if this object is destroyed.
    for (int i = 1; i < 4; ++i)
        QTimer::singleShot(1000 * i, this, [post, i] { post(steps[i]); });
}

void MenuCommands::addTestJob(bool persistent)
{
    info(persistent ? QStringLiteral("📱 Adding persistent test job to queue") : QStringLiteral("📱 Adding test job to queue"));
    // Without a queue target, the command only logs that the feature is unavailable.
    if (m_targets.addTestJob)
        m_targets.addTestJob(persistent);
    else
        info(QStringLiteral("ℹ️ The job queue is not available in this build"));
}

void MenuCommands::openHelp()
{
    // Only a valid https URL is opened; any other help URL makes the command do nothing, without a
    // log line.
    if (m_targets.helpUrl.isValid() && m_targets.helpUrl.scheme() == QLatin1String("https"))
        m_alerts.openUrl(m_targets.helpUrl);
}

void MenuCommands::checkForUpdates()
{
    info(QStringLiteral("🔄 Manually checking for updates"));
    callHook(m_targets.checkForUpdates);
}

void MenuCommands::getSupport()
{
    info(QStringLiteral("📝 [Feedback] Showing feedback form"));
    // Logs, then asks the app state to show the feedback form.
    m_state.showFeedbackForm();
}

} // namespace zelvora
