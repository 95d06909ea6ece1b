#pragma once

#include <QDateTime>
#include <QJsonObject>

#include <optional>

namespace zelvora {

// Automatic update checks. They are off until the user turns them on: nothing contacts the update
// feed without being asked.
struct UpdateSettings {
    bool automaticallyChecksForUpdates = false;
    double updateCheckInterval = 86400.0; // seconds between automatic checks
    std::optional<QDateTime> lastUpdateCheckDate;

    // The one default, also of an absent settings key: checks off, once a day when turned on,
    // never checked yet.
    static const UpdateSettings& defaultSettings();

    // An interval that is not a number equals nothing, itself included.
    bool operator==(const UpdateSettings&) const = default;

    QJsonObject toJson() const;
    static std::optional<UpdateSettings> fromJson(const QJsonObject& object);
};

} // namespace zelvora
