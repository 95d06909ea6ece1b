/*
 * Converts a settings-layout version to and from a JSON object with integer "major" and "minor"
 * fields; reading fails as a whole when either field is missing or not a whole number.
 */
#include "projects/SettingsVersion.h"

#include <QJsonValue>

#include <cmath>

namespace zelvora {

namespace {
std::optional<qint64> integerField(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Only finite, whole numbers within the bound pass, so 2.5 or a string yields none instead of
    // a truncated integer.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9007199254740992.0)
        return std::nullopt;
    return static_cast<qint64>(number);
}
} // namespace

QJsonObject SettingsVersion::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("major"), major);
    object.insert(QStringLiteral("minor"), minor);
    return object;
}

std::optional<SettingsVersion> SettingsVersion::fromJson(const QJsonObject& object)
{
    const auto major = integerField(object, QStringLiteral("major"));
    const auto minor = integerField(object, QStringLiteral("minor"));
    if (!major || !minor)
        return std::nullopt;
    return SettingsVersion{*major, *minor};
}

} // namespace zelvora
