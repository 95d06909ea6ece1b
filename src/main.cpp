#include "app/AppDelegate.h"
#include "app/UpdateManager.h"
#include "platform/Log.h"
#include "platform/QuitSignals.h"
#include "platform/TemporaryFolders.h"
#include "platform/WaitingWork.h"
#include "queue/QueueService.h"
#include "queue/QueueViewModel.h"
#include "wiring/AppStateWiring.h"
#include "wiring/DevelopmentHooksWiring.h"
#include "wiring/JobQueueWiring.h"
#include "wiring/KeyringNoticeWiring.h"
#include "wiring/MainWindowWiring.h"
#include "wiring/MenusWiring.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsWiring.h"
#include "wiring/QueuePanelWiring.h"
#include "wiring/SettingsWindowWiring.h"
#include "wiring/StartUpWiring.h"
#include "wiring/TranscriptionEngineWiring.h"
#include "wiring/TranscriptionWorkflowWiring.h"
#include "wiring/UpdatesWiring.h"
#include "wiring/WorkspaceWiring.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

using namespace zelvora;

namespace {

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

// How long quitting waits for work still waiting on something outside (a keyring call behind an
// unlock prompt may never answer), and then for the rest of the clean-up.
constexpr std::chrono::milliseconds kQuitDrainBound{1000};
constexpr std::chrono::milliseconds kCleanUpBound{1000};

// Ends the process once `bound` has passed, should the clean-up after the event loop (the
// services' queues ending their work) still wait then: a keyring call behind an unlock prompt
// must not keep the process. The line it prints is made now: by then, little may be safe to use.
void endProcessAfter(std::chrono::milliseconds bound, int rc)
{
    const std::string line =
        (formatLogLine(LogKind::Warning,
                       QStringLiteral("Quitting: the clean-up still waits after %1 ms (a keyring or a peer that does not answer); ending without it")
                           .arg(bound.count()),
                       {}, false)
         + QLatin1Char('\n'))
            .toStdString();
    std::thread([bound, rc, line] {
        std::this_thread::sleep_for(bound);
        [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
        std::_Exit(rc);
    }).detach();
}

} // namespace

// Each step wires one part of the application on what the steps before it made; everything made
// here lives until the application has quit.
int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "Zelvora needs a graphical display, and none is available (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Run it inside a desktop session, or under a virtual display: xvfb-run -a zelvora\n");
        return 2;
    }

    QApplication application(argc, argv);
    const PlatformWiring platform = wirePlatform();
    // The temporary folders of an earlier run that was killed (its process is gone) go.
    runWaitingWork([] {
        for (const QString& folder : TemporaryFolders::removeLeftovers())
            log(LogKind::Delete, QStringLiteral("Removed a temporary folder left by an earlier run: ") + folder, {}, false);
    });
    const ProjectsWiring projects = wireProjects();
    const AppStateWiring appState = wireAppState(platform, projects);
    TranscriptionService& transcriptions = wireTranscriptionEngine(projects, *appState.state);
    QueueService& jobQueue = wireJobQueue(projects, transcriptions);
    const std::unique_ptr<ZelvoraApp> app = wireStartUp(appState.environment, projects);

    const SettingsWindowWiring settingsWindow = wireSettingsWindow(platform, projects, *appState.state);
    const WorkspaceWiring workspace = wireWorkspace();
    const MainWindowWiring mainWindow = wireMainWindow(platform, projects, *appState.state, *app, settingsWindow, workspace);
    MainWindow& window = *mainWindow.window;
    // Closing the last window or the Quit command asks first while quitting would lose a transcription.
    window.setQuitConfirmation({[&jobQueue] { return jobQueue.hasWorkLostOnQuit(); }, platform.alerts.get(), {}});
    wireTranscriptionWorkflow(window, *platform.alerts);
    const KeyringNoticeWiring keyringNotice = wireKeyringNotice(*platform.notifications, window, *platform.alerts);
    wireUpdates(UpdateManager::shared().updaterController(), *platform.alerts);
    const std::unique_ptr<MenuCommands> menus =
        wireMenus(platform, projects, appState, jobQueue, *app, settingsWindow, workspace, window);
    // The queue panel floats over the window's content while the application state says so.
    QueuePanelWiring::attach(window.centralWidget(), *appState.state, QueueViewModel::shared(), *platform.alerts);

    // SIGTERM, SIGHUP (the terminal closed) and SIGINT quit as the Quit command does once the
    // user has chosen Quit: the engines end and their temporary folders go, and nothing is asked.
    QuitSignals quitSignals([&window](int signalNumber) {
        log(LogKind::Info, QStringLiteral("Quitting on signal %1").arg(signalNumber), {}, false);
        window.quitWithoutAsking();
    });

    window.show();
    AppDelegate appDelegate;
    appDelegate.applicationDidFinishLaunching();
    wireDevelopmentHooks(application, window);

    log(LogKind::Success, QStringLiteral("Zelvora started"), {}, false);
    flushLog();
    const int rc = application.exec();
    // Work still running on the waiting-work pool uses what was made above: it ends first. Work
    // that does not end within the bound (a keyring call behind an unlock prompt) is left: the
    // process ends without taking down what it uses.
    if (!drainWaitingWork(kQuitDrainBound)) {
        log(LogKind::Warning,
            QStringLiteral("Quitting: %1 task(s) still waiting after %2 ms (a keyring or a peer that does not answer); ending without them")
                .arg(waitingWorkCount())
                .arg(kQuitDrainBound.count()),
            {}, false);
        log(LogKind::Success, QStringLiteral("Zelvora quit"), {}, false);
        flushLog();
        std::_Exit(rc);
    }
    log(LogKind::Success, QStringLiteral("Zelvora quit"), {}, false);
    flushLog();
    endProcessAfter(kCleanUpBound, rc);
    return rc;
}
