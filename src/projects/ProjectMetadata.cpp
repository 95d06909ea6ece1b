#include "projects/ProjectMetadata.h"

#include "projects/ProjectsInternal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace zelvora {

const QString ProjectMetadata::fileName = QStringLiteral("metadata.json");
const QString ProjectMetadata::projectNameKey = QStringLiteral("projectName");
const QString ProjectMetadata::videoPathKey = QStringLiteral("videoPath");
const QString ProjectMetadata::createdAtKey = QStringLiteral("createdAt");
const QString ProjectMetadata::bookmarkDataKey = QStringLiteral("bookmarkData");
const QString ProjectMetadata::fileSizeKey = QStringLiteral("fileSize");
const QString ProjectMetadata::durationKey = QStringLiteral("duration");
const QString ProjectMetadata::selectedAudioTrackKey = QStringLiteral("selectedAudioTrack");

QString ProjectMetadata::pathInFolder(const QString& projectFolder)
{
    return QDir(projectFolder).filePath(fileName);
}

std::optional<QJsonObject> ProjectMetadata::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                            .arg(path, parseError.errorString())
                            .arg(parseError.offset));
        return std::nullopt;
    }
    if (!document.isObject()) {
        setError(error, QStringLiteral("%1 does not hold a JSON object").arg(path));
        return std::nullopt;
    }
    return document.object();
}

bool ProjectMetadata::write(const QString& path, const QJsonObject& object, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        file.cancelWriting();
        return false;
    }
    return true;
}

bool ProjectMetadata::update(const QString& path, const QJsonObject& changes, QString* error,
                             UnreadableFile policy, QString* setAsidePath)
{
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("%1 does not exist").arg(path));
        return false;
    }
    QString readError;
    std::optional<QJsonObject> object = read(path, &readError);
    if (!object) {
        if (policy == UnreadableFile::Refuse) {
            setError(error, readError);
            return false;
        }
        QString asideError;
        const std::optional<QString> aside = setAside(path, &asideError);
        if (!aside) {
            setError(error, QStringLiteral("%1; %2").arg(readError, asideError));
            return false;
        }
        if (setAsidePath)
            *setAsidePath = *aside;
        object = QJsonObject();
    }
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object->insert(it.key(), it.value());
    return write(path, *object, error);
}

std::optional<QString> ProjectMetadata::setAside(const QString& path, QString* error)
{
    const QString stem = QStringLiteral("%1.unreadable.%2").arg(path).arg(QDateTime::currentSecsSinceEpoch());
    QString candidate = stem;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = QStringLiteral("%1-%2").arg(stem).arg(n);
    if (!QFile::rename(path, candidate)) {
        setError(error, QStringLiteral("Cannot set %1 aside").arg(path));
        return std::nullopt;
    }
    return candidate;
}

} // namespace zelvora
