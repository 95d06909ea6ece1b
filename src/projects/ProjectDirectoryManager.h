#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class Clock;
class NotificationCenter;
class SettingsStore;

// Decides where the projects live: the projects root (by default "Zelvora_Projects" in the user's
// Documents folder, or a folder the user chose) and each project's folder directly inside it.
// Never reports an error to its caller: failures are logged and answered with a fallback, usually
// the default root. Lookups never create folders. Safe to call from any thread.
class ProjectDirectoryManager {
public:
    // The settings store's copy of the folder choice. It lives beside this class and is wired at
    // composition time; without it only the user-defaults keys are consulted.
    struct UserSettingsHooks {
        struct Choice {
            bool useCustomDirectory = false;
            std::optional<QString> customDirectoryPath;
        };
        std::function<Choice()> directorySettings;
        // Switches the store's custom folder off; always called on the GUI thread.
        std::function<void(bool)> setUseCustomDirectory;
    };
    // Makes read-only bookmark data for a folder; none (and a message) on failure.
    using BookmarkMaker = std::function<std::optional<QByteArray>(const QString& folder, QString* error)>;

    static const QString defaultDirectoryName;          // "Zelvora_Projects"
    static const QString customDirectoryKey;            // "Zelvora.custom_projects_directory"
    static const QString useCustomDirectoryKey;         // "Zelvora.useCustomProjectDirectory"
    static const QString customProjectDirectoryPathKey; // "Zelvora.customProjectDirectoryPath"
    static const QString customDirectoryBookmarkKey;    // "Zelvora.customDirectoryBookmark"
    static const QString directoryChangeAlertShownKey;  // "Zelvora.directoryChangeAlertShown"
    static const QString projectDirectoryChangedNotification; // "ProjectDirectoryChanged"
    static const QString refreshProjectsListNotification;     // "RefreshProjectsList"
    static const QString containerPathDetectedNotification;   // "ContainerPathDetected"
    static constexpr double cacheValidityInterval = 300.0;

    // The process-wide instance: Documents from QStandardPaths, the user's settings store.
    static ProjectDirectoryManager& shared();

    // `documentsFolder` holds the default root; `homeFolder` is the user's home (folders under it
    // are checked cheaply for writability). Creating the manager creates a missing projects root.
    ProjectDirectoryManager(QString documentsFolder, QString homeFolder, SettingsStore& userDefaults,
                            NotificationCenter& notifications, std::shared_ptr<Clock> clock);
    ~ProjectDirectoryManager();

    void setUserSettingsHooks(UserSettingsHooks hooks);
    void setBookmarkMaker(BookmarkMaker maker);
    // The trace of project-folder lookups in the log; on by default.
    void setTracingPaths(bool on) { m_isTracingPaths = on; }

    // The projects root now in force (cached for 300 s). Does not create it.
    QString getProjectsDirectory();
    // Documents/Zelvora_Projects, whether or not it exists.
    QString getDefaultProjectsDirectory() const;
    // The folder of one project: the root followed by the project's name as one component. Not
    // created. An unsafe name (see ProjectNames) gives an empty string and a log line.
    // `caller` names the calling code in the trace.
    QString getProjectDirectory(const QString& name, const char* caller = nullptr);

    bool isUsingCustomDirectory();
    // The custom folder when one is configured and exists.
    std::optional<QString> getCustomDirectory();
    // Makes the folder the projects root (creating it when needed). False for a URL that is not an
    // absolute local path, a folder that cannot be created or one that is not writable.
    bool setCustomDirectory(const QUrl& folder);
    void resetToDefaultDirectory();
    // Start-up checks.
    void checkContainerPath();
    void verifyCustomDirectory();

    void recreateProjectsDirectoryIfDeleted();
    void ensureProjectsDirectoryExists();
    bool isDirectoryWritable(const QString& folder);
    static bool isContainerPath(const QString& path);

    // The root cache; the settings model clears it when the folder setting changes.
    void clearProjectsDirectoryCache();
    std::optional<QString> cachedProjectsDirectory() const;

private:
    void storeRootCache(const QString& root);
    void recordWritable(const QString& path, bool answer);
    void dispatchUseCustomDirectoryOff();

    const QString m_documentsFolder;
    const QString m_homeFolder;
    SettingsStore& m_userDefaults;
    NotificationCenter& m_notifications;
    std::shared_ptr<Clock> m_clock;
    std::atomic<bool> m_isTracingPaths{true};

    mutable std::mutex m_mutex; // guards everything below
    UserSettingsHooks m_settingsHooks;
    BookmarkMaker m_bookmarkMaker;
    QHash<QString, bool> m_writableDirectoryCache;
    QHash<QString, double> m_lastDirectoryCheckTime; // monotonic seconds
    std::optional<QString> m_cachedProjectsDirectory;
    std::optional<double> m_lastProjectsDirectoryCheckTime;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::atomic<bool> m_isSetting{false};
    std::atomic<bool> m_isResetting{false};
};

} // namespace zelvora
