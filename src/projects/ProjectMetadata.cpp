/*
 * Reads, writes and patches a project's metadata.json as a flat JSON object. read reports why it
 * failed through ReadFailure, which tells a file that could not be opened or read apart from one
 * read whole but malformed. update builds on read and write: it merges the changed keys into the
 * existing object, and under the SetAside policy it first moves a malformed file away with
 * setAside. Every write goes through QSaveFile, so the old file stays until commit succeeds.
 * setAside never renames over an existing path.
 */
#include "projects/ProjectMetadata.h"

#include "projects/ProjectsInternal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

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

std::optional<QJsonObject> ProjectMetadata::read(const QString& path, QString* error, ReadFailure* failure)
{
    // Every failure path goes through this one helper, so the message, the kind and the empty
    // result always agree.
    auto failed = [&](ReadFailure kind, const QString& message) -> std::optional<QJsonObject> {
        setError(error, message);
        if (failure)
            *failure = kind;
        return std::nullopt;
    };
    // Reset first, so a successful read leaves None in the caller's variable.
    if (failure)
        *failure = ReadFailure::None;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(ReadFailure::CannotRead, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll returns no error itself, so the device state is checked. A partial read counts as
    // CannotRead, never as Malformed.
    if (file.error() != QFileDevice::NoError)
        return failed(ReadFailure::CannotRead, QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return failed(ReadFailure::Malformed, QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                                                  .arg(path, parseError.errorString())
                                                  .arg(parseError.offset));
    }
    // Valid JSON with an array or scalar at the top level, such as [1,2], is still Malformed.
    if (!document.isObject())
        return failed(ReadFailure::Malformed, QStringLiteral("%1 does not hold a JSON object").arg(path));
    return document.object();
}

bool ProjectMetadata::write(const QString& path, const QJsonObject& object, QString* error)
{
    // QSaveFile writes to a temporary file, and only commit replaces path, so any failure keeps
    // the previous content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // A short write also fails; cancelWriting discards the temporary file.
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
    // Checked before reading, so update never creates a metadata file and a missing one fails
    // under either policy.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("%1 does not exist").arg(path));
        return false;
    }
    QString readError;
    ReadFailure failure = ReadFailure::None;
    std::optional<QJsonObject> object = read(path, &readError, &failure);
    if (!object) {
        // Only a file that was read whole and is malformed goes aside; one that cannot be opened
        // now may be readable later and is left alone.
        if (policy == UnreadableFile::Refuse || failure != ReadFailure::Malformed) {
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
        // After setting aside, the new file holds only the keys in changes.
        object = QJsonObject();
    }
    // insert replaces existing keys, so a key in changes always wins over the stored value.
    for (auto it = changes.begin(); it != changes.end(); ++it)
        object->insert(it.key(), it.value());
    return write(path, *object, error);
}

std::optional<QString> ProjectMetadata::setAside(const QString& path, QString* error)
{
    // With stem S = "<path>.unreadable.<seconds>", the candidates are S, then S-1, S-2 and so on,
    // until one is neither an existing entry nor a dangling symlink.
    const QString stem = QStringLiteral("%1.unreadable.%2").arg(path).arg(QDateTime::currentSecsSinceEpoch());
    QString candidate = stem;
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = QStringLiteral("%1-%2").arg(stem).arg(n);
    // Never over an existing file, even one that appeared just now.
    const QByteArray source = QFile::encodeName(path);
    const QByteArray target = QFile::encodeName(candidate);
    // RENAME_NOREPLACE makes the kernel refuse a target that appeared after the loop's check. That
    // case ends in EEXIST and the error path, not an overwrite.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return candidate;
    const int code = errno;
    // A file system that cannot refuse replacement itself: QFile checks for the target first.
    if ((code == EINVAL || code == ENOSYS) && QFile::rename(path, candidate))
        return candidate;
    setError(error, QStringLiteral("Cannot set %1 aside: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
    return std::nullopt;
}

} // namespace zelvora
