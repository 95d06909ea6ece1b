#include "main_window/ProjectDurationCache.h"

#include "platform/MediaProbe.h"
#include "projects/ProjectMetadata.h"

#include <QFileInfo>
#include <QJsonValue>

#include <cmath>

namespace zelvora {

namespace {

bool usable(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

} // namespace

ProjectDurationCache::ProjectDurationCache(Probe probe, MetadataDuration metadataDuration)
    : m_probe(std::move(probe))
    , m_metadataDuration(std::move(metadataDuration))
{
    if (!m_probe) {
        m_probe = [](const QString& path) -> std::optional<double> {
            const MediaProbe::Result result = MediaProbe::probe(path);
            if (!result.ok)
                return std::nullopt;
            return result.duration;
        };
    }
    if (!m_metadataDuration) {
        m_metadataDuration = [](const ProjectManager::Project& project) -> std::optional<double> {
            const std::optional<QJsonObject> metadata =
                ProjectMetadata::read(ProjectMetadata::pathInFolder(project.folderPath));
            if (!metadata)
                return std::nullopt;
            const QJsonValue value = metadata->value(ProjectMetadata::durationKey);
            if (!value.isDouble())
                return std::nullopt;
            return value.toDouble();
        };
    }
}

std::optional<double> ProjectDurationCache::durationFor(const ProjectManager::Project& project)
{
    const QFileInfo file(project.videoPath);
    if (project.videoPath.isEmpty() || !file.isFile() || !file.isReadable())
        return std::nullopt;
    if (const std::optional<double> stored = m_metadataDuration(project); stored && usable(*stored))
        return stored;

    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    auto found = m_probed.find(project.videoPath);
    if (found != m_probed.end() && found->size == size && found->modified == modified)
        return found->duration;
    ++m_probeCount;
    std::optional<double> duration = m_probe(project.videoPath);
    if (duration && !usable(*duration))
        duration.reset();
    m_probed.insert(project.videoPath, Entry{size, modified, duration});
    return duration;
}

} // namespace zelvora
