#pragma once

#include "projects/ProjectManager.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

namespace zelvora {

// The lengths of the projects' videos for the projects page. A refresh never opens a video on the
// GUI thread: a length not yet known is looked up in the background (the "duration" stored in
// metadata.json when it is there and not older than the video, otherwise the file is probed once), a
// few files at a time, and `durationFound` says when it is known. The answer is kept until the
// file's size or modification time changes; the file is then probed again. A video that no longer exists (or cannot be read) has no length. GUI thread only.
class ProjectDurationCache : public QObject {
    Q_OBJECT
public:
    // Both run on a worker thread.
    using Probe = std::function<std::optional<double>(const QString& path)>;
    using MetadataDuration = std::function<std::optional<double>(const ProjectManager::Project& project)>;

    struct Answer {
        bool known = false;            // false: being looked up; `durationFound` follows
        std::optional<double> seconds; // when known: the length, or none when there is none
    };

    // Lookups running side by side; the rest wait their turn, so a page of many projects neither
    // crowds the waiting-work pool nor reads many videos at once.
    static constexpr int lookupsAtOnce = 2;

    // Defaults: FFmpeg's demuxer, and the "duration" key of the project's metadata.json.
    explicit ProjectDurationCache(Probe probe = {}, MetadataDuration metadataDuration = {}, QObject* parent = nullptr);

    // The length when it is known; otherwise starts its lookup (once per file) and answers "not
    // known yet".
    Answer durationFor(const ProjectManager::Project& project);
    // Videos opened so far (stored lengths do not count).
    int probeCount() const { return m_probeCount; }
    // Lookups waiting or running.
    int lookupsPending() const { return static_cast<int>(m_inFlight.size()); }

signals:
    // The length of this video is now known (it may be none).
    void durationFound(const QString& videoPath);

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        std::optional<double> duration;
    };
    struct Request {
        ProjectManager::Project project;
        qint64 size = -1;
        QDateTime modified;
        bool replaced = false; // the file changed since an earlier answer
    };
    void startNext();
    void finish(const Request& request, std::optional<double> duration, bool probed);

    Probe m_probe;
    MetadataDuration m_metadataDuration;
    QHash<QString, Entry> m_known;
    QSet<QString> m_inFlight;      // waiting or running, by video path
    std::deque<Request> m_waiting;
    int m_running = 0;
    int m_probeCount = 0;
};

} // namespace zelvora
