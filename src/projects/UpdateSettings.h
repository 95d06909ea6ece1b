#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace zelvora {

// Automatic update checks.
struct UpdateSettings {
    bool automaticallyChecksForUpdates = true;
    double updateCheckInterval = 86400.0; // seconds between automatic checks
    std::optional<QDateTime> lastUpdateCheckDate;

    // The one default: checks on, once a day, never checked yet.
    static const UpdateSettings& defaultSettings();

    // An interval that is not a number equals nothing, itself included.
    bool operator==(const UpdateSettings&) const = default;

    QJsonObject toJson() const;
    static std::optional<UpdateSettings> fromJson(const QJsonObject& object);
};

} // namespace zelvora
