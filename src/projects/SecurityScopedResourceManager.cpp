/*
 * Tracks access to user-picked files and folders with a use count per URL, and keeps the custom
 * projects folder's bookmark in the settings store. All platform work goes through the Platform
 * hooks, and the constructor fills any hook left empty with the standard one. startAccessing and
 * stopAccessing share m_activeResources under a shared mutex: only the first start for a URL calls
 * the platform, and only the stop that drops the count below 1 ends access. resolveBookmark feeds
 * its resolved URL into that counted path, while the custom-folder methods resolve, refresh or
 * recreate the stored bookmark and call the platform directly, outside the counts.
 */
#include "projects/SecurityScopedResourceManager.h"

#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/SecurityBookmark.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>

#include <mutex>

namespace zelvora {

namespace {

// Tag passed with every log call in this file.
const QString kTag = QStringLiteral("SECURITY");

// Short name for log lines: the file name of a local path, otherwise the last segment of the URL's
// path.
QString nameOf(const QUrl& url)
{
    return url.isLocalFile() ? QFileInfo(url.toLocalFile()).fileName() : url.fileName();
}

// Path text for log lines: the local path for file URLs, otherwise the URL's path component
// without scheme or host.
QString pathOf(const QUrl& url)
{
    return url.isLocalFile() ? url.toLocalFile() : url.path();
}

} // namespace

// These two key texts match UserSettingsManager's bookmark and path keys, so both classes read and
// write the same store entries.
const QString SecurityScopedResourceManager::customDirectoryBookmarkKey = QStringLiteral("Zelvora.customDirectoryBookmark");
const QString SecurityScopedResourceManager::customProjectDirectoryPathKey = QStringLiteral("Zelvora.customProjectDirectoryPath");
// Posted through the notification center when the custom folder's bookmark fails to resolve, or is
// recreated from the stored path and resolves again.
const QString SecurityScopedResourceManager::bookmarkFailedNotification = QStringLiteral("SecurityBookmarkFailed");
const QString SecurityScopedResourceManager::bookmarkRecoveredNotification = QStringLiteral("SecurityBookmarkRecovered");

SecurityScopedResourceManager::Platform SecurityScopedResourceManager::Platform::standard()
{
    Platform platform;
    // Non-local URLs report failure without reaching SecurityBookmark.
    platform.startAccessing = [](const QUrl& url) { return url.isLocalFile() && SecurityBookmark::startAccessing(url.toLocalFile()); };
    platform.stopAccessing = [](const QUrl& url) { SecurityBookmark::stopAccessing(url.toLocalFile()); };
    // A non-local URL fails here with an error text for the caller; a local one gets a read-write
    // bookmark from SecurityBookmark.
    platform.createBookmark = [](const QUrl& url, QString* error) -> std::optional<QByteArray> {
        if (!url.isLocalFile()) {
            if (error)
                *error = QStringLiteral("Only local files and folders can be bookmarked.");
            return std::nullopt;
        }
        return SecurityBookmark::create(url.toLocalFile(), SecurityBookmark::Scope::ReadWrite, error);
    };
    return platform;
}

SecurityScopedResourceManager& SecurityScopedResourceManager::shared()
{
    // Function-local static, so it is built once on first use, thread-safely, from the shared
    // settings store and notification center with the standard platform calls.
    static SecurityScopedResourceManager manager(SettingsStore::shared(), NotificationCenter::shared());
    return manager;
}

SecurityScopedResourceManager::SecurityScopedResourceManager(SettingsStore& settings, NotificationCenter& notifications,
                                                             Platform platform)
    : m_settings(settings)
    , m_notifications(notifications)
    , m_platform(std::move(platform))
{
    // A caller such as a test may set only some hooks; each empty one falls back to the standard
    // call, so later code invokes all three without null checks.
    const Platform standard = Platform::standard();
    if (!m_platform.startAccessing)
        m_platform.startAccessing = standard.startAccessing;
    if (!m_platform.stopAccessing)
        m_platform.stopAccessing = standard.stopAccessing;
    if (!m_platform.createBookmark)
        m_platform.createBookmark = standard.createBookmark;
}

// MARK: - Counted access

bool SecurityScopedResourceManager::startAccessing(const QUrl& url, const QByteArray& bookmarkData)
{
    // The exclusive lock is held through the lookup, the platform call and the insert, so two
    // threads starting the same URL cannot both reach the platform.
    std::unique_lock lock(m_resourceLock);
    auto it = m_activeResources.find(url);
    // Already active: only the count rises; the bookmarkData passed now is dropped and the data
    // from the first start stays.
    if (it != m_activeResources.end()) {
        it->useCount += 1;
        log(LogKind::Key, QStringLiteral("Incremented access count for %1: %2").arg(nameOf(url)).arg(it->useCount), kTag);
        return true;
    }
    // A failed platform start records nothing, so a later stopAccessing for this URL only logs a
    // warning.
    if (!m_platform.startAccessing(url)) {
        log(LogKind::Failure, QStringLiteral("Failed to start accessing resource: ") + nameOf(url), kTag);
        return false;
    }
    // A new entry starts at a count of 1. Example: start, start, stop leaves a count of 1 and
    // access still open; one more stop ends it.
    m_activeResources.insert(url, ActiveResource{1, bookmarkData});
    log(LogKind::Key, QStringLiteral("Started accessing resource: ") + nameOf(url), kTag);
    return true;
}

void SecurityScopedResourceManager::stopAccessing(const QUrl& url)
{
    std::unique_lock lock(m_resourceLock);
    auto it = m_activeResources.find(url);
    // Stopping a URL that is not tracked is a logged no-op, so an extra stop never reaches the
    // platform.
    if (it == m_activeResources.end()) {
        log(LogKind::Warning, QStringLiteral("Attempted to stop accessing resource that wasn't being accessed: ") + nameOf(url), kTag);
        return;
    }
    // Example: a count of 1 gives 0, which ends access and removes the entry; a count of 3 gives
    // 2, which is stored back.
    const int count = it->useCount - 1;
    if (count < 1) {
        m_platform.stopAccessing(url);
        m_activeResources.erase(it);
        log(LogKind::Key, QStringLiteral("Stopped accessing resource: ") + nameOf(url), kTag);
        return;
    }
    it->useCount = count;
    log(LogKind::Key, QStringLiteral("Decremented access count for %1: %2").arg(nameOf(url)).arg(count), kTag);
}

bool SecurityScopedResourceManager::isAccessing(const QUrl& url) const
{
    // Shared lock: readers run together but wait for any start or stop in progress.
    std::shared_lock lock(m_resourceLock);
    return m_activeResources.contains(url);
}

std::optional<SecurityScopedResourceManager::ActiveResource> SecurityScopedResourceManager::activeResource(const QUrl& url) const
{
    std::shared_lock lock(m_resourceLock);
    const auto it = m_activeResources.constFind(url);
    if (it == m_activeResources.constEnd())
        return std::nullopt;
    // Returns a copy of the entry, so the caller sees the count as it was at the call.
    return it.value();
}

// MARK: - Bookmarks

std::optional<QUrl> SecurityScopedResourceManager::resolveBookmark(const QByteArray& bookmarkData)
{
    // Resolution runs without the lock; only the counted start below takes it.
    const SecurityBookmark::Resolution resolution = SecurityBookmark::resolve(bookmarkData);
    if (!resolution.ok()) {
        log(LogKind::Failure, QStringLiteral("Error resolving bookmark: ") + resolution.error, kTag);
        return std::nullopt;
    }
    // A stale bookmark is still used here and is not rewritten, unlike in resolveCustomDirectory.
    if (resolution.stale)
        log(LogKind::Warning, QStringLiteral("Bookmark is stale, may need to refresh"), kTag);
    const QUrl url = QUrl::fromLocalFile(resolution.path);
    // The URL is returned only after a successful counted start, so each returned URL carries one
    // count for the caller to release.
    if (!startAccessing(url, bookmarkData))
        return std::nullopt;
    return url;
}

bool SecurityScopedResourceManager::saveCustomDirectoryBookmark(const QUrl& folder)
{
    QString error;
    // On failure the bookmark already stored under the key is left as it was.
    const auto data = m_platform.createBookmark(folder, &error);
    if (!data) {
        log(LogKind::Failure, QStringLiteral("Failed to create security-scoped bookmark: ") + error, kTag);
        return false;
    }
    // Overwrites any earlier bookmark under the shared key; the path key is not written here.
    m_settings.setValue(customDirectoryBookmarkKey, *data);
    log(LogKind::Success, QStringLiteral("Successfully saved security-scoped bookmark for custom directory: ") + pathOf(folder), kTag);
    return true;
}

std::optional<QUrl> SecurityScopedResourceManager::resolveCustomDirectory()
{
    const QByteArray stored = m_settings.dataValue(customDirectoryBookmarkKey);
    // Whether the key exists, not whether the read data is empty, decides which branch runs.
    const bool hasBookmark = m_settings.contains(customDirectoryBookmarkKey);

    // Fallback source: the plain stored path, used only if it is non-empty and exists on disk at
    // the time of the call.
    auto existingStoredPath = [this]() -> std::optional<QString> {
        const QString path = m_settings.stringValue(customProjectDirectoryPathKey);
        if (path.isEmpty() || !QFileInfo::exists(path))
            return std::nullopt;
        return path;
    };

    if (hasBookmark) {
        const SecurityBookmark::Resolution resolution = SecurityBookmark::resolve(stored);
        if (resolution.ok()) {
            const QUrl url = QUrl::fromLocalFile(resolution.path);
            // A stale bookmark is rewritten from the resolved URL; that URL is returned whether or
            // not the save succeeds.
            if (resolution.stale) {
                log(LogKind::Warning, QStringLiteral("Custom directory bookmark is stale, attempting to refresh"), kTag);
                saveCustomDirectoryBookmark(url);
            }
            log(LogKind::Success, QStringLiteral("Successfully resolved custom directory bookmark: ") + resolution.path, kTag);
            return url;
        }
        // The failure is logged and posted with its text under "error" before any fallback is
        // tried, so listeners hear of it even when the fallback works.
        log(LogKind::Failure, QStringLiteral("Failed to resolve security-scoped bookmark: ") + resolution.error, kTag);
        m_notifications.post(bookmarkFailedNotification, {{QStringLiteral("error"), resolution.error}});
        // Without a usable stored path the result is none; with one, a fresh bookmark is made from
        // it and the path's URL is returned even if that save fails.
        const auto path = existingStoredPath();
        if (!path)
            return std::nullopt;
        log(LogKind::Search, QStringLiteral("Bookmark resolution failed, falling back to path: ") + *path, kTag);
        const QUrl url = QUrl::fromLocalFile(*path);
        if (saveCustomDirectoryBookmark(url))
            log(LogKind::Success, QStringLiteral("Created new bookmark after resolution failure"), kTag);
        return url;
    }

    // No bookmark key at all: try to build one from the stored path.
    log(LogKind::Info, QStringLiteral("No custom directory bookmark found in UserDefaults"), kTag);
    const auto path = existingStoredPath();
    if (!path)
        return std::nullopt;
    log(LogKind::Search, QStringLiteral("Found path without bookmark, attempting to create bookmark for: ") + *path, kTag);
    const QUrl url = QUrl::fromLocalFile(*path);
    // After a successful save the new bookmark is read back and resolved; only that resolved URL
    // is posted, under "url", with the recovered notification.
    if (saveCustomDirectoryBookmark(url)) {
        log(LogKind::Success, QStringLiteral("Successfully created new bookmark for existing path"), kTag);
        if (m_settings.contains(customDirectoryBookmarkKey)) {
            const SecurityBookmark::Resolution resolution =
                SecurityBookmark::resolve(m_settings.dataValue(customDirectoryBookmarkKey));
            if (resolution.ok()) {
                const QUrl resolved = QUrl::fromLocalFile(resolution.path);
                log(LogKind::Success, QStringLiteral("Successfully resolved newly created bookmark: ") + resolution.path, kTag);
                m_notifications.post(bookmarkRecoveredNotification, {{QStringLiteral("url"), resolved}});
                return resolved;
            }
            log(LogKind::Warning, QStringLiteral("Failed to resolve newly created bookmark: ") + resolution.error, kTag);
            // The failure is posted, and control falls through to return the unresolved path URL.
            m_notifications.post(bookmarkFailedNotification, {{QStringLiteral("error"), resolution.error}});
        }
    }
    // Reached when the save failed or the new bookmark would not resolve: the caller still gets
    // the stored path's URL.
    log(LogKind::Warning, QStringLiteral("Returning URL without security scope as fallback"), kTag);
    return url;
}

std::optional<QUrl> SecurityScopedResourceManager::startAccessingCustomDirectory()
{
    // Resolving does not start access; this method starts it once through the platform, outside
    // the counts, so isAccessing stays false for this URL.
    const auto url = resolveCustomDirectory();
    if (!url)
        return std::nullopt;
    if (m_platform.startAccessing(*url)) {
        log(LogKind::Success, QStringLiteral("Started accessing custom directory: ") + pathOf(*url), kTag);
        return url;
    }
    log(LogKind::Failure, QStringLiteral("Failed to start accessing custom directory: ") + pathOf(*url), kTag);
    return std::nullopt;
}

void SecurityScopedResourceManager::stopAccessingCustomDirectory(const QUrl& folder)
{
    // Calls the platform directly and leaves m_activeResources alone, so it does not release a
    // count taken by startAccessing.
    m_platform.stopAccessing(folder);
    log(LogKind::Success, QStringLiteral("Stopped accessing custom directory: ") + pathOf(folder), kTag);
}

} // namespace zelvora
