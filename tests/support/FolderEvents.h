#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace zelvora::testing {

// Watches one folder (inotify) and tells what was done to its entries since the watch began:
// "created", "modified", "attributes", "moved out", "moved in" or "deleted", each followed by
// the entry's name. A file created and removed again between two looks still shows.
class FolderEvents {
public:
    explicit FolderEvents(const QString& folder)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(m_fd, QFile::encodeName(folder).constData(),
                                        IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
    }
    ~FolderEvents()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    bool isWatching() const { return m_fd >= 0 && m_watch >= 0; }

    // Everything recorded so far whose entry name `ignore` does not accept.
    QStringList events(const std::function<bool(const QString& name)>& ignore = {})
    {
        readPending();
        QStringList kept;
        for (const auto& [what, name] : m_events) {
            if (!ignore || !ignore(name))
                kept.append(what + QLatin1Char(' ') + name);
        }
        return kept;
    }

private:
    void readPending()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return; // EAGAIN: nothing more for now
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                const QString name = event->len ? QFile::decodeName(event->name) : QString();
                if (event->mask & IN_CREATE)
                    m_events.append({QStringLiteral("created"), name});
                if (event->mask & IN_MODIFY)
                    m_events.append({QStringLiteral("modified"), name});
                if (event->mask & IN_ATTRIB)
                    m_events.append({QStringLiteral("attributes"), name});
                if (event->mask & IN_MOVED_FROM)
                    m_events.append({QStringLiteral("moved out"), name});
                if (event->mask & IN_MOVED_TO)
                    m_events.append({QStringLiteral("moved in"), name});
                if (event->mask & IN_DELETE)
                    m_events.append({QStringLiteral("deleted"), name});
                offset += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    int m_fd = -1;
    int m_watch = -1;
    QList<QPair<QString, QString>> m_events;
};

} // namespace zelvora::testing
