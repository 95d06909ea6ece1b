#pragma once

#include "app/ShellHooks.h"

#include <QObject>
#include <QString>

#include <functional>

namespace zelvora {

class CrashReportingService;
class SettingsStore;
class UpdateManager;
class UserSettingsManager;
class ZelvoraAppState;

// The application: its start-up sequence (projects-folder sync, launch handling, application
// state, transcript store, crash reporting, updates), the flags that present the window's
// sheets, the start-up checks run whenever a main window is shown, and the database tools.
class ZelvoraApp : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showAPIKeyInput READ showAPIKeyInput WRITE setShowAPIKeyInput NOTIFY showAPIKeyInputChanged)
    Q_PROPERTY(bool showWelcomePopup READ showWelcomePopup WRITE setShowWelcomePopup NOTIFY showWelcomePopupChanged)
    Q_PROPERTY(bool showCrashReportingConsent READ showCrashReportingConsent WRITE setShowCrashReportingConsent NOTIFY showCrashReportingConsentChanged)
    Q_PROPERTY(QString settingsResetNotice READ settingsResetNotice WRITE setSettingsResetNotice NOTIFY settingsResetNoticeChanged)
public:
    static constexpr const char* firstLaunchKey = "com.zelvora.firstLaunchCompleted";
    static constexpr const char* appVersionKey = "com.zelvora.appVersion";
    static constexpr const char* anonymousUserIDKey = "com.zelvora.anonymousUserID";
    static constexpr const char* directoryChangeAlertShownKey = "Zelvora.directoryChangeAlertShown";

    // Notifications the shell declares for the rest of the application (no sender object).
    // "projectName": the project opened, renamed or relinked (projects page, debug menu).
    static constexpr const char* setProjectNotification = "zelvoraSetProject";
    // The projects page closed its project.
    static constexpr const char* clearProjectNotification = "zelvoraClearProject";
    // "count": the number of jobs for the toolbar badge (job queue, debug menu).
    static constexpr const char* updateQueueCountNotification = "zelvoraUpdateQueueCount";
    // The job queue cancelled a job.
    static constexpr const char* jobCancelledNotification = "zelvoraJobCancelled";

    // The services the application works with. Getters create a shared service on first use, so
    // the start-up order decides when each comes into being.
    struct Environment {
        SettingsStore* settings = nullptr;
        QString currentVersion; // empty reads as "1.0"
        bool isPackagingBuild = false; // logged at launch; it changes nothing
        std::function<UserSettingsManager*()> userSettings;
        std::function<ZelvoraAppState*()> appState;
        std::function<CrashReportingService*()> crashReporting;
        std::function<UpdateManager*()> updateManager;
        ProjectsFolderHooks projectsFolder;
        ProjectListHooks projects;
        TranscriptStoreHooks transcriptStore;
        // Clock of the diagnostics' test identifier (seconds since 1970).
        std::function<qint64()> currentSecsSinceEpoch;
    };

    explicit ZelvoraApp(Environment environment, QObject* parent = nullptr);

    const Environment& environment() const { return m_env; }
    bool isPackagingBuild() const { return m_env.isPackagingBuild; }
    QString currentVersion() const;

    // The whole start-up sequence, before any window exists.
    void initialize();
    void handleLaunch();
    void performVersionMigration(const QString& previousVersion, const QString& currentVersion);
    void setupCrashReporting();
    void configureUpdateManager();

    // Run whenever a main window's content is shown.
    void performStartupChecks();
    void debugPrintDirectorySettings();
    void validateProjectDirectoryConsistency();
    void validateDatabaseConnections();

    // Database tools (development mode).
    void runDatabaseDiagnostics();
    void resetAllDatabaseConnections();

    bool showAPIKeyInput() const { return m_showAPIKeyInput; }
    void setShowAPIKeyInput(bool show);
    bool showWelcomePopup() const { return m_showWelcomePopup; }
    void setShowWelcomePopup(bool show);
    bool showCrashReportingConsent() const { return m_showCrashReportingConsent; }
    void setShowCrashReportingConsent(bool show);
    // Run when the consent sheet closes, however it was closed.
    void consentSheetClosed();
    // What the user is told when the settings file could not be read and the settings were reset
    // (where the old file went); empty when there is nothing to tell. The window shows it once
    // and clears it.
    QString settingsResetNotice() const { return m_settingsResetNotice; }
    void setSettingsResetNotice(const QString& notice);
    static const QString settingsResetTitle;

signals:
    void showAPIKeyInputChanged(bool show);
    void showWelcomePopupChanged(bool show);
    void showCrashReportingConsentChanged(bool show);
    void settingsResetNoticeChanged(const QString& notice);

private:
    void syncProjectsFolder();
    void handleSettingsReset(const QString& currentVersion);

    Environment m_env;
    bool m_showAPIKeyInput = false;
    bool m_showWelcomePopup = false;
    bool m_showCrashReportingConsent = false;
    QString m_settingsResetNotice;
};

} // namespace zelvora
