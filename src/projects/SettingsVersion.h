#pragma once

#include <QJsonObject>

#include <optional>

namespace zelvora {

// The version of the stored settings layout; 0.0 means no version is stored.
struct SettingsVersion {
    qint64 major = 0;
    qint64 minor = 0;

    bool operator==(const SettingsVersion&) const = default;

    QJsonObject toJson() const;
    static std::optional<SettingsVersion> fromJson(const QJsonObject& object);
};

} // namespace zelvora
