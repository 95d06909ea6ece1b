/*
 * Keeps the settings window's copy of the projects-folder switch and folder in step with the user
 * settings manager, and writes changes through to the user defaults. Each setter stores the value,
 * emits its signal and then runs its did-change handler. Each handler has its own flag, so a
 * change that the handler makes itself does not run it a second time. Turning the switch off
 * empties the folder and stores the switch as off. A new non-empty folder while the switch is on
 * stores its path, the switch and a read-only bookmark. Both paths then clear the directory
 * manager's root cache, so the next lookup works the root out again.
 */
#include "projects/ProjectDirectorySettings.h"

#include "platform/Log.h"
#include "platform/SecurityBookmark.h"
#include "platform/SettingsStore.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/SecurityScopedResourceManager.h"
#include "projects/UserSettingsManager.h"

#include <QDir>

namespace zelvora {

namespace {

// Maps a missing or empty path to an empty URL, which the model treats as no folder.
QUrl folderUrl(const std::optional<QString>& path)
{
    return path && !path->isEmpty() ? QUrl::fromLocalFile(*path) : QUrl();
}

} // namespace

ProjectDirectorySettings::ProjectDirectorySettings(QObject* parent)
    : ProjectDirectorySettings(UserSettingsManager::shared(), ProjectDirectoryManager::shared(),
                               SecurityScopedResourceManager::shared(), SettingsStore::shared(), parent)
{
}

ProjectDirectorySettings::ProjectDirectorySettings(UserSettingsManager& settings, ProjectDirectoryManager& directories,
                                                   SecurityScopedResourceManager& resources,
                                                   SettingsStore& userDefaults, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_directories(directories)
    , m_resources(resources)
    , m_userDefaults(userDefaults)
{
    // Fixed for the model's lifetime: the property is CONSTANT.
    m_defaultProjectDirectory = QUrl::fromLocalFile(m_directories.getDefaultProjectsDirectory());

    const DirectorySettings current = m_settings.directorySettings();
    m_useCustomDirectory = current.useCustomDirectory;
    m_customProjectDirectory = folderUrl(current.customDirectoryPath);
    // Passing an empty old value makes a stored folder count as new. When the switch is on, the
    // path, switch and bookmark are written again at start-up; an empty folder returns early.
    customProjectDirectoryDidChange(QUrl());

    logLine(QStringLiteral("ProjectDirectorySettings initializing - Custom directory enabled: ")
            + (m_useCustomDirectory ? QStringLiteral("true") : QStringLiteral("false")));

    // Later changes in the store reach the model only through this connection.
    connect(&m_settings, &UserSettingsManager::directorySettingsChanged, this,
            &ProjectDirectorySettings::applyDirectorySettings);

    // Runs after the fields are loaded, because it reads the switch and the folder.
    ensureDirectoryAccess();
    logLine(QStringLiteral("ProjectDirectorySettings initialized - Using custom directory: ")
            + (m_useCustomDirectory ? QStringLiteral("true") : QStringLiteral("false")));
}

ProjectDirectorySettings::~ProjectDirectorySettings()
{
    // Stops access to the current folder when it is being accessed. Otherwise it stops the folder
    // this model started, which may differ when the folder changed since.
    if (!m_customProjectDirectory.isEmpty() && m_resources.isAccessing(m_customProjectDirectory))
        m_resources.stopAccessingCustomDirectory(m_customProjectDirectory);
    else if (m_accessStarted)
        m_resources.stopAccessingCustomDirectory(*m_accessStarted); // balance our own start
}

void ProjectDirectorySettings::setUseCustomDirectory(bool use)
{
    m_useCustomDirectory = use;
    // The signal is emitted before the handler runs, so listeners see the new switch while the
    // folder may still be the old one.
    emit useCustomDirectoryChanged(use);
    useCustomDirectoryDidChange();
}

void ProjectDirectorySettings::setCustomProjectDirectory(const QUrl& folder)
{
    const QUrl old = m_customProjectDirectory;
    m_customProjectDirectory = folder;
    emit customProjectDirectoryChanged(folder);
    customProjectDirectoryDidChange(old);
}

// The switch is applied first. Switching off empties the folder, and the comparison below then
// runs against that empty value.
void ProjectDirectorySettings::applyDirectorySettings(const DirectorySettings& settings)
{
    if (settings.useCustomDirectory != m_useCustomDirectory)
        setUseCustomDirectory(settings.useCustomDirectory);
    const QUrl folder = folderUrl(settings.customDirectoryPath);
    const bool currentNone = m_customProjectDirectory.isEmpty();
    const bool newNone = folder.isEmpty();
    // Folders are compared by local path and an empty URL counts as none. Example: currently empty
    // and the store has "/Volumes/Work/P" gives differ = true. Two empty values give false.
    const bool differ = currentNone != newNone
                        || (!currentNone && m_customProjectDirectory.toLocalFile() != folder.toLocalFile());
    if (differ)
        setCustomProjectDirectory(folder);
}

void ProjectDirectorySettings::useCustomDirectoryDidChange()
{
    // Re-entry guard. The folder change at the next step runs customProjectDirectoryDidChange,
    // which returns early because the URL is empty.
    if (m_isUpdatingUseCustomDirectory)
        return;
    m_isUpdatingUseCustomDirectory = true;
    if (!m_useCustomDirectory) {
        setCustomProjectDirectory(QUrl());
        m_userDefaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, false);
        m_directories.clearProjectsDirectoryCache();
    }
    m_isUpdatingUseCustomDirectory = false;
}

void ProjectDirectorySettings::customProjectDirectoryDidChange(const QUrl& oldValue)
{
    if (m_isUpdatingCustomDirectory)
        return;
    m_isUpdatingCustomDirectory = true;
    // Clears the guard on every return path below, including the early returns.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_isUpdatingCustomDirectory};

    if (m_customProjectDirectory.isEmpty() || m_customProjectDirectory == oldValue)
        return;
    const QString path = m_customProjectDirectory.toLocalFile();
    logLine(QStringLiteral("DEBUG: 📁 [SETTINGS] Custom directory changed to: ") + path);
    // When the switch is off, the change is only logged and nothing is written.
    if (!m_useCustomDirectory)
        return;
    if (!oldValue.isEmpty() && oldValue.toLocalFile() == path)
        return;

    m_userDefaults.setValue(ProjectDirectoryManager::customDirectoryKey, path);
    m_userDefaults.setValue(ProjectDirectoryManager::useCustomDirectoryKey, true);
    QString error;
    // A failed bookmark leaves any earlier bookmark value in place. The path and switch above are
    // written anyway.
    if (const auto bookmark = SecurityBookmark::create(path, SecurityBookmark::Scope::ReadOnly, &error))
        m_userDefaults.setValue(ProjectDirectoryManager::customDirectoryBookmarkKey, *bookmark);
    else
        logLine(QStringLiteral("DEBUG: ⚠️ [SETTINGS] Failed to create security bookmark: ") + error);
    m_directories.clearProjectsDirectoryCache();
}

void ProjectDirectorySettings::ensureDirectoryAccess()
{
    if (!m_useCustomDirectory || m_customProjectDirectory.isEmpty())
        return;
    // Avoids starting access twice for the same folder.
    if (m_resources.isAccessing(m_customProjectDirectory))
        return;
    // Only remembered when access really started, so the destructor balances exactly one start.
    if (const auto started = m_resources.startAccessingCustomDirectory())
        m_accessStarted = started;
}

} // namespace zelvora
