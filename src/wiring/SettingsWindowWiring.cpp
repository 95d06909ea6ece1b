/*
 * Gathers the settings window's services from the platform and projects wiring into one
 * `SettingsWiring`. It builds that object's screen set and gives the application state a way to
 * open the window on a chosen tab. Most hooks look up shared singletons when called rather than at
 * wiring time.
 */
#include "wiring/SettingsWindowWiring.h"

#include "app/UpdateManager.h"
#include "app/ZelvoraAppState.h"
#include "projects/APIKeyCache.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcription/WhisperModelManager.h"
#include "transcription/WhisperModelSelector.h"
#include "wiring/ModelDownloadSheet.h"
#include "wiring/PlatformWiring.h"
#include "wiring/ProjectsWiring.h"

#include <QDialog>

namespace zelvora {

SettingsWindowWiring wireSettingsWindow(const PlatformWiring& platform, const ProjectsWiring& projects, ZelvoraAppState& state)
{
    ProjectDirectoryManager* directories = projects.directories;
    SettingsWiring::Dependencies settingsDeps;
    settingsDeps.userDefaults = platform.settings;
    settingsDeps.userSettings = projects.userSettings;
    settingsDeps.folders = projects.folders;
    // Captures the manager pointer, so the projects wiring's directory manager must outlive the
    // settings screens.
    settingsDeps.clearProjectsDirectoryCache = [directories] { directories->clearProjectsDirectoryCache(); };
    settingsDeps.closeAllConnections = [] { TranscriptDatabase::shared().closeAllConnections(); };
    settingsDeps.alerts = platform.alerts.get();
    settingsDeps.keyring = APIKeysViewModel::keyringOf(&APIKeyCache::shared);
    // True as soon as any model size is downloaded; false when none is, or when the size list is
    // empty.
    settingsDeps.localModelsAvailable = [] {
        for (auto size : WhisperModelSelector::allModelSizes()) {
            if (WhisperModelManager::shared().isModelDownloaded(size))
                return true;
        }
        return false;
    };
    settingsDeps.assemblyAIKey = &APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI);
    settingsDeps.keyMoments = KeyMomentsService::standardDependencies();
    settingsDeps.rawTranscript = [](const QString& id, int track) { return TranscriptDatabase::shared().getRawTranscript(id, track); };
    // The sheet deletes itself when closed and is modal only to `parent`'s window, and `open()`
    // returns at once.
    settingsDeps.manageModels = [](QWidget* parent) {
        QDialog* sheet = ModelDownloadSheet::make(parent);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    };
    settingsDeps.checkForUpdates = [] { UpdateManager::shared().checkForUpdates(); };
    settingsDeps.developmentMode = projects.developmentMode;

    SettingsWindowWiring wired;
    // Heap storage keeps `screens` at one address, so the pointer captured below stays valid after
    // `wired` is moved out by the return. The returned object must live as long as the state may
    // open the window.
    wired.settings = std::make_unique<const SettingsWiring>(settingsDeps);
    wired.screens = std::make_unique<const AppSettingsView::Screens>(wired.settings->screens());
    const AppSettingsView::Screens* screens = wired.screens.get();
    state.setSettingsWindowPresenter([screens](SettingsTab tab) { AppSettingsView::openWindow(*screens, tab); });
    return wired;
}

} // namespace zelvora
