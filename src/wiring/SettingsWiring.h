#pragma once

#include "app/ShellHooks.h"
#include "key_moments/KeyMomentsService.h"
#include "projects/APIKeyCache.h"
#include "settings_ui/APIKeysViewModel.h"
#include "settings_ui/AppSettingsView.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zelvora {

class AlertPresenter;
class SettingsStore;
class UserSettingsManager;

// The settings window's screens, the API-keys sheet and the developer tools they lead to, on the
// services given here. The main window's menus, its projects page and the settings screens open
// all of them through one instance.
class SettingsWiring {
public:
    struct Dependencies {
        SettingsStore* userDefaults = nullptr;
        UserSettingsManager* userSettings = nullptr;
        ProjectsFolderHooks folders;
        std::function<void()> clearProjectsDirectoryCache;
        std::function<void()> closeAllConnections;
        AlertPresenter* alerts = nullptr;
        // The keys the API-keys sheet shows, stores and deletes.
        APIKeysViewModel::Keyring keyring;
        // The transcription screen's notices.
        std::function<bool()> localModelsAvailable;
        // The AssemblyAI key as the window knows it (read from memory, followed as it changes).
        APIKeyCache* assemblyAIKey = nullptr;
        // The key-moments engine behind the transcription screen's options and the developer's
        // key-moments test screen.
        KeyMomentsService::Dependencies keyMoments;
        // The stored transcript of a project's track, for test runs on a project.
        std::function<std::optional<QString>(const QString& projectId, int track)> rawTranscript;
        std::function<void(QWidget* parent)> manageModels;
        std::function<void()> checkForUpdates;
        bool developmentMode = false;
    };

    explicit SettingsWiring(Dependencies dependencies);

    // The API-keys sheet, window-modal over `parent`.
    void openAPIKeys(QWidget* parent) const;
    void openDiagnostics(QWidget* parent) const;
    void openIntegrationTester(QWidget* parent) const;
    // The developer category's key-moments test screen. Its runs use the synthetic test
    // transcripts and track 1, never the open project's transcript.
    QWidget* makeKeyMomentsTestScreen(QWidget* parent) const;
    // The settings window's screens.
    AppSettingsView::Screens screens() const;

private:
    Dependencies m_deps;
};

} // namespace zelvora
