/*
 * Connects the projects root, the settings store, the update manager and the project list to one
 * another, and fills a ProjectsWiring with them. `wireProjects` loads the two API keys into memory
 * and reads the development flag once. It then links the settings store and the directory manager,
 * builds the folder hooks, and hands back a project-list factory whose first call attaches the
 * transcript store. Every hook holds a raw pointer to a shared manager, so each manager has to
 * outlive the hooks that point to it.
 */
#include "wiring/ProjectsWiring.h"

#include "app/UpdateManager.h"
#include "projects/APIKeyCache.h"
#include "projects/DevelopmentModeDetector.h"
#include "projects/KeychainManager.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectManager.h"
#include "projects/ProjectService.h"
#include "projects/UserSettingsManager.h"
#include "transcript_store/TranscriptDatabase.h"
#include "transcript_store/TranscriptStoreAccessAdapter.h"
#include "workflow/TranscriptManager.h"

namespace zelvora {

// Each side gets a raw pointer to the other, captured in lambdas, so both objects must outlive the
// hooks they hold.
void linkProjectsRoot(UserSettingsManager& userSettings, ProjectDirectoryManager& directories)
{
    ProjectDirectoryManager* manager = &directories;
    UserSettingsManager* store = &userSettings;
    // The settings store's hooks, in order: the default root as a file URL, setting a custom
    // folder (its result passed back), and resetting to the default.
    userSettings.setProjectDirectoryHooks({
        [manager] { return QUrl::fromLocalFile(manager->getDefaultProjectsDirectory()); },
        [manager](const QUrl& folder) { return manager->setCustomDirectory(folder); },
        [manager] { manager->resetToDefaultDirectory(); },
    });
    // The directory manager's hooks: read the stored choice as the pair (use custom, custom path),
    // and store only the use flag.
    directories.setUserSettingsHooks({
        [store] {
            const DirectorySettings current = store->directorySettings();
            return ProjectDirectoryManager::UserSettingsHooks::Choice{current.useCustomDirectory, current.customDirectoryPath};
        },
        [store](bool use) { store->setUseCustomDirectory(use); },
    });
}

// Every hook forwards to `directories` at call time, so later changes to the manager show through
// the same hooks.
ProjectsFolderHooks projectsFolderHooks(ProjectDirectoryManager& directories)
{
    ProjectDirectoryManager* manager = &directories;
    ProjectsFolderHooks hooks;
    hooks.getProjectsDirectory = [manager] { return manager->getProjectsDirectory(); };
    hooks.getDefaultProjectsDirectory = [manager] { return manager->getDefaultProjectsDirectory(); };
    hooks.isUsingCustomDirectory = [manager] { return manager->isUsingCustomDirectory(); };
    hooks.getCustomDirectory = [manager] { return manager->getCustomDirectory(); };
    hooks.setCustomDirectory = [manager](const QUrl& folder) { return manager->setCustomDirectory(folder); };
    hooks.resetToDefaultDirectory = [manager] { manager->resetToDefaultDirectory(); };
    hooks.checkContainerPath = [manager] { manager->checkContainerPath(); };
    hooks.verifyCustomDirectory = [manager] { manager->verifyCustomDirectory(); };
    return hooks;
}

ProjectsWiring wireProjects()
{
    // The keys the window shows and sends are read once, off the GUI thread (the keyring may wait
    // behind an unlock prompt): the views read them from memory.
    APIKeyCache::shared(KeychainManager::APIProvider::openRouter).load();
    APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).load();
    // The project services reach the transcript store through this, for the whole run.
    static TranscriptStoreAccessAdapter transcriptStore([]() -> TranscriptDatabase& { return TranscriptDatabase::shared(); });

    ProjectsWiring projects;
    // Read once while wiring; later readers see this copy, not the detector.
    projects.developmentMode = DevelopmentModeDetector::shared().isDevelopmentMode();
    projects.userSettings = &UserSettingsManager::shared();
    projects.directories = &ProjectDirectoryManager::shared();
    linkProjectsRoot(*projects.userSettings, *projects.directories);
    // The update manager is looked up on each call, so nothing here makes it exist early.
    projects.userSettings->setUpdateManagerHooks({
        [](bool enabled) { UpdateManager::shared().setAutomaticallyChecksForUpdates(enabled); },
        [](double seconds) { UpdateManager::shared().setUpdateCheckInterval(seconds); },
    });
    projects.folders = projectsFolderHooks(*projects.directories);

    // Each call sets the transcript store on the service and the manager again, installs the hooks
    // again, and returns the same shared instance.
    projects.projectManager = [] {
        ProjectService::shared().setTranscriptStore(&transcriptStore);
        ProjectManager& manager = ProjectManager::shared();
        manager.setTranscriptStore(&transcriptStore);
        // A rename closes the project's connections first and moves its transcript state after.
        manager.setTranscriptManagerHooks({
            [](const QString& id) { TranscriptManager::shared().resetDatabaseConnections(id); },
            [](const QString& oldId, const QString& newId) { return TranscriptManager::shared().updateProjectID(oldId, newId); },
        });
        return &manager;
    };
    return projects;
}

} // namespace zelvora
