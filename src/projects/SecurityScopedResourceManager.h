#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <shared_mutex>

namespace zelvora {

class SettingsStore;
class NotificationCenter;

// Access to files and folders the user picked: counted access to any URL, resolving stored
// bookmarks, and the bookmark of the custom projects folder.
class SecurityScopedResourceManager {
public:
    // The platform calls this manager makes; tests replace them.
    struct Platform {
        std::function<bool(const QUrl&)> startAccessing;
        std::function<void(const QUrl&)> stopAccessing;
        // Creates read-write bookmark data for a folder; on failure none and the error text.
        std::function<std::optional<QByteArray>(const QUrl&, QString*)> createBookmark;
        static Platform standard();
    };

    struct ActiveResource {
        int useCount = 0;
        QByteArray bookmarkData;
    };

    static const QString customDirectoryBookmarkKey;   // "Zelvora.customDirectoryBookmark"
    static const QString customProjectDirectoryPathKey; // "Zelvora.customProjectDirectoryPath"
    static const QString bookmarkFailedNotification;    // "SecurityBookmarkFailed"
    static const QString bookmarkRecoveredNotification; // "SecurityBookmarkRecovered"

    static SecurityScopedResourceManager& shared();

    SecurityScopedResourceManager(SettingsStore& settings, NotificationCenter& notifications,
                                  Platform platform = Platform::standard());

    // Counted access: the first start really starts access, later ones only count; the stop that
    // brings the count below 1 really stops it.
    bool startAccessing(const QUrl& url, const QByteArray& bookmarkData);
    void stopAccessing(const QUrl& url);
    bool isAccessing(const QUrl& url) const;
    std::optional<ActiveResource> activeResource(const QUrl& url) const;

    // Resolves bookmark data and makes a counted start on the result; the caller balances it with
    // stopAccessing.
    std::optional<QUrl> resolveBookmark(const QByteArray& bookmarkData);

    // The custom projects folder's bookmark.
    bool saveCustomDirectoryBookmark(const QUrl& folder);
    std::optional<QUrl> resolveCustomDirectory();
    // Uncounted start and stop of access to the custom folder.
    std::optional<QUrl> startAccessingCustomDirectory();
    void stopAccessingCustomDirectory(const QUrl& folder);

private:
    SettingsStore& m_settings;
    NotificationCenter& m_notifications;
    Platform m_platform;
    mutable std::shared_mutex m_resourceLock; // guards m_activeResources
    QHash<QUrl, ActiveResource> m_activeResources;
};

} // namespace zelvora
