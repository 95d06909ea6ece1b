#pragma once

#include "projects/APISettings.h"
#include "projects/DirectorySettings.h"
#include "projects/InterfaceSettings.h"
#include "projects/SettingsVersion.h"
#include "projects/UpdateFrequency.h"
#include "projects/UpdateSettings.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <mutex>

namespace zelvora {

class SettingsStore;
class SecurityScopedResourceManager;

// The one store of the user's settings. Holds one value of each settings group, publishes each
// (every assignment emits, even an unchanged one) and keeps every field under a settings key of
// its own. Used from the GUI thread.
class UserSettingsManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(zelvora::InterfaceSettings interfaceSettings READ interfaceSettings NOTIFY interfaceSettingsChanged)
    Q_PROPERTY(zelvora::DirectorySettings directorySettings READ directorySettings NOTIFY directorySettingsChanged)
    Q_PROPERTY(zelvora::APISettings apiSettings READ apiSettings NOTIFY apiSettingsChanged)
    Q_PROPERTY(zelvora::UpdateSettings updateSettings READ updateSettings NOTIFY updateSettingsChanged)
    Q_PROPERTY(zelvora::SettingsVersion settingsVersion READ settingsVersion NOTIFY settingsVersionChanged)

public:
    // The update manager, which lives higher up; set at composition time. Without it the update
    // settings are only stored.
    struct UpdateManagerHooks {
        std::function<void(bool)> setAutomaticallyChecksForUpdates;
        std::function<void(double)> setUpdateCheckInterval; // seconds
    };

    // The projects-root manager; set at composition time. Without it the default root is
    // Documents/Zelvora_Projects and the folder calls are skipped.
    struct ProjectDirectoryHooks {
        std::function<QUrl()> getDefaultProjectsDirectory;
        std::function<bool(const QUrl&)> setCustomDirectory;
        std::function<void()> resetToDefaultDirectory;
    };

    // Settings keys, verbatim.
    static const QString settingsVersionMajorKey;
    static const QString settingsVersionMinorKey;
    static const QString textSizeKey;
    static const QString preferDarkModeKey;
    static const QString showTimestampsKey;
    static const QString useCustomProjectDirectoryKey;
    static const QString customProjectDirectoryPathKey;
    static const QString customDirectoryBookmarkKey;
    static const QString defaultAIServiceKey;
    static const QString defaultTranscriptionServiceKey;
    static const QString automaticallyChecksForUpdatesKey;
    static const QString updateCheckIntervalKey;
    static const QString lastUpdateCheckDateKey;

    static UserSettingsManager& shared();

    // Loads every group from the store at once.
    UserSettingsManager(SettingsStore& settings, SecurityScopedResourceManager& resources,
                        QObject* parent = nullptr);

    void setUpdateManagerHooks(UpdateManagerHooks hooks);
    void setProjectDirectoryHooks(ProjectDirectoryHooks hooks);

    // Safe to read from any thread (the projects-root manager reads from its queues).
    InterfaceSettings interfaceSettings() const;
    DirectorySettings directorySettings() const;
    APISettings apiSettings() const;
    UpdateSettings updateSettings() const;
    SettingsVersion settingsVersion() const;

    void setTextSize(InterfaceSettings::TextSize size);
    void setShowTimestamps(bool show);
    // Switching off drops the folder from the group at once and has the projects-root manager
    // return to the default root on the next turn of the event loop.
    void setUseCustomDirectory(bool use);
    // True when the folder was taken (its bookmark could be created).
    bool setCustomDirectory(const QUrl& folder);
    void setAutomaticallyChecksForUpdates(bool enabled);
    void setUpdateCheckInterval(UpdateFrequency frequency);
    void resetToDefaults();

    // The custom folder when it is switched on and set (whether or not it exists), otherwise the
    // default projects root.
    QUrl getEffectiveProjectDirectory() const;

signals:
    void interfaceSettingsChanged(const zelvora::InterfaceSettings& settings);
    void directorySettingsChanged(const zelvora::DirectorySettings& settings);
    void apiSettingsChanged(const zelvora::APISettings& settings);
    void updateSettingsChanged(const zelvora::UpdateSettings& settings);
    void settingsVersionChanged(const zelvora::SettingsVersion& version);

private:
    void migrateFromLegacySettings();
    InterfaceSettings loadInterfaceSettings() const;
    DirectorySettings loadDirectorySettings() const;
    APISettings loadAPISettings() const;
    UpdateSettings loadUpdateSettings() const;
    void syncCustomDirectory();
    void updateSettingsVersion();

    void assignInterfaceSettings(const InterfaceSettings& value);
    void assignDirectorySettings(const DirectorySettings& value);
    void assignAPISettings(const APISettings& value);
    void assignUpdateSettings(const UpdateSettings& value);
    void assignSettingsVersion(const SettingsVersion& value);
    QUrl defaultProjectsDirectory() const;

    SettingsStore& m_settings;
    SecurityScopedResourceManager& m_resources;
    UpdateManagerHooks m_updateHooks;
    ProjectDirectoryHooks m_directoryHooks;

    mutable std::mutex m_stateMutex; // guards the groups below; never held while emitting
    InterfaceSettings m_interfaceSettings;
    DirectorySettings m_directorySettings;
    APISettings m_apiSettings;
    UpdateSettings m_updateSettings = UpdateSettings::defaultSettings();
    SettingsVersion m_settingsVersion;
};

} // namespace zelvora
