/*
 * Converts interface preferences, a text size plus two switches, to JSON and back. The size is
 * stored by its exact name, and reading fails unless every field is present with the right type.
 */
#include "projects/InterfaceSettings.h"

#include <QJsonValue>

namespace zelvora {

QString InterfaceSettings::rawValue(TextSize size)
{
    switch (size) {
    case TextSize::small: return QStringLiteral("small");
    case TextSize::medium: return QStringLiteral("medium");
    case TextSize::large: return QStringLiteral("large");
    }
    // An enum value outside the listed cases gives an empty string, which no text-size lookup
    // matches.
    return {};
}

std::optional<InterfaceSettings::TextSize> InterfaceSettings::textSizeFromRawValue(const QString& text)
{
    // An exact, case-sensitive match, so "Medium" or "" gives none.
    for (TextSize size : allTextSizes()) {
        if (rawValue(size) == text)
            return size;
    }
    return std::nullopt;
}

QList<InterfaceSettings::TextSize> InterfaceSettings::allTextSizes()
{
    return {TextSize::small, TextSize::medium, TextSize::large};
}

QJsonObject InterfaceSettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("textSize"), rawValue(textSize));
    object.insert(QStringLiteral("preferDarkMode"), preferDarkMode);
    object.insert(QStringLiteral("showTimestamps"), showTimestamps);
    return object;
}

std::optional<InterfaceSettings> InterfaceSettings::fromJson(const QJsonObject& object)
{
    const QJsonValue size = object.value(QStringLiteral("textSize"));
    const QJsonValue dark = object.value(QStringLiteral("preferDarkMode"));
    const QJsonValue timestamps = object.value(QStringLiteral("showTimestamps"));
    // No field falls back to a default: one missing or mistyped value rejects the whole object.
    if (!size.isString() || !dark.isBool() || !timestamps.isBool())
        return std::nullopt;
    const auto textSize = textSizeFromRawValue(size.toString());
    if (!textSize)
        return std::nullopt;
    // The order of the fields follows the struct's members: text size, dark mode, timestamps.
    return InterfaceSettings{*textSize, dark.toBool(), timestamps.toBool()};
}

} // namespace zelvora
