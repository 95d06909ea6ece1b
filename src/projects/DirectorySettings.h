#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelvora {

// Where projects live.
struct DirectorySettings {
    bool useCustomDirectory = false;             // a folder the user chose is the projects root
    std::optional<QString> customDirectoryPath;  // that folder's path
    std::optional<QByteArray> securityBookmarkData;

    bool operator==(const DirectorySettings&) const = default;

    QJsonObject toJson() const;
    static std::optional<DirectorySettings> fromJson(const QJsonObject& object);
};

} // namespace zelvora
