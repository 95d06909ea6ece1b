/*
 * Checks the key-moments test screen in the settings window with development mode on and a project
 * current. A run must log an empty project ID with track 1, and it must never call rawTranscript,
 * which records every call under a mutex. The shared app state is given a current project and is
 * set back to the projects list at the end.
 */
#include "app/ZelvoraAppState.h"
#include "diagnostics/KeyMomentsTestView.h"
#include "diagnostics/KeyMomentsTestViewModel.h"
#include "platform/SettingsStore.h"
#include "settings_ui/AppSettingsView.h"
#include "settings_ui/SettingsTestSupport.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"
#include "wiring/SettingsWiring.h"

#include <QMutex>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace zelvora;
using namespace zelvora::testing;

namespace {

// The developer category's key-moments test screen, opened in the settings window while a
// project is open: a run tests the engine on the synthetic transcript of the chosen case, with
// no project and track 1, and never reads the open project's transcript.
TEST(SettingsWiringTest, KeyMomentsTestRunsUseNoProjectAndTrackOne)
{
    WaitForWorkers workers;
    SettingsStore store;
    // Guards transcriptReads, in case the run calls rawTranscript from a worker thread.
    QMutex mutex;
    QStringList transcriptReads;
    SettingsWiring::Dependencies deps;
    deps.userDefaults = &store;
    // Development mode makes the debug tab available, and that tab holds the key-moments test
    // screen.
    deps.developmentMode = true;
    deps.keyMoments.settings = &store;
    deps.keyMoments.openRouterKey = [] { return std::optional<QString>(); };
    deps.keyMoments.openRouterBaseURL = QStringLiteral("http://127.0.0.1:9/unused");
    deps.rawTranscript = [&](const QString& id, int track) -> std::optional<QString> {
        QMutexLocker lock(&mutex);
        transcriptReads << QStringLiteral("%1/%2").arg(id).arg(track);
        return QStringLiteral("[00:00:01] The open project's own words.");
    };
    const SettingsWiring wiring(deps);
    // Shared across tests, so it is reset when this test ends.
    ZelvoraAppState::shared().setCurrentProject(
        ProjectManager::Project{QUuid::createUuid(), QStringLiteral("Demo"), QStringLiteral("/videos/demo.mp4"), QDateTime(), QString()});

    AppSettingsView window(wiring.screens(), SettingsTab::debug);
    auto* screen = qobject_cast<KeyMomentsTestView*>(window.currentScreen());
    ASSERT_NE(screen, nullptr) << "the developer category does not show the key-moments test screen";
    LogCapture log;
    screen->runButton()->click();
    // The run has finished once the view model reports that no test is running; the limit is 20 s.
    ASSERT_TRUE(waitUntil([&] { return !screen->viewModel().isTestRunning(); }, 20000));
    // "project ID: ," means the run used an empty project ID.
    EXPECT_TRUE(log.hasLine(QStringLiteral("Running test with project ID: , track ID: 1")))
        << log.lines().filter(QStringLiteral("Running test")).join(" | ").toStdString();
    QMutexLocker lock(&mutex);
    EXPECT_TRUE(transcriptReads.isEmpty()) << transcriptReads.join(", ").toStdString();
    // Clears the current project from the shared state, so later tests do not see it.
    ZelvoraAppState::shared().navigateToProjectsList();
}

} // namespace
