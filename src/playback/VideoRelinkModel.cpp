#include "playback/VideoRelinkModel.h"

#include "platform/Log.h"
#include "platform/SecurityBookmark.h"
#include "playback/VideoRelinkCheck.h"
#include "projects/ProjectDirectoryManager.h"
#include "projects/ProjectMetadata.h"

#include <QFileInfo>
#include <QJsonObject>

#include <cmath>

namespace zelvora {

VideoRelinkModel::VideoRelinkModel(ProjectManager::Project project, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_project(std::move(project))
    , m_deps(std::move(dependencies))
{
    if (!m_deps.projectFolder)
        m_deps.projectFolder = [](const QString& name) {
            return ProjectDirectoryManager::shared().getProjectDirectory(name, "VideoRelinkView");
        };
    if (!m_deps.probe)
        m_deps.probe = [](const QString& path) { return MediaProbe::probe(path); };
    if (!m_deps.createBookmark)
        m_deps.createBookmark = [](const QString& path, QString* error) {
            return SecurityBookmark::create(path, SecurityBookmark::Scope::ReadOnly, error);
        };
    if (!m_deps.startAccessing)
        m_deps.startAccessing = [](const QString& path) { return SecurityBookmark::startAccessing(path); };
    if (!m_deps.stopAccessing)
        m_deps.stopAccessing = [](const QString& path) { SecurityBookmark::stopAccessing(path); };
    if (!m_deps.reloadProjects)
        m_deps.reloadProjects = [] { ProjectManager::shared().loadProjects(); };
}

VideoRelinkModel::VideoRelinkModel(ProjectManager::Project project, QObject* parent)
    : VideoRelinkModel(std::move(project), Dependencies{}, parent)
{
}

bool VideoRelinkModel::canRelink() const
{
    return m_selectedPath && m_validationStatus != ValidationStatus::invalid && !m_isProcessing;
}

QString VideoRelinkModel::statusSymbol(ValidationStatus status)
{
    switch (status) {
    case ValidationStatus::valid: return QStringLiteral("checkmark.circle.fill");
    case ValidationStatus::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case ValidationStatus::pending:
    case ValidationStatus::invalid: break;
    }
    return QStringLiteral("xmark.circle.fill");
}

QString VideoRelinkModel::metadataPath() const
{
    const QString folder = m_deps.projectFolder(m_project.name);
    return folder.isEmpty() ? QString() : ProjectMetadata::pathInFolder(folder);
}

void VideoRelinkModel::setVerdict(ValidationStatus status, const QString& message)
{
    m_validationStatus = status;
    m_validationMessage = message;
    emit changed();
}

void VideoRelinkModel::handleFileSelection(const QStringList& paths, const QString& error)
{
    if (!error.isEmpty()) {
        setVerdict(ValidationStatus::invalid, QStringLiteral("Error selecting file: ") + error);
        return;
    }
    if (paths.isEmpty())
        return;
    const QString path = paths.first();
    const bool granted = m_deps.startAccessing(path);
    m_selectedPath = path;
    validateSelectedFile(path);
    if (granted)
        m_deps.stopAccessing(path);
}

void VideoRelinkModel::validateSelectedFile(const QString& path)
{
    setVerdict(ValidationStatus::pending, QStringLiteral("Validating file..."));
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile()) {
        setVerdict(ValidationStatus::invalid, QStringLiteral("File does not exist or is not accessible."));
        return;
    }
    const MediaProbe::Result probe = m_deps.probe(path);
    if (!probe.ok || !probe.hasVideo) {
        setVerdict(ValidationStatus::invalid, QStringLiteral("Selected file does not contain video tracks."));
        return;
    }
    const QString metadata = metadataPath();
    if (metadata.isEmpty() || !QFileInfo::exists(metadata)) {
        setVerdict(ValidationStatus::warning,
                   QStringLiteral("Original video metadata not found. The file appears to be a valid video, but we "
                                  "cannot verify if it matches the original."));
        return;
    }
    const std::optional<QJsonObject> object = ProjectMetadata::read(metadata);
    if (!object) {
        setVerdict(ValidationStatus::warning,
                   QStringLiteral("Could not compare with original video metadata. The file appears to be a valid "
                                  "video, but we cannot verify if it matches the original."));
        return;
    }
    const std::optional<qint64> size = probe.fileSize >= 0 ? std::optional<qint64>(probe.fileSize) : std::nullopt;
    const double duration = probe.duration.value_or(std::nan(""));
    const QStringList issues = VideoRelinkCheck::issues(VideoRelinkCheck::recordedValues(*object), size,
                                                        QStringLiteral("the file's size cannot be read"), duration);
    setVerdict(issues.isEmpty() ? ValidationStatus::valid : ValidationStatus::warning,
               VideoRelinkCheck::issuesMessage(issues));
}

void VideoRelinkModel::relinkVideo(const QString& path)
{
    m_isProcessing = true;
    emit changed();
    const bool granted = m_deps.startAccessing(path);

    QString error;
    bool ok = false;
    do {
        const std::optional<QByteArray> bookmark = m_deps.createBookmark(path, &error);
        if (!bookmark) {
            if (error.isEmpty())
                error = QStringLiteral("The bookmark of the file could not be made");
            break;
        }
        const MediaProbe::Result probe = m_deps.probe(path);
        const qint64 size = probe.fileSize >= 0 ? probe.fileSize : 0;
        const QString metadata = metadataPath();
        if (metadata.isEmpty() || !QFileInfo::exists(metadata)) {
            error = QStringLiteral("Metadata file not found");
            break;
        }
        QJsonObject changes{
            {ProjectMetadata::videoPathKey, QFileInfo(path).absoluteFilePath()},
            {ProjectMetadata::bookmarkDataKey, QString::fromLatin1(bookmark->toBase64())},
            {ProjectMetadata::fileSizeKey, size},
        };
        if (probe.ok && probe.duration && std::isfinite(*probe.duration))
            changes.insert(ProjectMetadata::durationKey, *probe.duration);
        // Written through a temporary file; every other key keeps its value, and a file that
        // cannot be read or parsed is left as it is.
        if (!ProjectMetadata::update(metadata, changes, &error))
            break;
        ok = true;
    } while (false);

    if (ok) {
        logLine(QStringLiteral("DEBUG: ✅ Successfully updated project metadata with new video file"));
        m_deps.reloadProjects();
    } else {
        logLine(QStringLiteral("DEBUG: ❌ Error updating project metadata: ") + error);
    }
    if (granted)
        m_deps.stopAccessing(path);

    QMetaObject::invokeMethod(this, [this, ok, error] {
        m_isProcessing = false;
        if (ok) {
            emit changed();
            emit succeeded();
        } else {
            setVerdict(ValidationStatus::invalid, QStringLiteral("Error relinking file: ") + error);
        }
    }, Qt::QueuedConnection);
}

void VideoRelinkModel::cancel()
{
    emit cancelled();
}

} // namespace zelvora
