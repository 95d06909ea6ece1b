#pragma once

#include "projects/ProjectManager.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// The lengths of the projects' videos for the projects page. A refresh must not open every video:
// the length stored in metadata.json is used when it is there, otherwise the file is probed once
// and the answer kept until the file's size or modification time changes. A video that no longer
// exists (or cannot be read) has no length.
class ProjectDurationCache {
public:
    using Probe = std::function<std::optional<double>(const QString& path)>;
    using MetadataDuration = std::function<std::optional<double>(const ProjectManager::Project& project)>;

    // Defaults: FFmpeg's demuxer, and the "duration" key of the project's metadata.json.
    explicit ProjectDurationCache(Probe probe = {}, MetadataDuration metadataDuration = {});

    std::optional<double> durationFor(const ProjectManager::Project& project);
    int probeCount() const { return m_probeCount; }

private:
    struct Entry {
        qint64 size = -1;
        QDateTime modified;
        std::optional<double> duration;
    };
    Probe m_probe;
    MetadataDuration m_metadataDuration;
    QHash<QString, Entry> m_probed;
    int m_probeCount = 0;
};

} // namespace zelvora
