/*
 * Encodes a path and its file identity as compact JSON in base64, and decodes it back. create
 * records the cleaned absolute path with the device and inode that stat reports for it. resolve
 * and scope both go through decode, which rejects anything that is not this kind and version or
 * that lacks an absolute path. resolve then stats the path again and marks the bookmark stale when
 * the device or inode differ.
 */
#include "platform/SecurityBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace zelvora {

namespace {

constexpr int kFormatVersion = 1;
const QString kKind = QStringLiteral("zelvora-bookmark");

struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
};

// stat follows symbolic links, so the identity is that of the file a link points to.
std::optional<FileIdentity> identityOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

QString scopeText(SecurityBookmark::Scope scope)
{
    return scope == SecurityBookmark::Scope::ReadOnly ? QStringLiteral("read-only") : QStringLiteral("read-write");
}

std::optional<QJsonObject> decode(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    // AbortOnBase64DecodingErrors makes any invalid character fail the whole decode instead of
    // being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(data, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(*decoded, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    // A missing kind or version reads as an empty string or 0, so data without them is rejected.
    if (object.value(QStringLiteral("kind")).toString() != kKind
        || object.value(QStringLiteral("version")).toInt() != kFormatVersion)
        return std::nullopt;
    const QString path = object.value(QStringLiteral("path")).toString();
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return object;
}

} // namespace

std::optional<QByteArray> SecurityBookmark::create(const QString& path, Scope scope, QString* error)
{
    auto fail = [error](const QString& message) -> std::optional<QByteArray> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return fail(QStringLiteral("A bookmark needs an absolute path, not \"%1\".").arg(path));
    // cleanPath removes "." parts, resolves ".." parts and drops duplicate slashes, so "/a/./b//c"
    // is stored as "/a/b/c".
    const QString cleanPath = QDir::cleanPath(path);
    const auto identity = identityOf(cleanPath);
    if (!identity)
        return fail(QStringLiteral("The file \"%1\" couldn't be opened because it doesn't exist.")
                        .arg(QFileInfo(cleanPath).fileName()));
    QJsonObject object;
    object.insert(QStringLiteral("kind"), kKind);
    object.insert(QStringLiteral("version"), kFormatVersion);
    object.insert(QStringLiteral("path"), cleanPath);
    // Device and inode are stored as decimal strings, because JSON numbers are doubles and lose
    // precision above 2^53.
    object.insert(QStringLiteral("device"), QString::number(identity->device));
    object.insert(QStringLiteral("inode"), QString::number(identity->inode));
    object.insert(QStringLiteral("scope"), scopeText(scope));
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64();
}

SecurityBookmark::Resolution SecurityBookmark::resolve(const QByteArray& data)
{
    Resolution resolution;
    const auto object = decode(data);
    if (!object) {
        resolution.error = QStringLiteral("The bookmark data isn't in the correct format.");
        return resolution;
    }
    const QString path = object->value(QStringLiteral("path")).toString();
    const auto identity = identityOf(path);
    if (!identity) {
        resolution.error = QStringLiteral("The file \"%1\" couldn't be opened because it doesn't exist.")
                               .arg(QFileInfo(path).fileName());
        return resolution;
    }
    resolution.path = path;
    // Compared as the same decimal text that create wrote, for example an inode of "1234" against
    // QString::number of the current inode.
    resolution.stale = object->value(QStringLiteral("device")).toString() != QString::number(identity->device)
        || object->value(QStringLiteral("inode")).toString() != QString::number(identity->inode);
    return resolution;
}

std::optional<SecurityBookmark::Scope> SecurityBookmark::scope(const QByteArray& data)
{
    const auto object = decode(data);
    if (!object)
        return std::nullopt;
    // Any scope text other than "read-only", a missing one included, reads as ReadWrite.
    return object->value(QStringLiteral("scope")).toString() == scopeText(Scope::ReadOnly) ? Scope::ReadOnly
                                                                                          : Scope::ReadWrite;
}

bool SecurityBookmark::startAccessing(const QString& path)
{
    // Access only needs the path to exist now; no grant is held, so stopAccessing has nothing to
    // undo.
    return !path.isEmpty() && QFileInfo::exists(path);
}

void SecurityBookmark::stopAccessing(const QString& path)
{
    Q_UNUSED(path);
}

} // namespace zelvora
