#include "app/AppDelegate.h"
#include "app/UpdateManager.h"
#include "platform/Log.h"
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

#include <cstdio>

using namespace zelvora;

namespace {

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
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

    window.show();
    AppDelegate appDelegate;
    appDelegate.applicationDidFinishLaunching();
    wireDevelopmentHooks(application, window);

    log(LogKind::Success, QStringLiteral("Zelvora started"), {}, false);
    flushLog();
    const int rc = application.exec();
    // Work still running on the waiting-work pool uses what was made above: it ends first.
    drainWaitingWork();
    log(LogKind::Success, QStringLiteral("Zelvora quit"), {}, false);
    return rc;
}
