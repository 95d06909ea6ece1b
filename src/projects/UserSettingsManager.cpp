/*
 * Holds the user's interface, directory, API and update settings in memory, loads them from the
 * settings store, and writes each change back key by key. The constructor runs the legacy
 * migration when no version is stored, loads every group, queues a directory sync and stamps
 * version 1.0. Each group is read as a copy under m_stateMutex and replaced through an assign
 * method that emits its changed signal, so setters copy, change, assign, then write the store.
 * Directory and update work goes to hooks installed later; directory hook calls from syncing and
 * from turning the custom folder off are queued to the manager's thread.
 */
#include "projects/UserSettingsManager.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/SecurityScopedResourceManager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QStandardPaths>

#include <cmath>

namespace zelvora {

namespace {

void settingsLog(const QString& text)
{
    // Prefixes every line from this class so its log lines can be told apart.
    logLine(QStringLiteral("UserSettingsManager: ") + text);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Keys the settings live under; the bookmark and path keys match SecurityScopedResourceManager's,
// so bookmarks it saves are read here.
const QString UserSettingsManager::settingsVersionMajorKey = QStringLiteral("Zelvora.settingsVersionMajor");
const QString UserSettingsManager::settingsVersionMinorKey = QStringLiteral("Zelvora.settingsVersionMinor");
const QString UserSettingsManager::textSizeKey = QStringLiteral("Zelvora.textSize");
const QString UserSettingsManager::preferDarkModeKey = QStringLiteral("Zelvora.preferDarkMode");
const QString UserSettingsManager::showTimestampsKey = QStringLiteral("Zelvora.showTimestamps");
const QString UserSettingsManager::useCustomProjectDirectoryKey = QStringLiteral("Zelvora.useCustomProjectDirectory");
const QString UserSettingsManager::customProjectDirectoryPathKey = QStringLiteral("Zelvora.customProjectDirectoryPath");
const QString UserSettingsManager::customDirectoryBookmarkKey = QStringLiteral("Zelvora.customDirectoryBookmark");
const QString UserSettingsManager::defaultAIServiceKey = QStringLiteral("Zelvora.defaultAIService");
const QString UserSettingsManager::defaultTranscriptionServiceKey = QStringLiteral("Zelvora.defaultTranscriptionService");
const QString UserSettingsManager::automaticallyChecksForUpdatesKey = QStringLiteral("Zelvora.automaticallyChecksForUpdates");
const QString UserSettingsManager::updateCheckIntervalKey = QStringLiteral("Zelvora.updateCheckInterval");
const QString UserSettingsManager::lastUpdateCheckDateKey = QStringLiteral("Zelvora.lastUpdateCheckDate");

UserSettingsManager& UserSettingsManager::shared()
{
    static UserSettingsManager* manager = [] {
        // Created with new and not deleted, from the shared store and resource manager.
        auto* created = new UserSettingsManager(SettingsStore::shared(), SecurityScopedResourceManager::shared());
        // Its queued calls to the projects-root manager run on the GUI thread.
        if (auto* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *manager;
}

UserSettingsManager::UserSettingsManager(SettingsStore& settings, SecurityScopedResourceManager& resources, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_resources(resources)
{
    settingsLog(QStringLiteral("Initializing"));

    const int major = m_settings.intValue(settingsVersionMajorKey);
    const int minor = m_settings.intValue(settingsVersionMinorKey);
    // Both parts 0 counts as no stored version and triggers the legacy migration; any other pair
    // is taken as stored.
    if (major == 0 && minor == 0) {
        assignSettingsVersion({0, 0});
        migrateFromLegacySettings();
    } else {
        assignSettingsVersion({major, minor});
    }

    // Loading runs after migration, so the loaded values replace what migration assigned.
    assignInterfaceSettings(loadInterfaceSettings());
    assignDirectorySettings(loadDirectorySettings());
    assignAPISettings(loadAPISettings());
    assignUpdateSettings(loadUpdateSettings());

    // The sync is queued, so the directory hook is checked when the event loop runs it, after
    // setProjectDirectoryHooks can have installed it.
    syncCustomDirectory();
    // Stamps 1.0, so the next start with this store skips the migration.
    updateSettingsVersion();
    settingsLog(QStringLiteral("Initialization complete"));
}

void UserSettingsManager::setUpdateManagerHooks(UpdateManagerHooks hooks)
{
    m_updateHooks = std::move(hooks);
}

void UserSettingsManager::setProjectDirectoryHooks(ProjectDirectoryHooks hooks)
{
    m_directoryHooks = std::move(hooks);
}

InterfaceSettings UserSettingsManager::interfaceSettings() const
{
    // Returns a copy under the mutex, so the caller gets one consistent snapshot of the group.
    std::lock_guard lock(m_stateMutex);
    return m_interfaceSettings;
}

DirectorySettings UserSettingsManager::directorySettings() const
{
    std::lock_guard lock(m_stateMutex);
    return m_directorySettings;
}

APISettings UserSettingsManager::apiSettings() const
{
    std::lock_guard lock(m_stateMutex);
    return m_apiSettings;
}

UpdateSettings UserSettingsManager::updateSettings() const
{
    std::lock_guard lock(m_stateMutex);
    return m_updateSettings;
}

SettingsVersion UserSettingsManager::settingsVersion() const
{
    std::lock_guard lock(m_stateMutex);
    return m_settingsVersion;
}

// MARK: - Loading

namespace {

std::optional<double> usableInterval(const QVariant& value)
{
    // Only numeric variant types count; a stored string such as "3600" is ignored.
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        // Zero, negative, infinite and NaN values are rejected, so the caller keeps its current or
        // default interval.
        const double seconds = value.toDouble();
        // A check interval must be a positive, finite number of seconds.
        if (std::isfinite(seconds) && seconds > 0)
            return seconds;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QDateTime> usableDate(const QVariant& value)
{
    // Only a valid QDateTime variant counts; anything else means no last-check date.
    if (value.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QString> presentString(const SettingsStore& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    // Separates an absent or non-text value (none) from stored text, which may be empty.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<QByteArray> presentData(const SettingsStore& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    // Same rule for binary data: a value of any other type counts as absent.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

} // namespace

// Reads the legacy keys into the groups one field at a time and assigns after each field, so one
// change signal goes out per field.
void UserSettingsManager::migrateFromLegacySettings()
{
    settingsLog(QStringLiteral("Migrating from legacy settings"));
    const InterfaceSettings interfaceDefaults;
    const DirectorySettings directoryDefaults;
    const UpdateSettings& updateDefaults = UpdateSettings::defaultSettings();

    InterfaceSettings interface = interfaceSettings();
    // An unknown or missing text size keeps the current value instead of resetting it.
    if (auto size = InterfaceSettings::textSizeFromRawValue(m_settings.stringValue(textSizeKey))) {
        interface.textSize = *size;
        assignInterfaceSettings(interface);
    }
    interface.preferDarkMode = m_settings.boolValue(preferDarkModeKey, interfaceDefaults.preferDarkMode);
    assignInterfaceSettings(interface);
    interface.showTimestamps = m_settings.boolValue(showTimestampsKey, interfaceDefaults.showTimestamps);
    assignInterfaceSettings(interface);

    DirectorySettings directory = directorySettings();
    directory.useCustomDirectory = m_settings.boolValue(useCustomProjectDirectoryKey, directoryDefaults.useCustomDirectory);
    assignDirectorySettings(directory);
    // Path and bookmark become none when their key is absent or holds another type.
    directory.customDirectoryPath = presentString(m_settings, customProjectDirectoryPathKey);
    assignDirectorySettings(directory);
    directory.securityBookmarkData = presentData(m_settings, customDirectoryBookmarkKey);
    assignDirectorySettings(directory);

    APISettings api = apiSettings();
    // Unknown service names keep the current choice.
    if (auto service = APISettings::aiServiceFromRawValue(m_settings.stringValue(defaultAIServiceKey))) {
        api.defaultAIService = *service;
        assignAPISettings(api);
    }
    if (auto service = APISettings::transcriptionServiceFromRawValue(m_settings.stringValue(defaultTranscriptionServiceKey))) {
        api.defaultTranscriptionService = *service;
        assignAPISettings(api);
    }

    UpdateSettings update = updateSettings();
    update.automaticallyChecksForUpdates =
        m_settings.boolValue(automaticallyChecksForUpdatesKey, updateDefaults.automaticallyChecksForUpdates);
    assignUpdateSettings(update);
    // A missing or unusable interval keeps the current one; the same holds for the date below.
    if (auto interval = usableInterval(m_settings.value(updateCheckIntervalKey))) {
        update.updateCheckInterval = *interval;
        assignUpdateSettings(update);
    }
    if (auto date = usableDate(m_settings.value(lastUpdateCheckDateKey))) {
        update.lastUpdateCheckDate = *date;
        assignUpdateSettings(update);
    }
    settingsLog(QStringLiteral("Migration complete"));
}

// An absent Boolean key loads as the record's default, so a first start has the same values as
// the records declare.
InterfaceSettings UserSettingsManager::loadInterfaceSettings() const
{
    InterfaceSettings settings;
    // An unknown or missing text size loads as medium.
    settings.textSize = InterfaceSettings::textSizeFromRawValue(m_settings.stringValue(textSizeKey))
                            .value_or(InterfaceSettings::TextSize::medium);
    settings.preferDarkMode = m_settings.boolValue(preferDarkModeKey, InterfaceSettings{}.preferDarkMode);
    settings.showTimestamps = m_settings.boolValue(showTimestampsKey, InterfaceSettings{}.showTimestamps);
    return settings;
}

DirectorySettings UserSettingsManager::loadDirectorySettings() const
{
    DirectorySettings settings;
    settings.useCustomDirectory = m_settings.boolValue(useCustomProjectDirectoryKey, DirectorySettings{}.useCustomDirectory);
    settings.customDirectoryPath = presentString(m_settings, customProjectDirectoryPathKey);
    settings.securityBookmarkData = presentData(m_settings, customDirectoryBookmarkKey);
    return settings;
}

APISettings UserSettingsManager::loadAPISettings() const
{
    APISettings settings;
    // Unrecognized or missing service names fall back to the enumerators named here.
    settings.defaultAIService = APISettings::aiServiceFromRawValue(m_settings.stringValue(defaultAIServiceKey))
                                    .value_or(APISettings::AIService::claude);
    settings.defaultTranscriptionService =
        APISettings::transcriptionServiceFromRawValue(m_settings.stringValue(defaultTranscriptionServiceKey))
            .value_or(APISettings::TranscriptionService::assemblyAI);
    return settings;
}

UpdateSettings UserSettingsManager::loadUpdateSettings() const
{
    // Starts from the defaults, so a missing or unusable interval stays at 86400 seconds; an
    // unusable date clears the date.
    UpdateSettings settings = UpdateSettings::defaultSettings();
    settings.automaticallyChecksForUpdates =
        m_settings.boolValue(automaticallyChecksForUpdatesKey, settings.automaticallyChecksForUpdates);
    if (auto interval = usableInterval(m_settings.value(updateCheckIntervalKey)))
        settings.updateCheckInterval = *interval;
    settings.lastUpdateCheckDate = usableDate(m_settings.value(lastUpdateCheckDateKey));
    return settings;
}

void UserSettingsManager::syncCustomDirectory()
{
    const DirectorySettings directory = directorySettings();
    // Only a custom folder that is turned on and has a path is pushed to the directory hook.
    if (directory.useCustomDirectory && directory.customDirectoryPath) {
        const QString path = *directory.customDirectoryPath;
        settingsLog(QStringLiteral("Syncing custom directory with ProjectDirectoryManager: ") + path);
        // Queued to the manager's thread; an unset hook at that time skips the call.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (m_directoryHooks.setCustomDirectory)
                    m_directoryHooks.setCustomDirectory(QUrl::fromLocalFile(path));
            },
            Qt::QueuedConnection);
        return;
    }
    settingsLog(QStringLiteral("No custom directory to sync with ProjectDirectoryManager"));
}

void UserSettingsManager::updateSettingsVersion()
{
    // Current layout version; it is written only when the held version differs.
    const SettingsVersion current{1, 0};
    if (settingsVersion() == current)
        return;
    assignSettingsVersion(current);
    m_settings.setValue(settingsVersionMajorKey, 1);
    m_settings.setValue(settingsVersionMinorKey, 0);
    settingsLog(QStringLiteral("Updated settings version to %1.%2").arg(current.major).arg(current.minor));
}

// MARK: - Setters

void UserSettingsManager::setTextSize(InterfaceSettings::TextSize size)
{
    InterfaceSettings settings = interfaceSettings();
    settings.textSize = size;
    assignInterfaceSettings(settings);
    // The store keeps the text size by its raw name, which loadInterfaceSettings parses back.
    m_settings.setValue(textSizeKey, InterfaceSettings::rawValue(size));
    settingsLog(QStringLiteral("Updated text size to ") + InterfaceSettings::rawValue(size));
}

void UserSettingsManager::setShowTimestamps(bool show)
{
    InterfaceSettings settings = interfaceSettings();
    settings.showTimestamps = show;
    assignInterfaceSettings(settings);
    m_settings.setValue(showTimestampsKey, show);
    settingsLog(QStringLiteral("Updated timestamp display preference to ") + boolText(show));
}

void UserSettingsManager::setUseCustomDirectory(bool use)
{
    DirectorySettings settings = directorySettings();
    // Turning the custom folder off queues the reset hook and returns the whole directory group to
    // defaults in memory; only the use flag is written, so the stored path and bookmark keys
    // remain.
    if (!use) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_directoryHooks.resetToDefaultDirectory)
                    m_directoryHooks.resetToDefaultDirectory();
            },
            Qt::QueuedConnection);
        settings = DirectorySettings{};
    } else {
        // Turning it on keeps any path and bookmark already held.
        settings.useCustomDirectory = true;
    }
    assignDirectorySettings(settings);
    m_settings.setValue(useCustomProjectDirectoryKey, use);
    settingsLog(QStringLiteral("Updated use custom directory to: ") + boolText(use));
}

bool UserSettingsManager::setCustomDirectory(const QUrl& folder)
{
    // Same path text as SecurityScopedResourceManager logs: the local path, or the URL's path
    // component.
    const QString path = folder.isLocalFile() ? folder.toLocalFile() : folder.path();
    // The bookmark is saved first; if that fails, neither memory nor the store changes.
    if (!m_resources.saveCustomDirectoryBookmark(folder)) {
        settingsLog(QStringLiteral("Failed to create security-scoped bookmark for ") + path);
        return false;
    }
    DirectorySettings settings;
    settings.useCustomDirectory = true;
    settings.customDirectoryPath = path;
    // Read back from the store, so it holds the bookmark just saved under the shared key.
    settings.securityBookmarkData = presentData(m_settings, customDirectoryBookmarkKey);
    assignDirectorySettings(settings);
    m_settings.setValue(useCustomProjectDirectoryKey, true);
    m_settings.setValue(customProjectDirectoryPathKey, path);
    settingsLog(QStringLiteral("Set custom directory to ") + path);
    return true;
}

void UserSettingsManager::setAutomaticallyChecksForUpdates(bool enabled)
{
    UpdateSettings settings = updateSettings();
    settings.automaticallyChecksForUpdates = enabled;
    assignUpdateSettings(settings);
    m_settings.setValue(automaticallyChecksForUpdatesKey, enabled);
    // The hook gets the new value after memory and store are updated; an unset hook is skipped.
    if (m_updateHooks.setAutomaticallyChecksForUpdates)
        m_updateHooks.setAutomaticallyChecksForUpdates(enabled);
    settingsLog(QStringLiteral("Updated automatic update checking to ") + boolText(enabled));
}

void UserSettingsManager::setUpdateCheckInterval(UpdateFrequency frequency)
{
    // Example: weekly gives 604800 seconds, logged as "weekly (604800.0 seconds)".
    const double interval = updateFrequencySeconds(frequency);
    UpdateSettings settings = updateSettings();
    settings.updateCheckInterval = interval;
    assignUpdateSettings(settings);
    m_settings.setValue(updateCheckIntervalKey, interval);
    if (m_updateHooks.setUpdateCheckInterval)
        m_updateHooks.setUpdateCheckInterval(interval);
    settingsLog(QStringLiteral("Updated update check interval to %1 (%2 seconds)")
                    .arg(rawValue(frequency), QString::number(interval, 'f', 1)));
}

void UserSettingsManager::resetToDefaults()
{
    // Memory is reset and signals sent before the keys are removed; the version keys are not in
    // the list, so the stored version stays and a later start does not migrate.
    assignInterfaceSettings(InterfaceSettings{});
    assignDirectorySettings(DirectorySettings{});
    assignAPISettings(APISettings{});
    assignUpdateSettings(UpdateSettings::defaultSettings());

    for (const QString& key : {textSizeKey, preferDarkModeKey, showTimestampsKey, useCustomProjectDirectoryKey,
                               customProjectDirectoryPathKey, customDirectoryBookmarkKey, defaultAIServiceKey,
                               defaultTranscriptionServiceKey, automaticallyChecksForUpdatesKey,
                               updateCheckIntervalKey, lastUpdateCheckDateKey}) {
        m_settings.remove(key);
    }
    // Called directly here, not queued as in setUseCustomDirectory.
    if (m_directoryHooks.resetToDefaultDirectory)
        m_directoryHooks.resetToDefaultDirectory();
    settingsLog(QStringLiteral("Reset all settings to default"));
}

QUrl UserSettingsManager::getEffectiveProjectDirectory() const
{
    const DirectorySettings directory = directorySettings();
    // The custom folder counts only when it is turned on and has a path; otherwise the default
    // folder is used.
    if (directory.useCustomDirectory && directory.customDirectoryPath)
        return QUrl::fromLocalFile(*directory.customDirectoryPath);
    return defaultProjectsDirectory();
}

QUrl UserSettingsManager::defaultProjectsDirectory() const
{
    // Without a hook, falls back to a Zelvora_Projects folder in the user's documents location.
    if (m_directoryHooks.getDefaultProjectsDirectory)
        return m_directoryHooks.getDefaultProjectsDirectory();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(documents + QStringLiteral("/Zelvora_Projects"));
}

// MARK: - Publishing

void UserSettingsManager::assignInterfaceSettings(const InterfaceSettings& value)
{
    {
        // The lock covers only the store; the signal goes out after release, so a directly
        // connected slot can call the getters without deadlocking on the non-recursive mutex.
        std::lock_guard lock(m_stateMutex);
        m_interfaceSettings = value;
    }
    emit interfaceSettingsChanged(value);
}

void UserSettingsManager::assignDirectorySettings(const DirectorySettings& value)
{
    {
        // Same pattern for the directory group: store under the lock, emit after release.
        std::lock_guard lock(m_stateMutex);
        m_directorySettings = value;
    }
    emit directorySettingsChanged(value);
}

void UserSettingsManager::assignAPISettings(const APISettings& value)
{
    {
        std::lock_guard lock(m_stateMutex);
        m_apiSettings = value;
    }
    emit apiSettingsChanged(value);
}

void UserSettingsManager::assignUpdateSettings(const UpdateSettings& value)
{
    {
        std::lock_guard lock(m_stateMutex);
        m_updateSettings = value;
    }
    emit updateSettingsChanged(value);
}

void UserSettingsManager::assignSettingsVersion(const SettingsVersion& value)
{
    {
        std::lock_guard lock(m_stateMutex);
        m_settingsVersion = value;
    }
    // Emitted after the lock is released, like the other groups' signals.
    emit settingsVersionChanged(value);
}

} // namespace zelvora
