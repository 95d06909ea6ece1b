/*
 * Turns one set of service dependencies into the settings window's screen factories, the API-keys
 * sheet and the Whisper and key-moments developer tools. The constructor fills in the default
 * settings store. After that, `screens()` returns factories that each capture `this` and build a
 * fresh view on every call. The factories can open the sheet and the tools through the same
 * object, so the SettingsWiring must outlive every screen and dialog made from it.
 */
#include "wiring/SettingsWiring.h"

#include "diagnostics/KeyMomentsTestView.h"
#include "diagnostics/KeyMomentsTestWorkspace.h"
#include "diagnostics/WhisperDiagnosticsView.h"
#include "diagnostics/WhisperTestHelper.h"
#include "diagnostics/WhisperTesterView.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectorySettings.h"
#include "settings_ui/APISettingsView.h"
#include "settings_ui/DirectoryPickerView.h"
#include "settings_ui/TranscriptionSettingsView.h"
#include "settings_ui/UpdateSettingsView.h"
#include "settings_ui/UserSettingsView.h"
#include "transcription/WhisperBridgeAdapter.h"
#include "transcription/WhisperModelManager.h"

namespace zelvora {

// The store is resolved first, so a key-moments engine without its own settings falls back to the
// resolved store, never to null.
SettingsWiring::SettingsWiring(Dependencies dependencies)
    : m_deps(std::move(dependencies))
{
    if (!m_deps.userDefaults)
        m_deps.userDefaults = &SettingsStore::shared();
    if (!m_deps.keyMoments.settings)
        m_deps.keyMoments.settings = m_deps.userDefaults;
}

// The sheet's diagnostics action calls back into this object, and the sheet deletes itself on
// close.
void SettingsWiring::openAPIKeys(QWidget* parent) const
{
    const SettingsWiring* self = this;
    auto* sheet = new APISettingsView(m_deps.keyring, m_deps.alerts, [self](QWidget* over) { self->openDiagnostics(over); }, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// The engine path is read from the stored setting each time the view asks, so a path changed after
// opening is seen.
void SettingsWiring::openDiagnostics(QWidget* parent) const
{
    WhisperDiagnosticsViewModel::Dependencies deps;
    deps.modelsDirectory = WhisperModelManager::shared().modelsDirectory();
    SettingsStore* settings = m_deps.userDefaults;
    deps.enginePath = [settings] {
        return WhisperBridgeAdapter::findEngine(settings->stringValue(WhisperBridgeAdapter::enginePathSettingKey()));
    };
    deps.testAudio = [] { return WhisperTestHelper::shared().getTestAudioURL(); };
    auto* view = new WhisperDiagnosticsView(deps, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
}

// Every action goes through the shared Whisper adapter, so a test run initializes and uses the
// same engine as real transcriptions.
void SettingsWiring::openIntegrationTester(QWidget* parent) const
{
    WhisperTesterViewModel::Dependencies deps;
    deps.initialize = [](const QString& model) { return WhisperBridgeAdapter::shared().initialize(model); };
    deps.isReadyForTranscription = [] { return WhisperBridgeAdapter::shared().isReadyForTranscription(); };
    deps.transcribe = [](const QString& audio, const QString& id, int track) {
        return WhisperBridgeAdapter::shared().transcribe(audio, id, track);
    };
    deps.testAudio = [] { return WhisperTestHelper::shared().getTestAudioURL(); };
    auto* view = new WhisperTesterView(deps, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
}

QWidget* SettingsWiring::makeKeyMomentsTestScreen(QWidget* parent) const
{
    KeyMomentsTestViewModel::Dependencies deps;
    // Dereferencing the store relies on the constructor's default, which means it is never null
    // here.
    deps.utility = KeyMomentsTestWorkspace::makeUtility(*m_deps.userDefaults, m_deps.keyMoments, m_deps.rawTranscript);
    // The screen tests the engine on its own synthetic transcripts: no project, track 1. The
    // application state keeps no track, and a project's real transcript would be matched against
    // ground truth written for the synthetic one.
    deps.currentProjectId = [] { return QString(); };
    deps.selectedAudioTrack = [] { return 1; };
    return new KeyMomentsTestView(deps, parent);
}

// Each factory reads `m_deps` through `self` when it runs, not when `screens()` returns.
AppSettingsView::Screens SettingsWiring::screens() const
{
    const SettingsWiring* self = this;
    AppSettingsView::Screens screens;
    screens.developmentMode = m_deps.developmentMode;
    // Each call makes a new object without a parent, and the caller takes ownership.
    screens.directorySettings = []() -> QObject* { return new ProjectDirectorySettings(); };
    screens.user = [self](QWidget* parent) -> QWidget* {
        UserSettingsViewModel::Dependencies deps;
        deps.settings = self->m_deps.userSettings;
        deps.userDefaults = self->m_deps.userDefaults;
        deps.folders = self->m_deps.folders;
        deps.clearProjectsDirectoryCache = self->m_deps.clearProjectsDirectoryCache;
        deps.closeAllConnections = self->m_deps.closeAllConnections;
        return new UserSettingsView(deps, self->m_deps.alerts, DirectoryPickerView::standardChooser(), parent);
    };
    screens.transcription = [self](QWidget* parent) -> QWidget* {
        TranscriptionSettingsViewModel::Dependencies deps;
        deps.userDefaults = self->m_deps.userDefaults;
        deps.localModelsAvailable = self->m_deps.localModelsAvailable;
        deps.assemblyAIKey = self->m_deps.assemblyAIKey;
        // Copied by value when the screen is built, so each service the screen makes later uses
        // this copy.
        const KeyMomentsService::Dependencies keyMoments = self->m_deps.keyMoments;
        deps.makeKeyMomentsService = [keyMoments] { return std::make_unique<KeyMomentsService>(keyMoments); };
        TranscriptionSettingsView::Actions actions;
        actions.openAPIKeys = [self](QWidget* over) { self->openAPIKeys(over); };
        actions.manageModels = self->m_deps.manageModels;
        actions.openDiagnostics = [self](QWidget* over) { self->openDiagnostics(over); };
        actions.openIntegrationTester = [self](QWidget* over) { self->openIntegrationTester(over); };
        return new TranscriptionSettingsView(deps, actions, parent);
    };
    screens.updates = [self](QWidget* parent) -> QWidget* {
        return new UpdateSettingsView(self->m_deps.userSettings, self->m_deps.checkForUpdates, parent);
    };
    screens.developer = [self](QWidget* parent) -> QWidget* { return self->makeKeyMomentsTestScreen(parent); };
    return screens;
}

} // namespace zelvora
