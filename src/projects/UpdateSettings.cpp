/*
 * Reads and writes the update-check settings as a JSON object; the last-check date is written as
 * UTC ISO 8601 text with milliseconds and left out when unset.
 */
#include "projects/UpdateSettings.h"

#include <QJsonValue>

namespace zelvora {

const UpdateSettings& UpdateSettings::defaultSettings()
{
    static const UpdateSettings settings{};
    return settings;
}

QJsonObject UpdateSettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("automaticallyChecksForUpdates"), automaticallyChecksForUpdates);
    object.insert(QStringLiteral("updateCheckInterval"), updateCheckInterval);
    if (lastUpdateCheckDate)
        object.insert(QStringLiteral("lastUpdateCheckDate"), lastUpdateCheckDate->toUTC().toString(Qt::ISODateWithMs));
    return object;
}

std::optional<UpdateSettings> UpdateSettings::fromJson(const QJsonObject& object)
{
    const QJsonValue automatic = object.value(QStringLiteral("automaticallyChecksForUpdates"));
    const QJsonValue interval = object.value(QStringLiteral("updateCheckInterval"));
    // Both fields are required with these JSON types; the interval is not range-checked here, so 0
    // or a negative number is accepted.
    if (!automatic.isBool() || !interval.isDouble())
        return std::nullopt;
    UpdateSettings settings{automatic.toBool(), interval.toDouble(), std::nullopt};
    const QJsonValue date = object.value(QStringLiteral("lastUpdateCheckDate"));
    // An absent or null date means never checked; any other value must be a parseable date string,
    // otherwise the whole object is rejected.
    if (!date.isUndefined() && !date.isNull()) {
        const QDateTime parsed = QDateTime::fromString(date.toString(), Qt::ISODateWithMs);
        if (!date.isString() || !parsed.isValid())
            return std::nullopt;
        settings.lastUpdateCheckDate = parsed;
    }
    return settings;
}

} // namespace zelvora
