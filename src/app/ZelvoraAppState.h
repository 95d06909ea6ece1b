#pragma once

#include "app/AppNavigationState.h"
#include "app/SettingsTab.h"
#include "app/ShellHooks.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace zelvora {

class AlertPresenter;
class NotificationCenter;
class SettingsStore;
class TranscriptionResetTarget;
class UserSettingsManager;

// The application-wide state of the user interface: where the main window stands, the current
// project, the panel flags, and the operations that belong to no single view (projects-folder
// reconciliation at start-up, opening the settings window, the project switch with its targeted
// reset of transcription state). GUI thread only.
class ZelvoraAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isQueuePanelVisible READ isQueuePanelVisible WRITE setQueuePanelVisible NOTIFY isQueuePanelVisibleChanged)
    Q_PROPERTY(bool isFeedbackFormVisible READ isFeedbackFormVisible WRITE setFeedbackFormVisible NOTIFY isFeedbackFormVisibleChanged)
    Q_PROPERTY(bool isModelDownloadViewVisible READ isModelDownloadViewVisible WRITE setModelDownloadViewVisible NOTIFY isModelDownloadViewVisibleChanged)
public:
    using Project = ProjectManager::Project;

    struct Dependencies {
        SettingsStore* settings = nullptr;
        NotificationCenter* notifications = nullptr;
        std::function<UserSettingsManager*()> userSettings; // may give nullptr
        ProjectsFolderHooks projectsFolder;
        std::function<bool()> isDevelopmentMode;
        std::function<void()> closeAllConnections;
        AlertPresenter* alerts = nullptr;
        // Builds and shows a settings window on the tab (the settings screens set it); without it
        // a plain placeholder window opens.
        std::function<void(SettingsTab)> presentSettingsWindow;
    };

    static constexpr const char* activeTranscriptionPrefix = "active_transcription_";
    static constexpr const char* projectChangedNotification = "Zelvora.ProjectChanged";
    static constexpr const char* transcriptionResetCompleteNotification = "Zelvora.TranscriptionResetComplete";

    static ZelvoraAppState& shared();
    // Replaces the dependencies of the shared instance (composition root).
    static void configureShared(Dependencies dependencies);

    explicit ZelvoraAppState(Dependencies dependencies, QObject* parent = nullptr);

    void setDependencies(Dependencies dependencies);
    void setTranscriptionResetTarget(TranscriptionResetTarget* target) { m_resetTarget = target; }
    void setAlertPresenter(AlertPresenter* alerts) { m_deps.alerts = alerts; }
    void setSettingsWindowPresenter(std::function<void(SettingsTab)> present) { m_deps.presentSettingsWindow = std::move(present); }

    AppNavigationState navigationState() const { return m_navigationState; }
    // Every assignment runs the navigation restriction check first and announces the change.
    void setNavigationState(const AppNavigationState& state);
    std::optional<Project> currentProject() const { return m_currentProject; }
    void setCurrentProject(const std::optional<Project>& project);
    std::optional<QString> currentProjectID() const { return m_currentProjectID; }
    bool isQueuePanelVisible() const { return m_isQueuePanelVisible; }
    void setQueuePanelVisible(bool visible);
    bool isFeedbackFormVisible() const { return m_isFeedbackFormVisible; }
    void setFeedbackFormVisible(bool visible);
    bool isModelDownloadViewVisible() const { return m_isModelDownloadViewVisible; }
    void setModelDownloadViewVisible(bool visible);
    bool isSettingsWindowVisible() const { return m_isSettingsWindowVisible; }
    bool hasInitializedProjectDirectoryManager() const { return m_hasInitializedProjectDirectoryManager; }

    void initializeProjectDirectoryManager();
    void navigateToProjectsList();
    void showSettingsForProject();
    void showQueuePanel();
    void showFeedbackForm();
    void showSettings(SettingsTab tab);
    void openSettingsWindow(SettingsTab tab);
    void performGlobalStateReset(bool preserveCurrentProject);
    // The project id is the project's folder name.
    void switchToProject(const std::optional<QString>& projectID);
    void checkNavigationRestriction(const AppNavigationState& state);
    static QStringList activeTranscriptionKeys(const QVariantMap& dictionary);
    QStringList collectActiveTranscriptionKeys();

signals:
    void navigationStateChanged();
    void currentProjectChanged();
    void currentProjectIDChanged();
    void isQueuePanelVisibleChanged();
    void isFeedbackFormVisibleChanged();
    void isModelDownloadViewVisibleChanged();

private:
    bool isDevelopmentMode() const;

    Dependencies m_deps;
    TranscriptionResetTarget* m_resetTarget = nullptr;
    AppNavigationState m_navigationState;
    std::optional<Project> m_currentProject;
    std::optional<QString> m_currentProjectID;
    bool m_isQueuePanelVisible = false;
    bool m_isFeedbackFormVisible = false;
    bool m_isModelDownloadViewVisible = false;
    bool m_isSettingsWindowVisible = false;
    bool m_hasInitializedProjectDirectoryManager = false;
};

} // namespace zelvora
