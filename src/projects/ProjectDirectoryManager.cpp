/*
 * Resolves the root folder that holds projects: a custom folder named by the user-settings hooks
 * or the user defaults, or otherwise Documents/Zelvora_Projects. The resolved root and the answers
 * about which folders are writable are cached under m_mutex with monotonic timestamps for
 * cacheValidityInterval. setCustomDirectory and resetToDefaultDirectory rewrite the settings,
 * clear the cache, make sure the root exists and post change notices, and atomic flags keep each
 * of them from re-entering itself. When a custom root turns out to be unwritable, a lookup
 * switches the custom root off and schedules the settings update on the GUI thread.
 */
#include "projects/ProjectDirectoryManager.h"

#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ProjectPath.h"
#include "platform/SettingsStore.h"
#include "platform/SecurityBookmark.h"
#include "projects/ProjectNames.h"
#include "projects/ProjectsInternal.h"
#include "projects/UserSettingsManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

namespace zelvora {

const QString ProjectDirectoryManager::defaultDirectoryName = QStringLiteral("Zelvora_Projects");
const QString ProjectDirectoryManager::customDirectoryKey = QStringLiteral("Zelvora.custom_projects_directory");
const QString ProjectDirectoryManager::useCustomDirectoryKey = QStringLiteral("Zelvora.useCustomProjectDirectory");
const QString ProjectDirectoryManager::customProjectDirectoryPathKey = QStringLiteral("Zelvora.customProjectDirectoryPath");
const QString ProjectDirectoryManager::customDirectoryBookmarkKey = QStringLiteral("Zelvora.customDirectoryBookmark");
const QString ProjectDirectoryManager::directoryChangeAlertShownKey = QStringLiteral("Zelvora.directoryChangeAlertShown");
const QString ProjectDirectoryManager::projectDirectoryChangedNotification = QStringLiteral("ProjectDirectoryChanged");
const QString ProjectDirectoryManager::refreshProjectsListNotification = QStringLiteral("RefreshProjectsList");
const QString ProjectDirectoryManager::containerPathDetectedNotification = QStringLiteral("ContainerPathDetected");

namespace {

bool exists(const QString& path)
{
    return QFileInfo::exists(path);
}

// Creates a folder with its missing parents; the message of a failure in `error`.
bool makeFolder(const QString& path, QString* error)
{
    // mkpath also succeeds for a folder that already exists; isDir rejects a path that ends up
    // being a plain file.
    if (QDir().mkpath(path) && QFileInfo(path).isDir())
        return true;
    if (error)
        *error = QStringLiteral("Could not create the folder \"%1\".").arg(path);
    return false;
}

// Runs work on the GUI thread's next turn (at once when there is no application object).
void dispatchToGuiThread(std::function<void()> work)
{
    // Queued on the application object, so the work runs on a later turn of its thread's event
    // loop. Without an application it runs at once, so the caller must not hold m_mutex.
    if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
        return;
    }
    work();
}

} // namespace

ProjectDirectoryManager& ProjectDirectoryManager::shared()
{
    static ProjectDirectoryManager instance = [] {
        QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Falls back to ~/Documents when the platform reports no documents location.
        if (documents.isEmpty())
            documents = QDir::home().filePath(QStringLiteral("Documents"));
        return ProjectDirectoryManager(documents, QDir::homePath(), SettingsStore::shared(),
                                       NotificationCenter::shared(), Clock::system());
    }();
    static std::once_flag wired;
    // Wired once, after construction: the constructor already resolved and cached a root without
    // the hooks, and setUserSettingsHooks clears that cache.
    std::call_once(wired, [] {
        // The settings store lives in this library too; it is reached lazily, on first use.
        instance.setUserSettingsHooks(
            {[] {
                 // UserSettingsManager is reached only when a hook runs, not while the manager is
                 // being built.
                 const DirectorySettings settings = UserSettingsManager::shared().directorySettings();
                 return UserSettingsHooks::Choice{settings.useCustomDirectory, settings.customDirectoryPath};
             },
             [](bool use) { UserSettingsManager::shared().setUseCustomDirectory(use); }});
        instance.setBookmarkMaker([](const QString& folder, QString* error) {
            return SecurityBookmark::create(folder, SecurityBookmark::Scope::ReadOnly, error);
        });
    });
    return instance;
}

ProjectDirectoryManager::ProjectDirectoryManager(QString documentsFolder, QString homeFolder,
                                                 SettingsStore& userDefaults,
                                                 NotificationCenter& notifications,
                                                 std::shared_ptr<Clock> clock)
    : m_documentsFolder(QDir::cleanPath(documentsFolder))
    , m_homeFolder(QDir::cleanPath(homeFolder))
    , m_userDefaults(userDefaults)
    , m_notifications(notifications)
    , m_clock(clock ? std::move(clock) : Clock::system())
{
    debug(QStringLiteral("📁 ProjectDirectoryManager initialized"));
    // A fresh manager already resolves the root and may create that folder.
    ensureProjectsDirectoryExists();
}

ProjectDirectoryManager::~ProjectDirectoryManager() = default;

void ProjectDirectoryManager::setUserSettingsHooks(UserSettingsHooks hooks)
{
    std::lock_guard lock(m_mutex);
    m_settingsHooks = std::move(hooks);
    // A root resolved without the store's copy must not outlive the wiring.
    m_cachedProjectsDirectory.reset();
    m_lastProjectsDirectoryCheckTime.reset();
}

void ProjectDirectoryManager::setBookmarkMaker(BookmarkMaker maker)
{
    std::lock_guard lock(m_mutex);
    m_bookmarkMaker = std::move(maker);
}

QString ProjectDirectoryManager::getDefaultProjectsDirectory() const
{
    // With documents at "/home/u/Documents", this gives "/home/u/Documents/Zelvora_Projects".
    const QString path = QDir(m_documentsFolder).filePath(defaultDirectoryName);
    debug(QStringLiteral("📁 [DEFAULT] Using explicit home Documents path: ") + path);
    return path;
}

void ProjectDirectoryManager::storeRootCache(const QString& root)
{
    std::lock_guard lock(m_mutex);
    m_cachedProjectsDirectory = root;
    // Monotonic time, so changing the wall clock cannot extend or shorten the cache's life.
    m_lastProjectsDirectoryCheckTime = m_clock->monotonicSeconds();
}

void ProjectDirectoryManager::clearProjectsDirectoryCache()
{
    std::lock_guard lock(m_mutex);
    m_cachedProjectsDirectory.reset();
    m_lastProjectsDirectoryCheckTime.reset();
}

std::optional<QString> ProjectDirectoryManager::cachedProjectsDirectory() const
{
    std::lock_guard lock(m_mutex);
    return m_cachedProjectsDirectory;
}

QString ProjectDirectoryManager::getProjectsDirectory()
{
    {
        std::lock_guard lock(m_mutex);
        // A hit needs both a root and a time, with an age under cacheValidityInterval; any other
        // case resolves again.
        if (m_cachedProjectsDirectory && m_lastProjectsDirectoryCheckTime
            && m_clock->monotonicSeconds() - *m_lastProjectsDirectoryCheckTime < cacheValidityInterval) {
            return *m_cachedProjectsDirectory;
        }
    }

    std::optional<QString> custom;
    // The custom path is consulted only while the custom flag is on.
    if (isUsingCustomDirectory())
        custom = getCustomDirectory();

    if (custom) {
        debug(QStringLiteral("📁 [CRITICAL] Using custom projects directory: ") + *custom);
        if (!exists(*custom)) {
            // Gone since it was found a moment ago: use the default root for this call only and
            // leave the setting alone; a lookup never creates folders.
            const QString fallback = getDefaultProjectsDirectory();
            debug(QStringLiteral("⚠️ [CRITICAL] Custom projects directory disappeared, using default projects directory: ")
                  + fallback);
            // Not cached, so the next call checks the custom folder again.
            return fallback;
        }
        if (isDirectoryWritable(*custom)) {
            storeRootCache(*custom);
            return *custom;
        }
        debug(QStringLiteral("❌ [CRITICAL] Custom projects directory is not writable: ") + *custom);
        debug(QStringLiteral("🔄 [CRITICAL] Falling back to default directory"));
        // The user defaults flag is cleared at once, while the settings store gets the same change
        // later through dispatchUseCustomDirectoryOff.
        m_userDefaults.setValue(useCustomDirectoryKey, false);
        debug(QStringLiteral("🔄 [CRITICAL] Reset custom directory setting in UserDefaults"));
        dispatchUseCustomDirectoryOff();
        const QString fallback = getDefaultProjectsDirectory();
        debug(QStringLiteral("📁 [CRITICAL] Falling back to default projects directory: ") + fallback);
        m_notifications.post(refreshProjectsListNotification, {{QStringLiteral("directory"), fallback}});
        // Cached so repeated lookups within the interval do not redo the writability check and the
        // reset.
        storeRootCache(fallback);
        return fallback;
    }

    const QString root = getDefaultProjectsDirectory();
    debug(QStringLiteral("📁 [CRITICAL] Using default projects directory: ") + root);
    storeRootCache(root);
    return root;
}

void ProjectDirectoryManager::dispatchUseCustomDirectoryOff()
{
    std::function<void(bool)> setUse;
    {
        std::lock_guard lock(m_mutex);
        // The hook is copied under the lock and called outside it, on the GUI thread.
        setUse = m_settingsHooks.setUseCustomDirectory;
    }
    if (setUse) {
        dispatchToGuiThread([setUse] { setUse(false); });
        return;
    }
    // Without the settings store, drop the folder from the user defaults ourselves.
    std::weak_ptr<bool> alive = m_alive;
    dispatchToGuiThread([this, alive] {
        if (alive.lock())
            resetToDefaultDirectory();
    });
}

QString ProjectDirectoryManager::getProjectDirectory(const QString& name, const char* caller)
{
    // An unsafe name gives an empty string rather than a path, so callers must check for empty.
    const QString problem = ProjectNames::validationError(name);
    if (!problem.isEmpty()) {
        debug(QStringLiteral("❌ [PATH-TRACE] Refusing project folder for unsafe name \"%1\": %2").arg(name, problem));
        return {};
    }
    const QString folder = ProjectPath::folder(getProjectsDirectory(), name);
    if (m_isTracingPaths) {
        // A null or empty caller is traced as "Unknown".
        const QString from = caller && *caller ? QString::fromUtf8(caller) : QStringLiteral("Unknown");
        debug(QStringLiteral("🔍 [PATH-TRACE] getProjectDirectory() called from ") + from);
        debug(QStringLiteral("🔍 [PATH-TRACE] Project directory for ") + name + QStringLiteral(": ") + folder);
    }
    return folder;
}

bool ProjectDirectoryManager::isUsingCustomDirectory()
{
    std::function<UserSettingsHooks::Choice()> settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settingsHooks.directorySettings;
    }
    // A hook that says no does not decide the matter: the user defaults flag can still turn the
    // custom root on.
    if (settings && settings().useCustomDirectory)
        return true;
    return m_userDefaults.boolValue(useCustomDirectoryKey, false);
}

std::optional<QString> ProjectDirectoryManager::getCustomDirectory()
{
    std::function<UserSettingsHooks::Choice()> settings;
    {
        std::lock_guard lock(m_mutex);
        settings = m_settingsHooks.directorySettings;
    }
    if (settings) {
        const auto choice = settings();
        // The hook's path is used only when it is non-empty and exists; otherwise the user
        // defaults are tried.
        if (choice.customDirectoryPath && !choice.customDirectoryPath->isEmpty()
            && exists(*choice.customDirectoryPath)) {
            debug(QStringLiteral("📁 [DIRECTORY] Using custom directory from UserSettingsManager: ")
                  + *choice.customDirectoryPath);
            return *choice.customDirectoryPath;
        }
    }

    const QString current = m_userDefaults.stringValue(customProjectDirectoryPathKey);
    if (!current.isEmpty()) {
        debug(QStringLiteral("📁 [DIRECTORY] Found custom directory path in UserDefaults using primary key: ") + current);
        if (exists(current))
            return current;
        debug(QStringLiteral("⚠️ [DIRECTORY] Custom directory no longer exists at path: ") + current);
    }

    const QString legacy = m_userDefaults.stringValue(customDirectoryKey);
    if (legacy.isEmpty()) {
        debug(QStringLiteral("📁 [DIRECTORY] No custom directory path found in UserDefaults"));
        return std::nullopt;
    }
    debug(QStringLiteral("📁 [DIRECTORY] Found custom directory path in UserDefaults using legacy key: ") + legacy);
    if (!exists(legacy)) {
        debug(QStringLiteral("⚠️ [DIRECTORY] Custom directory no longer exists at path: ") + legacy);
        return std::nullopt;
    }
    // A path found only under the older key is copied to the primary key, so the next lookup finds
    // it there.
    m_userDefaults.setValue(customProjectDirectoryPathKey, legacy);
    return legacy;
}

bool ProjectDirectoryManager::setCustomDirectory(const QUrl& folder)
{
    // A nested or concurrent call returns true at once without changing anything.
    if (m_isSetting.exchange(true))
        return true;
    struct Guard {
        std::atomic<bool>& flag;
        // Clears the flag on every return path below.
        ~Guard() { flag = false; }
    } guard{m_isSetting};

    // Only local file URLs give a path; an http URL becomes empty and is refused below.
    const QString path = folder.isLocalFile() ? QDir::cleanPath(folder.toLocalFile()) : QString();
    debug(QStringLiteral("🔄 [CRITICAL] Setting custom projects directory to: ")
          + (path.isEmpty() ? folder.toString() : path));
    // Relative paths are refused too, so the stored root is always absolute.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        debug(QStringLiteral("❌ [CRITICAL] Invalid URL: ") + folder.toString());
        return false;
    }

    if (exists(path)) {
        debug(QStringLiteral("📁 [CRITICAL] Custom directory already exists: ") + path);
    } else {
        QString error;
        if (!makeFolder(path, &error)) {
            debug(QStringLiteral("❌ [CRITICAL] Failed to create directory: ") + error);
            return false;
        }
        debug(QStringLiteral("📁 [CRITICAL] Created custom directory: ") + path);
    }

    // Checked after any creation, so a folder made here is still tested before it is saved.
    if (!isDirectoryWritable(path)) {
        debug(QStringLiteral("❌ [CRITICAL] Directory is not writable: ") + path);
        return false;
    }

    BookmarkMaker maker;
    {
        std::lock_guard lock(m_mutex);
        maker = m_bookmarkMaker;
    }
    std::optional<QByteArray> bookmark;
    QString bookmarkError = QStringLiteral("bookmarks are not available");
    // Missing bookmarks are not fatal: without a maker or on failure the folder is still saved,
    // only without a bookmark.
    if (maker)
        bookmark = maker(path, &bookmarkError);
    if (bookmark)
        debug(QStringLiteral("✅ [CRITICAL] Successfully created security bookmark"));
    else
        debug(QStringLiteral("⚠️ [CRITICAL] Failed to create security bookmark: ") + bookmarkError);

    // Both the older key and the current key get the same path, so either lookup order in
    // getCustomDirectory finds it.
    m_userDefaults.setValue(customDirectoryKey, path);
    m_userDefaults.setValue(useCustomDirectoryKey, true);
    m_userDefaults.setValue(customProjectDirectoryPathKey, path);
    m_userDefaults.setValue(QStringLiteral("Zelvora.useCustomProjectDirectory"), true);
    if (bookmark)
        m_userDefaults.setValue(customDirectoryBookmarkKey, *bookmark);

    debug(QStringLiteral("💾 [CRITICAL] Saved custom directory to both key sets"));
    debug(QStringLiteral("✅ [CRITICAL] Custom directory set to: ") + path);

    // The cache is cleared first so ensureProjectsDirectoryExists resolves the new root rather
    // than the cached old one.
    clearProjectsDirectoryCache();
    ensureProjectsDirectoryExists();

    m_notifications.post(projectDirectoryChangedNotification);
    m_notifications.post(refreshProjectsListNotification, {{QStringLiteral("directory"), path}});
    return true;
}

void ProjectDirectoryManager::resetToDefaultDirectory()
{
    // A reset already running makes this call return without doing anything.
    if (m_isResetting.exchange(true))
        return;
    struct Guard {
        std::atomic<bool>& flag;
        ~Guard() { flag = false; }
    } guard{m_isResetting};

    m_userDefaults.setValue(useCustomDirectoryKey, false);
    m_userDefaults.remove(customDirectoryKey);
    m_userDefaults.setValue(QStringLiteral("Zelvora.useCustomProjectDirectory"), false);
    m_userDefaults.remove(customProjectDirectoryPathKey);
    m_userDefaults.remove(customDirectoryBookmarkKey);

    debug(QStringLiteral("🧹 [CRITICAL] Cleared custom directory settings from both key sets"));
    debug(QStringLiteral("🔄 [CRITICAL] Reset to default projects directory"));

    // As in setCustomDirectory, clearing the cache first lets the default root be resolved and
    // created.
    clearProjectsDirectoryCache();
    ensureProjectsDirectoryExists();

    m_notifications.post(projectDirectoryChangedNotification);
    m_notifications.post(refreshProjectsListNotification,
                         {{QStringLiteral("directory"), getDefaultProjectsDirectory()}});
}

void ProjectDirectoryManager::checkContainerPath()
{
    // Resolving may itself fall back or reset when the custom folder is gone or unwritable.
    const QString oldPath = getProjectsDirectory();
    if (!isContainerPath(oldPath))
        return;
    debug(QStringLiteral("⚠️ [CRITICAL] Detected container path: ") + oldPath);
    const QString newPath = getDefaultProjectsDirectory();
    debug(QStringLiteral("🔄 [CRITICAL] Attempting to migrate from container to: ") + newPath);
    resetToDefaultDirectory();
    m_userDefaults.setValue(useCustomDirectoryKey, false);
    m_userDefaults.remove(customDirectoryKey);
    clearProjectsDirectoryCache();
    // The user is notified only while the old folder still exists, and at most once ever because
    // of directoryChangeAlertShownKey.
    if (exists(oldPath)) {
        debug(QStringLiteral("📋 [CRITICAL] Container path exists. Migration may be needed."));
        if (!m_userDefaults.boolValue(directoryChangeAlertShownKey, false)) {
            m_notifications.post(containerPathDetectedNotification,
                                 {{QStringLiteral("oldPath"), oldPath}, {QStringLiteral("newPath"), newPath}});
            m_userDefaults.setValue(directoryChangeAlertShownKey, true);
        }
    }
}

void ProjectDirectoryManager::verifyCustomDirectory()
{
    if (!isUsingCustomDirectory())
        return;
    const std::optional<QString> custom = getCustomDirectory();
    if (!custom) {
        // The flag is on but no usable path is stored, so everything is reset to the default root.
        debug(QStringLiteral("⚠️ [VERIFY] Custom directory is enabled but URL is nil. Resetting."));
        resetToDefaultDirectory();
        return;
    }
    if (exists(*custom))
        return;
    debug(QStringLiteral("⚠️ [VERIFY] Custom directory doesn't exist: ") + *custom);
    QString error;
    // A missing custom folder is created again first; a reset happens only when creation fails.
    if (makeFolder(*custom, &error)) {
        debug(QStringLiteral("✅ [VERIFY] Created missing custom directory: ") + *custom);
    } else {
        debug(QStringLiteral("❌ [VERIFY] Couldn't create custom directory, resetting: ") + error);
        resetToDefaultDirectory();
    }
}

void ProjectDirectoryManager::recreateProjectsDirectoryIfDeleted()
{
    // Only the default root is checked; a custom root is handled by verifyCustomDirectory.
    const QString root = getDefaultProjectsDirectory();
    if (exists(root))
        return;
    QString error;
    if (makeFolder(root, &error)) {
        debug(QStringLiteral("✅ [CRITICAL] Recreated deleted projects directory: ") + root);
        // Cleared so the next lookup resolves again after the folder came back.
        clearProjectsDirectoryCache();
    } else {
        debug(QStringLiteral("❌ [CRITICAL] Failed to recreate projects directory: ") + error);
    }
}

void ProjectDirectoryManager::ensureProjectsDirectoryExists()
{
    // Resolves through the cache and may pick the default root when the custom one is gone or
    // unwritable.
    const QString root = getProjectsDirectory();
    if (exists(root)) {
        debug(QStringLiteral("✅ Projects directory exists at: ") + root);
        return;
    }
    QString error;
    if (makeFolder(root, &error))
        debug(QStringLiteral("✅ Created projects directory at: ") + root);
    else
        debug(QStringLiteral("❌ Failed to create projects directory: ") + error);
}

void ProjectDirectoryManager::recordWritable(const QString& path, bool answer)
{
    std::lock_guard lock(m_mutex);
    // Negative answers are cached as well, so a folder that becomes writable still reads false
    // until the interval passes.
    m_writableDirectoryCache.insert(path, answer);
    m_lastDirectoryCheckTime.insert(path, m_clock->monotonicSeconds());
}

bool ProjectDirectoryManager::isDirectoryWritable(const QString& folder)
{
    const QString path = folder;
    {
        std::lock_guard lock(m_mutex);
        const auto answer = m_writableDirectoryCache.constFind(path);
        const auto time = m_lastDirectoryCheckTime.constFind(path);
        // A hit needs both an answer and a time for this exact path string, so "/a" and "/a/" are
        // cached apart.
        if (answer != m_writableDirectoryCache.constEnd() && time != m_lastDirectoryCheckTime.constEnd()
            && m_clock->monotonicSeconds() - *time < cacheValidityInterval) {
            return *answer;
        }
    }

    const QFileInfo info(path);
    // A missing path or a plain file is never writable.
    if (!info.exists() || !info.isDir()) {
        recordWritable(path, false);
        return false;
    }

    const QByteArray nativePath = QFile::encodeName(path);
    const QString homePrefix = m_homeFolder.endsWith(QLatin1Char('/')) ? m_homeFolder : m_homeFolder + QLatin1Char('/');
    // A fast path for folders inside home: "/home/u" and "/home/u/x" qualify, but "/home/u2" does
    // not because of the trailing slash in the prefix. Container paths always take the full write
    // test.
    if ((path == m_homeFolder || path.startsWith(homePrefix)) && !isContainerPath(path)
        && ::access(nativePath.constData(), W_OK | X_OK) == 0) {
        debug(QStringLiteral("✅ [WRITABLE] Home directory path assumed writable: ") + path);
        recordWritable(path, true);
        return true;
    }

    debug(QStringLiteral("🔍 [CRITICAL] Checking if directory is writable: ") + path);
    // A UUID in the name keeps concurrent checks of the same folder from colliding on one test
    // file.
    const QString testFile = QDir(path).filePath(
        QStringLiteral("write_test_%1.tmp").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    {
        QSaveFile writer(testFile);
        // QSaveFile writes to a temporary file and renames it on commit, so a successful commit
        // proves the folder accepts new entries.
        if (!writer.open(QIODevice::WriteOnly) || writer.write("test") != 4 || !writer.commit()) {
            debug(QStringLiteral("❌ [CRITICAL] Directory write test failed: ") + writer.errorString());
            recordWritable(path, false);
            return false;
        }
    }
    debug(QStringLiteral("✅ [CRITICAL] Successfully wrote test file: ") + testFile);
    QFile reader(testFile);
    if (!reader.open(QIODevice::ReadOnly)) {
        debug(QStringLiteral("❌ [CRITICAL] Directory write test failed: ") + reader.errorString());
        QFile::remove(testFile);
        recordWritable(path, false);
        return false;
    }
    const QByteArray content = reader.readAll();
    reader.close();
    // The bytes read back must be exactly "test".
    if (QString::fromUtf8(content) != QLatin1String("test")) {
        debug(QStringLiteral("⚠️ [CRITICAL] Test file read verification failed"));
        recordWritable(path, false);
        return false;
    }
    debug(QStringLiteral("✅ [CRITICAL] Successfully read test file"));
    // A folder where the test file cannot be removed also counts as unwritable.
    if (!QFile::remove(testFile)) {
        debug(QStringLiteral("❌ [CRITICAL] Directory write test failed: could not remove ") + testFile);
        recordWritable(path, false);
        return false;
    }
    debug(QStringLiteral("✅ [CRITICAL] Successfully removed test file"));
    recordWritable(path, true);
    return true;
}

bool ProjectDirectoryManager::isContainerPath(const QString& path)
{
    // Both substrings may appear anywhere: "/home/a/Library/Containers/app/Data/Documents"
    // matches, while a path with only one of them does not.
    return path.contains(QLatin1String("/Library/Containers/")) && path.contains(QLatin1String("/Data/"));
}

} // namespace zelvora
