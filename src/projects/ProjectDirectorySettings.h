#pragma once

#include "projects/DirectorySettings.h"

#include <QObject>
#include <QUrl>

#include <optional>

namespace zelvora {

class ProjectDirectoryManager;
class SecurityScopedResourceManager;
class SettingsStore;
class UserSettingsManager;

// View model of the projects-folder choice for the settings window: whether a custom projects
// folder is in use, and which. It follows the settings store, writes the folder's path, switch and a
// read-only bookmark to the user defaults when the folder changes while switched on, and clears the
// projects-root cache so the next lookup works the root out afresh. GUI thread only.
class ProjectDirectorySettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useCustomDirectory READ useCustomDirectory WRITE setUseCustomDirectory NOTIFY useCustomDirectoryChanged)
    Q_PROPERTY(QUrl customProjectDirectory READ customProjectDirectory WRITE setCustomProjectDirectory NOTIFY
                   customProjectDirectoryChanged)
    Q_PROPERTY(QUrl defaultProjectDirectory READ defaultProjectDirectory CONSTANT)

public:
    // The shared services of a running application.
    explicit ProjectDirectorySettings(QObject* parent = nullptr);
    ProjectDirectorySettings(UserSettingsManager& settings, ProjectDirectoryManager& directories,
                             SecurityScopedResourceManager& resources, SettingsStore& userDefaults,
                             QObject* parent = nullptr);
    ~ProjectDirectorySettings() override;

    bool useCustomDirectory() const { return m_useCustomDirectory; }
    void setUseCustomDirectory(bool use);
    // An empty URL means no folder.
    QUrl customProjectDirectory() const { return m_customProjectDirectory; }
    void setCustomProjectDirectory(const QUrl& folder);
    QUrl defaultProjectDirectory() const { return m_defaultProjectDirectory; }

    // Starts access to the custom folder when it is switched on and set.
    void ensureDirectoryAccess();

signals:
    void useCustomDirectoryChanged(bool use);
    void customProjectDirectoryChanged(const QUrl& folder);

private:
    void applyDirectorySettings(const DirectorySettings& settings);
    void useCustomDirectoryDidChange();
    void customProjectDirectoryDidChange(const QUrl& oldValue);

    UserSettingsManager& m_settings;
    ProjectDirectoryManager& m_directories;
    SecurityScopedResourceManager& m_resources;
    SettingsStore& m_userDefaults;

    bool m_isUpdatingUseCustomDirectory = false;
    bool m_useCustomDirectory = false;
    bool m_isUpdatingCustomDirectory = false;
    QUrl m_customProjectDirectory;
    QUrl m_defaultProjectDirectory;
    std::optional<QUrl> m_accessStarted; // the folder whose access this model started
};

} // namespace zelvora
