/*
 * Connects the user settings page to UserSettingsManager and to a set of folder and database
 * hooks. Interface settings are read from the manager on every call and written only when they
 * differ, and the manager's change signal is passed on. The folder state is a local copy, a toggle
 * and a path, changed only through applyDirectory. applyDirectory emits directoryChanged and
 * cancels a pending picker request when the toggle goes off. A single-shot timer asks the view for
 * a picker when the toggle is on without a path. The troubleshooting and reset actions call hooks
 * and report back through infoAlert.
 */
#include "settings_ui/UserSettingsViewModel.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/UpdateFrequency.h"
#include "projects/UserSettingsManager.h"

#include <QFileInfo>

namespace zelvora {

QStringList UserSettingsViewModel::directorySettingsKeys()
{
    // These are the raw store keys that resetDirectorySettings removes, under both name prefixes.
    return {QStringLiteral("Zelvora.useCustomProjectDirectory"), QStringLiteral("Zelvora.customProjectDirectoryPath"),
            QStringLiteral("Zelvora.custom_projects_directory"),  QStringLiteral("Zelvora.customDirectoryBookmark"),
            QStringLiteral("Zelvora.forceProjectDirectory"),     QStringLiteral("Zelvora.useForceProjectDirectory"),
            QStringLiteral("Mavrelo.useCustomProjectDirectory"), QStringLiteral("Mavrelo.customProjectDirectoryPath"),
            QStringLiteral("Mavrelo.custom_projects_directory"),  QStringLiteral("Mavrelo.customDirectoryBookmark")};
}

UserSettingsViewModel::UserSettingsViewModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The timer is single shot, so one request yields one timeout. Starting it again while it runs
    // only postpones that timeout.
    m_pickerTimer.setSingleShot(true);
    m_pickerTimer.setInterval(pickerDelayMilliseconds);
    // The timeout is connected straight to the signal, so the view learns of the request without a
    // slot in between.
    connect(&m_pickerTimer, &QTimer::timeout, this, &UserSettingsViewModel::directoryPickerRequested);
    if (m_deps.settings) {
        connect(m_deps.settings, &UserSettingsManager::interfaceSettingsChanged, this,
                &UserSettingsViewModel::interfaceSettingsChanged);
    }
}

InterfaceSettings UserSettingsViewModel::interfaceSettings() const
{
    // Without a manager, a default-constructed InterfaceSettings is returned.
    return m_deps.settings ? m_deps.settings->interfaceSettings() : InterfaceSettings{};
}

void UserSettingsViewModel::setShowTimestamps(bool show)
{
    // The setter compares with the stored value first, so an equal value does not write to the
    // manager.
    if (m_deps.settings && interfaceSettings().showTimestamps != show)
        m_deps.settings->setShowTimestamps(show);
}

void UserSettingsViewModel::setTextSize(InterfaceSettings::TextSize size)
{
    // As with timestamps, the store is written only when the size differs.
    if (m_deps.settings && interfaceSettings().textSize != size)
        m_deps.settings->setTextSize(size);
}

QString UserSettingsViewModel::textSizeLabel(InterfaceSettings::TextSize size)
{
    QString raw = InterfaceSettings::rawValue(size);
    // The emptiness check guards the index: an empty raw value is returned as it is.
    if (!raw.isEmpty())
        raw[0] = raw[0].toUpper();
    return raw;
}

int UserSettingsViewModel::textSizePoints(InterfaceSettings::TextSize size)
{
    switch (size) {
    case InterfaceSettings::TextSize::small: return 12;
    case InterfaceSettings::TextSize::medium: return 14;
    case InterfaceSettings::TextSize::large: return 16;
    }
    // A value outside the three cases falls back to 14 points, the same as medium.
    return 14;
}

QString UserSettingsViewModel::shownPath() const
{
    // An empty path is shown as placeholder text rather than as a blank label.
    return m_customDirectoryPath.isEmpty() ? QStringLiteral("No directory selected") : m_customDirectoryPath;
}

void UserSettingsViewModel::applyDirectory(bool use, const QString& path)
{
    m_useCustomDirectory = use;
    m_customDirectoryPath = path;
    // Switching off cancels a pending picker request, so a picker never opens after the custom
    // folder was turned off.
    if (!use)
        m_pickerTimer.stop();
    emit directoryChanged();
}

void UserSettingsViewModel::appear()
{
    logLine(QStringLiteral("UserSettingsView appeared - Loading settings"));
    if (!m_deps.settings)
        return;
    const DirectorySettings directory = m_deps.settings->directorySettings();
    // The current path is the starting point, so when the store has no custom path, the path the
    // model already had is kept.
    QString path = m_customDirectoryPath;
    if (directory.customDirectoryPath)
        path = QUrl::fromLocalFile(*directory.customDirectoryPath).toLocalFile();
    // Showing the screen writes nothing; it only asks for a folder the store says is missing.
    applyDirectory(directory.useCustomDirectory, path);
    // On with no path: after pickerDelayMilliseconds, the timer asks the view for a picker.
    if (m_useCustomDirectory && m_customDirectoryPath.isEmpty())
        m_pickerTimer.start();
}

void UserSettingsViewModel::setUseCustomDirectory(bool use)
{
    if (use == m_useCustomDirectory)
        return;
    // Switching off writes to the store at once and clears the local path.
    if (!use) {
        if (m_deps.settings)
            m_deps.settings->setUseCustomDirectory(false);
        applyDirectory(false, QString());
        return;
    }
    // Switching on writes nothing to the store; the store learns of the folder only in
    // directoryChosen. A switch-off clears the path, so a switch-on that follows it finds the path
    // empty and starts the picker timer.
    applyDirectory(true, m_customDirectoryPath);
    if (m_customDirectoryPath.isEmpty())
        m_pickerTimer.start();
}

bool UserSettingsViewModel::directoryChosen(const QString& path)
{
    // The path is made absolute before it is stored. For example, a relative "Projects" becomes
    // the current working directory followed by "/Projects".
    const QString folder = QFileInfo(path).absoluteFilePath();
    const bool taken = m_deps.settings && m_deps.settings->setCustomDirectory(QUrl::fromLocalFile(folder));
    // On failure, or with no manager, the copy is reset to what the store still holds, so the
    // toggle and label match the store. The alert names the rejected folder.
    if (!taken) {
        const DirectorySettings stored = m_deps.settings ? m_deps.settings->directorySettings() : DirectorySettings{};
        applyDirectory(stored.useCustomDirectory, stored.customDirectoryPath.value_or(QString()));
        emit infoAlert(QStringLiteral("Projects Folder Not Changed"),
                       QStringLiteral("Zelvora could not use \"%1\" as the projects folder. Check that the folder "
                                      "exists and that you may write to it, then choose it again.")
                           .arg(folder));
        return false;
    }
    // The cached project folder lookup is cleared before the new folder is shown, so later lookups
    // see the new folder.
    callHook(m_deps.clearProjectsDirectoryCache);
    applyDirectory(true, folder);
    return true;
}

QUrl UserSettingsViewModel::effectiveProjectDirectory() const
{
    return m_deps.settings ? m_deps.settings->getEffectiveProjectDirectory() : QUrl();
}

QString UserSettingsViewModel::checkDirectoryConsistency()
{
    // A missing hook reads as an empty path, false, or no custom directory, so the report can
    // still be built.
    const ProjectsFolderHooks& folders = m_deps.folders;
    const QString defaultPath = folders.getDefaultProjectsDirectory ? folders.getDefaultProjectsDirectory() : QString();
    const QString currentPath = folders.getProjectsDirectory ? folders.getProjectsDirectory() : QString();
    const bool usingCustom = folders.isUsingCustomDirectory && folders.isUsingCustomDirectory();
    const std::optional<QString> custom = folders.getCustomDirectory ? folders.getCustomDirectory() : std::nullopt;

    QString report = QStringLiteral("Directory Settings:\n\n");
    report += QStringLiteral("Using custom directory: %1\n").arg(usingCustom ? QStringLiteral("true") : QStringLiteral("false"));
    report += QStringLiteral("Default directory: %1\n").arg(defaultPath);
    report += QStringLiteral("Current directory: %1\n").arg(currentPath);
    report += custom ? QStringLiteral("Custom directory: %1\n").arg(*custom) : QStringLiteral("Custom directory: Not set\n");
    // When custom is on but no custom path is known, no verdict line is added. For example, with
    // custom off, default "/a" and current "/a", the report ends with the consistent line; with
    // current "/b" it ends with the warning.
    if (usingCustom) {
        if (custom) {
            report += currentPath == *custom
                          ? QStringLiteral("\n✅ Paths are consistent with custom directory setting.")
                          : QStringLiteral("\n⚠️ WARNING: Custom directory path mismatch! The app may be using inconsistent paths.");
        }
    } else {
        report += currentPath == defaultPath
                      ? QStringLiteral("\n✅ Paths are consistent with default directory setting.")
                      : QStringLiteral("\n⚠️ WARNING: Default directory path mismatch! The app may be using inconsistent paths.");
    }
    // The report is both shown as an alert and returned to the caller.
    emit infoAlert(QStringLiteral("Directory Check"), report);
    return report;
}

void UserSettingsViewModel::repairDatabaseConnections()
{
    // Connections are closed first, then the folder cache is cleared, and only then does the user
    // see the confirmation.
    callHook(m_deps.closeAllConnections);
    callHook(m_deps.clearProjectsDirectoryCache);
    emit infoAlert(QStringLiteral("Database Repair"),
                   QStringLiteral("All database connections have been reset. This may help resolve path inconsistency issues."));
}

void UserSettingsViewModel::resetDirectorySettings()
{
    // The store forgets the folder too, so it and the keys agree. A toggle shown on is turned off
    // below, and turning it off tells the store: that happens here, before the keys go, so that
    // the removal leaves none of them behind.
    if (m_deps.settings && (m_deps.settings->directorySettings().useCustomDirectory || m_useCustomDirectory))
        m_deps.settings->setUseCustomDirectory(false);
    // The raw keys can be removed only through userDefaults; without it, only the hooks and the
    // local copy are reset.
    if (m_deps.userDefaults) {
        for (const QString& key : directorySettingsKeys())
            m_deps.userDefaults->remove(key);
    }
    // The default folder is restored first, then the cache and the connections are cleared, so
    // nothing still points at the old custom folder.
    callHook(m_deps.folders.resetToDefaultDirectory);
    callHook(m_deps.clearProjectsDirectoryCache);
    callHook(m_deps.closeAllConnections);
    // The local copy is cleared last; this also cancels a pending picker request and redraws the
    // page.
    applyDirectory(false, QString());
    emit infoAlert(QStringLiteral("Settings Reset"),
                   QStringLiteral("All directory settings have been reset to default. The app will now use the standard "
                                  "Documents/Zelvora_Projects directory."));
}

void UserSettingsViewModel::resetAllSettings()
{
    if (m_deps.settings) {
        m_deps.settings->resetToDefaults();
        // The reset's update values are stored and handed to the updater, so the store, this
        // screen and the updater agree after a restart too.
        m_deps.settings->setAutomaticallyChecksForUpdates(true);
        m_deps.settings->setUpdateCheckInterval(UpdateFrequency::daily);
    }
    // The store is read again after its reset to learn whether custom is still on; the shown path
    // is cleared either way.
    const bool use = m_deps.settings && m_deps.settings->directorySettings().useCustomDirectory;
    // The old toggle state is captured before applyDirectory overwrites the copy.
    const bool wasCustom = m_useCustomDirectory;
    applyDirectory(use, QString());
    // The toggle turned off: its change handler tells the store once more.
    if (wasCustom && !use && m_deps.settings)
        m_deps.settings->setUseCustomDirectory(false);
}

} // namespace zelvora
