/*
 * Turns project-directory settings into JSON and back. Optional fields are left out when unset,
 * and the bookmark bytes travel as base64 text.
 */
#include "projects/DirectorySettings.h"

#include <QJsonValue>

namespace zelvora {

QJsonObject DirectorySettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("useCustomDirectory"), useCustomDirectory);
    if (customDirectoryPath)
        object.insert(QStringLiteral("customDirectoryPath"), *customDirectoryPath);
    if (securityBookmarkData)
        object.insert(QStringLiteral("securityBookmarkData"), QString::fromLatin1(securityBookmarkData->toBase64()));
    return object;
}

std::optional<DirectorySettings> DirectorySettings::fromJson(const QJsonObject& object)
{
    const QJsonValue use = object.value(QStringLiteral("useCustomDirectory"));
    if (!use.isBool())
        return std::nullopt;
    DirectorySettings settings;
    settings.useCustomDirectory = use.toBool();
    const QJsonValue path = object.value(QStringLiteral("customDirectoryPath"));
    // A missing key and a JSON null both mean unset; any other type rejects the whole object.
    if (!path.isUndefined() && !path.isNull()) {
        if (!path.isString())
            return std::nullopt;
        settings.customDirectoryPath = path.toString();
    }
    const QJsonValue bookmark = object.value(QStringLiteral("securityBookmarkData"));
    if (!bookmark.isUndefined() && !bookmark.isNull()) {
        if (!bookmark.isString())
            return std::nullopt;
        // A strict base64 decode, so text with invalid characters fails rather than yielding
        // partial bytes.
        const auto decoded = QByteArray::fromBase64Encoding(bookmark.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // An undecodable bookmark rejects the whole object, so no settings come back with the
        // bookmark silently dropped.
        if (!decoded)
            return std::nullopt;
        settings.securityBookmarkData = *decoded;
    }
    return settings;
}

} // namespace zelvora
