#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace zelvora {

class AlertPresenter;
class NotificationCenter;
class SettingsStore;
class ZelvoraApp;
class ZelvoraAppState;

// Targets of menu items that live in other layers; set at composition time. An item whose target
// is missing stays in its menu and logs that the feature is not available.
struct MenuCommandTargets {
    // Runs on a worker thread: the keyring may keep it waiting behind an unlock prompt.
    std::function<bool()> deleteAssemblyAIKey;
    std::function<QUrl()> effectiveProjectDirectory;
    std::function<bool()> hasProjects;
    std::function<void()> deleteAllProjects;
    std::function<void()> checkForUpdates;
    QUrl helpUrl;
    // Development aids.
    std::function<void(bool persistent)> addTestJob;
    std::function<void(bool enabled)> setUseSimplifiedQuoteMatching;
    // Runs on a worker thread (it reads, matches and saves); how many moments moved, or nothing
    // when the refresh failed.
    std::function<std::optional<int>(const QString& projectId, int track)> refreshQuoteMatching;
    // The audio track the video workspace shows for the project (by folder name); the workspace
    // fills it. Unset, or none known: track 0.
    std::function<std::optional<int>(const QString& projectId)> currentAudioTrack;
    // Opens another main window (development mode keeps that command).
    std::function<void()> openNewWindow;
    // Open the API-keys sheet and the developer tools over the window whose menu was used.
    std::function<void(QWidget* parent)> openAPIKeys;
    std::function<void(QWidget* parent)> openDiagnostics;
    std::function<void(QWidget* parent)> openIntegrationTester;
};

// The application's command set: "File" (development mode), "Settings", "Debug" (development
// mode), "Database Tools" (development mode) and "Help", with Ctrl in place of Command. Every
// window it is installed on gets the whole set, the settings window and the API-keys sheet
// included.
class MenuCommands : public QObject {
    Q_OBJECT
public:
    static constexpr const char* simplifiedQuoteMatchingKey = "key_moments_use_simplified_quote_matching";

    MenuCommands(ZelvoraApp& app, ZelvoraAppState& state, SettingsStore& settings, AlertPresenter& alerts,
                 NotificationCenter& notifications, MenuCommandTargets targets, bool developmentMode,
                 QObject* parent = nullptr);

    void install(QMenuBar* bar);

    // The actions, by title (for tests and tools).
    QAction* action(const QString& title) const;

    // Returns at once; the outcome is shown when the keyring answers.
    void clearAssemblyAIKey();
    bool isClearingKey() const { return m_clearingKey; }
    void openProjectsFolder();
    void deleteAllProjects();
    void openTranscriptionTestView();
    void testTranscriptionSystem();
    void testWithCurrentProject();
    void setSimplifiedQuoteMatching(bool enabled);
    // Returns at once; the outcome is shown when the refresh has ended.
    void refreshQuoteMatchingForCurrentProject();
    bool isRefreshingQuoteMatching() const { return m_refreshingQuotes; }
    void toggleQueuePanel();
    void refreshToolbar();
    void testToolbarBadge();
    void addTestJob(bool persistent);
    void openHelp();
    void checkForUpdates();
    void getSupport();

private:
    QAction* add(QMenu* menu, const QString& title, std::function<void()> handler);
    // Runs a target that opens something over `window`, or says it is not available.
    void openOver(const std::function<void(QWidget*)>& target, QWidget* window, const QString& feature);
    void showNoProjectLoaded();
    void keyCleared(bool cleared);
    void quoteMatchingRefreshed(std::optional<int> updated);

    ZelvoraApp& m_app;
    ZelvoraAppState& m_state;
    SettingsStore& m_settings;
    AlertPresenter& m_alerts;
    NotificationCenter& m_notifications;
    MenuCommandTargets m_targets;
    bool m_developmentMode;
    bool m_clearingKey = false;
    bool m_refreshingQuotes = false;
    QList<QAction*> m_actions;
};

} // namespace zelvora
