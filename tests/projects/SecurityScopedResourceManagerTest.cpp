/*
 * Tests SecurityScopedResourceManager with a settings store, a notification center and, in most
 * tests, a platform whose start and stop calls are counted and can be made to fail. Explicit
 * access is counted per URL: the first start calls the platform, later starts only raise a use
 * count, and the platform stop comes with the last release. Bookmarks are checked for resolving
 * into counted access and for staleness after a folder is replaced. The custom project folder is
 * checked for being saved in settings, refreshed when stale, rebuilt from a stored path, and
 * announced through recovered or failed notifications. Access to the custom folder goes straight
 * to the platform with no count.
 */
#include "projects/SecurityScopedResourceManager.h"

#include "support/LogCapture.h"
#include "platform/NotificationCenter.h"
#include "platform/SecurityBookmark.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelvora;
using zelvora::testing::LogCapture;

namespace {

class SecurityScopedResourceManagerTest : public ::testing::Test {
protected:
    // Makes a real Projects folder, since the standard platform and bookmark creation only succeed
    // on an existing path, and subscribes to both bookmark notifications so tests can inspect what
    // was posted.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = m_dir.filePath(QStringLiteral("Projects"));
        ASSERT_TRUE(QDir().mkpath(m_folder));
        // Both observers append to the same m_posted list, so the count and order across the two
        // notification names can be checked together.
        m_observations.emplace_back(m_notifications, SecurityScopedResourceManager::bookmarkFailedNotification,
                                    [this](const Notification& n) { m_posted << n; });
        m_observations.emplace_back(m_notifications, SecurityScopedResourceManager::bookmarkRecoveredNotification,
                                    [this](const Notification& n) { m_posted << n; });
    }

    // A platform whose calls are counted; starting fails for paths in m_refuse.
    SecurityScopedResourceManager::Platform countingPlatform()
    {
        // Starts from the standard platform and replaces only the two access calls; everything
        // else stays real.
        auto platform = SecurityScopedResourceManager::Platform::standard();
        platform.startAccessing = [this](const QUrl& url) {
            ++m_starts;
            // An attempt is counted even when it is refused.
            return !m_refuse.contains(url);
        };
        platform.stopAccessing = [this](const QUrl&) { ++m_stops; };
        return platform;
    }

    QTemporaryDir m_dir;
    QString m_folder;
    SettingsStore m_settings;
    NotificationCenter m_notifications;
    std::vector<NotificationObservation> m_observations;
    QList<Notification> m_posted;
    QList<QUrl> m_refuse;
    int m_starts = 0;
    int m_stops = 0;
};

} // namespace

TEST_F(SecurityScopedResourceManagerTest, CountsStartsAndStopsPerUrl)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications, countingPlatform());
    const QUrl url = QUrl::fromLocalFile(m_folder);
    LogCapture logs;

    // Two starts on one URL: only the first reaches the platform, and the bookmark data kept is
    // the data from the first start.
    EXPECT_TRUE(manager.startAccessing(url, "first"));
    EXPECT_TRUE(manager.startAccessing(url, "second"));
    EXPECT_EQ(m_starts, 1);
    EXPECT_EQ(manager.activeResource(url)->useCount, 2);
    EXPECT_EQ(manager.activeResource(url)->bookmarkData, QByteArray("first"));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("DEBUG: 🔑 [SECURITY] Incremented access count for Projects: 2")));

    // The first stop only lowers the count from 2 to 1; the platform stop waits for the last
    // release.
    manager.stopAccessing(url);
    EXPECT_TRUE(manager.isAccessing(url));
    EXPECT_EQ(m_stops, 0);
    manager.stopAccessing(url);
    EXPECT_FALSE(manager.isAccessing(url));
    EXPECT_EQ(m_stops, 1);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("DEBUG: 🔑 [SECURITY] Stopped accessing resource: Projects")));

    // A stop with no active access is only logged and never reaches the platform.
    manager.stopAccessing(url);
    EXPECT_EQ(m_stops, 1);
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("DEBUG: ⚠️ [SECURITY] Attempted to stop accessing resource that wasn't being accessed: Projects")));
}

TEST_F(SecurityScopedResourceManagerTest, FailedStartRecordsNothing)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications, countingPlatform());
    const QUrl url = QUrl::fromLocalFile(m_folder);
    // From here on the counting platform refuses this URL.
    m_refuse << url;
    EXPECT_FALSE(manager.startAccessing(url, {}));
    EXPECT_FALSE(manager.isAccessing(url));
    // Nothing was recorded, so this stop has nothing to release.
    manager.stopAccessing(url);
    EXPECT_EQ(m_stops, 0);

    // The standard platform grants access only to reachable paths.
    SecurityScopedResourceManager standard(m_settings, m_notifications);
    EXPECT_FALSE(standard.startAccessing(QUrl::fromLocalFile(m_dir.filePath("missing")), {}));
    EXPECT_TRUE(standard.startAccessing(url, {}));
}

TEST_F(SecurityScopedResourceManagerTest, ResolvesBookmarksIntoCountedAccess)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications, countingPlatform());
    // A real bookmark for the existing folder; the dereference relies on create succeeding for a
    // folder that exists.
    const QByteArray bookmark = *SecurityBookmark::create(m_folder);
    // Resolving also starts counted access to the URL and records the bookmark bytes with it.
    const auto url = manager.resolveBookmark(bookmark);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->toLocalFile(), m_folder);
    EXPECT_EQ(manager.activeResource(*url)->bookmarkData, bookmark);

    LogCapture logs;
    // Bytes that are not a bookmark give no URL, and the error is logged.
    EXPECT_EQ(manager.resolveBookmark("not a bookmark"), std::nullopt);
    EXPECT_TRUE(logs.contains(QStringLiteral("DEBUG: ❌ [SECURITY] Error resolving bookmark: ")));

    // A stale bookmark (another folder now at the path) still resolves, and says so.
    const QString replacement = m_dir.filePath(QStringLiteral("Replacement"));
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    // A different folder now sits at the same path, which makes the saved bookmark stale.
    ASSERT_TRUE(QDir().rename(replacement, m_folder));
    EXPECT_TRUE(manager.resolveBookmark(bookmark));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("DEBUG: ⚠️ [SECURITY] Bookmark is stale, may need to refresh")));
    // The stale resolve counted as a second start on the same URL.
    EXPECT_EQ(manager.activeResource(*url)->useCount, 2);
}

TEST_F(SecurityScopedResourceManagerTest, SavesAndResolvesTheCustomFolderBookmark)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications);
    // Saving stores the bookmark in settings under customDirectoryBookmarkKey.
    EXPECT_TRUE(manager.saveCustomDirectoryBookmark(QUrl::fromLocalFile(m_folder)));
    const QByteArray stored = m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey);
    EXPECT_EQ(SecurityBookmark::resolve(stored).path, m_folder);
    EXPECT_EQ(manager.resolveCustomDirectory(), QUrl::fromLocalFile(m_folder));

    // A folder that does not exist gets no bookmark; the stored one stays.
    LogCapture logs;
    EXPECT_FALSE(manager.saveCustomDirectoryBookmark(QUrl::fromLocalFile(m_dir.filePath("gone"))));
    EXPECT_EQ(m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey), stored);
    EXPECT_TRUE(logs.contains(QStringLiteral("DEBUG: ❌ [SECURITY] Failed to create security-scoped bookmark: ")));
}

TEST_F(SecurityScopedResourceManagerTest, RefreshesAStaleCustomFolderBookmark)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications);
    ASSERT_TRUE(manager.saveCustomDirectoryBookmark(QUrl::fromLocalFile(m_folder)));
    const QByteArray old = m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey);
    const QString replacement = m_dir.filePath(QStringLiteral("Replacement"));
    ASSERT_TRUE(QDir().mkpath(replacement));
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    ASSERT_TRUE(QDir().rename(replacement, m_folder));

    // Resolving a stale bookmark still yields the path and stores a fresh bookmark in its place.
    EXPECT_EQ(manager.resolveCustomDirectory(), QUrl::fromLocalFile(m_folder));
    const QByteArray refreshed = m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey);
    EXPECT_NE(refreshed, old);
    // The replacement bookmark is no longer stale.
    EXPECT_FALSE(SecurityBookmark::resolve(refreshed).stale);
}

TEST_F(SecurityScopedResourceManagerTest, CustomFolderFallsBackToTheStoredPath)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications);
    LogCapture logs;

    // Nothing stored.
    EXPECT_EQ(manager.resolveCustomDirectory(), std::nullopt);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("DEBUG: ℹ️ [SECURITY] No custom directory bookmark found in UserDefaults")));

    // A path without bookmark: a bookmark is made, resolved and announced.
    m_settings.setValue(SecurityScopedResourceManager::customProjectDirectoryPathKey, m_folder);
    EXPECT_EQ(manager.resolveCustomDirectory(), QUrl::fromLocalFile(m_folder));
    EXPECT_TRUE(m_settings.contains(SecurityScopedResourceManager::customDirectoryBookmarkKey));
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].name, QStringLiteral("SecurityBookmarkRecovered"));
    EXPECT_EQ(m_posted[0].userInfo.value(QStringLiteral("url")).toUrl(), QUrl::fromLocalFile(m_folder));

    // An unresolvable bookmark with an existing path: a new bookmark from the path.
    m_posted.clear();
    // Garbage in the bookmark key while the path key still points at a real folder.
    m_settings.setValue(SecurityScopedResourceManager::customDirectoryBookmarkKey, QByteArray("garbage"));
    EXPECT_EQ(manager.resolveCustomDirectory(), QUrl::fromLocalFile(m_folder));
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].name, QStringLiteral("SecurityBookmarkFailed"));
    // The failed notification carries an error text even though the folder was recovered from the
    // path.
    EXPECT_FALSE(m_posted[0].userInfo.value(QStringLiteral("error")).toString().isEmpty());
    EXPECT_TRUE(SecurityBookmark::resolve(m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey)).ok());

    // An unresolvable bookmark and a path that is gone: none, and the bookmark stays.
    m_posted.clear();
    m_settings.setValue(SecurityScopedResourceManager::customDirectoryBookmarkKey, QByteArray("garbage"));
    m_settings.setValue(SecurityScopedResourceManager::customProjectDirectoryPathKey, m_dir.filePath("gone"));
    EXPECT_EQ(manager.resolveCustomDirectory(), std::nullopt);
    ASSERT_EQ(m_posted.size(), 1);
    EXPECT_EQ(m_posted[0].name, QStringLiteral("SecurityBookmarkFailed"));
    // With no path to rebuild from, the bad bookmark is left as it was.
    EXPECT_EQ(m_settings.dataValue(SecurityScopedResourceManager::customDirectoryBookmarkKey), QByteArray("garbage"));
}

TEST_F(SecurityScopedResourceManagerTest, CustomFolderAccessIsNotCounted)
{
    SecurityScopedResourceManager manager(m_settings, m_notifications, countingPlatform());
    ASSERT_TRUE(manager.saveCustomDirectoryBookmark(QUrl::fromLocalFile(m_folder)));
    // Each start of the custom folder calls the platform; no count is kept, so isAccessing stays
    // false.
    const auto first = manager.startAccessingCustomDirectory();
    const auto second = manager.startAccessingCustomDirectory();
    ASSERT_TRUE(first);
    EXPECT_EQ(second, first);
    EXPECT_EQ(m_starts, 2);
    EXPECT_FALSE(manager.isAccessing(*first));
    // A single stop goes straight to the platform, whatever the number of starts before it.
    manager.stopAccessingCustomDirectory(*first);
    EXPECT_EQ(m_stops, 1);

    // Once the platform refuses the folder, no URL is returned.
    m_refuse << *first;
    EXPECT_EQ(manager.startAccessingCustomDirectory(), std::nullopt);
}
