#include "main_window/ProjectDurationCache.h"

#include "platform/GuiThread.h"
#include "platform/MediaProbe.h"
#include "platform/WaitingWork.h"
#include "projects/ProjectMetadata.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QPointer>

#include <cmath>

namespace zelvora {

namespace {

bool usable(double seconds)
{
    return std::isfinite(seconds) && seconds > 0;
}

} // namespace

ProjectDurationCache::ProjectDurationCache(Probe probe, MetadataDuration metadataDuration, QObject* parent)
    : QObject(parent)
    , m_probe(std::move(probe))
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
            const QString metadataPath = ProjectMetadata::pathInFolder(project.folderPath);
            // A video changed after metadata.json was last written (replaced while Zelvora was
            // closed) may have another length than the one stored: it is probed instead.
            const QFileInfo metadataFile(metadataPath);
            const QFileInfo videoFile(project.videoPath);
            if (metadataFile.exists() && videoFile.exists() && videoFile.lastModified() > metadataFile.lastModified())
                return std::nullopt;
            const std::optional<QJsonObject> metadata = ProjectMetadata::read(metadataPath);
            if (!metadata)
                return std::nullopt;
            const QJsonValue value = metadata->value(ProjectMetadata::durationKey);
            if (!value.isDouble())
                return std::nullopt;
            return value.toDouble();
        };
    }
}

ProjectDurationCache::Answer ProjectDurationCache::durationFor(const ProjectManager::Project& project)
{
    const QFileInfo file(project.videoPath);
    if (project.videoPath.isEmpty() || !file.isFile() || !file.isReadable())
        return {true, std::nullopt};

    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    const auto found = m_known.constFind(project.videoPath);
    if (found != m_known.cend() && found->size == size && found->modified == modified)
        return {true, found->duration};
    if (!m_inFlight.contains(project.videoPath)) {
        m_inFlight.insert(project.videoPath);
        // A file that changed since its last answer was replaced: the stored length is the old
        // video's, so only the file itself can tell.
        const bool replaced = found != m_known.cend();
        m_waiting.push_back(Request{project, size, modified, replaced});
        startNext();
    }
    return {false, std::nullopt};
}

void ProjectDurationCache::startNext()
{
    while (m_running < lookupsAtOnce && !m_waiting.empty()) {
        Request request = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_running;
        QPointer<ProjectDurationCache> self(this);
        // Reading metadata.json and the video may wait for a slow or remote disk. The worker
        // holds its own copies of the two functions: the cache may be gone when it ends.
        runWaitingWork([self, request, probe = m_probe, metadataDuration = m_metadataDuration] {
            std::optional<double> duration;
            if (!request.replaced)
                duration = metadataDuration(request.project);
            bool probed = false;
            if (!duration || !usable(*duration)) {
                probed = true;
                duration = probe(request.project.videoPath);
            }
            if (duration && !usable(*duration))
                duration.reset();
            runOnGuiThread(self, [self, request, duration, probed] { self->finish(request, duration, probed); });
        });
    }
}

void ProjectDurationCache::finish(const Request& request, std::optional<double> duration, bool probed)
{
    --m_running;
    if (probed)
        ++m_probeCount;
    // Kept for the file as it was when the lookup began: a file changed since is looked up again.
    m_known.insert(request.project.videoPath, Entry{request.size, request.modified, duration});
    m_inFlight.remove(request.project.videoPath);
    emit durationFound(request.project.videoPath);
    startNext();
}

} // namespace zelvora
