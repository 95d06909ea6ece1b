#pragma once

#include "app/AppNavigationState.h"
#include "platform/NotificationCenter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QDialog;
class QLabel;
class QVBoxLayout;

namespace zelvora {

class AlertPresenter;
class MainToolbar;
class SettingsStore;
class ZelvoraAppState;

// The main window's content: the toolbar over the routed page, chosen from the application
// state's navigation state: the projects page, a project's workspace, or (development mode) the
// transcription test console. Each route's widget is built when the route is entered and
// destroyed when it is left, with every observer and timer it holds. It also opens the feedback
// form and the model-download sheet while their flags are set, and tells the user once when the
// projects folder was moved back to the standard place.
class ContentView : public QWidget {
    Q_OBJECT
public:
    using Project = ProjectManager::Project;
    using OpenProject = std::function<void(const Project& project)>;

    struct Dependencies {
        ZelvoraAppState* appState = nullptr;
        NotificationCenter* notifications = nullptr;
        SettingsStore* settings = nullptr;
        AlertPresenter* alerts = nullptr;
        std::function<bool()> isDevelopmentMode;
        // Builds the projects page; it opens a project through the given action.
        std::function<QWidget*(OpenProject onProjectSelected, QWidget* parent)> makeProjectsPage;
        // Builds a project's workspace for the record that was opened: it may know where the
        // video is now before the project list does (a relink, a moved video found again).
        std::function<QWidget*(const Project& project, QWidget* parent)> makeWorkspace;
        // Builds the transcription test console (development mode); may be empty.
        std::function<QWidget*(const std::optional<Project>& project, QWidget* parent)> makeTranscriptionTest;
        // Builds the feedback form and the model-download sheet; either may be empty.
        std::function<QDialog*(QWidget* parent)> makeFeedbackForm;
        std::function<QDialog*(QWidget* parent)> makeModelDownloadSheet;
        // Builds the toolbar; empty: no toolbar.
        std::function<MainToolbar*(QWidget* parent)> makeToolbar;
        int debugReturnMilliseconds = 2000;
    };

    static constexpr const char* navigationChangedNotification = "Zelvora.NavigationChanged";
    static constexpr const char* containerPathDetectedNotification = "ContainerPathDetected";
    static constexpr const char* directoryChangeAlertShownKey = "Zelvora.directoryChangeAlertShown";

    explicit ContentView(Dependencies dependencies, QWidget* parent = nullptr);
    ~ContentView() override;

    // Opens a project chosen on the projects page.
    void handleProjectSelected(const Project& project);
    // The widget of the current route.
    QWidget* currentPage() const { return m_page; }
    MainToolbar* toolbar() const { return m_toolbar; }
    QDialog* feedbackForm() const { return m_feedback; }
    std::optional<AppNavigationState> previousState() const { return m_previousState; }

private:
    void handleNavigationChange();
    void route();
    QWidget* buildPage(const AppNavigationState& state);
    QWidget* debugUnavailableScreen();
    // Whether the directory-location alert is still to be shown; marks it shown.
    bool claimDirectoryChangeAlert();
    void showDirectoryChangeAlert();
    void syncFeedbackForm();
    void syncModelDownloadSheet();
    QString previousDescription() const;

    Dependencies m_deps;
    QVBoxLayout* m_layout = nullptr;
    MainToolbar* m_toolbar = nullptr;
    QPointer<QWidget> m_page;
    std::optional<AppNavigationState> m_routed;
    std::optional<AppNavigationState> m_previousState;
    QPointer<QDialog> m_feedback;
    QPointer<QDialog> m_modelDownload;
    NotificationObservation m_containerObservation;
};

} // namespace zelvora
