#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// Interface preferences.
struct InterfaceSettings {
    enum class TextSize { small, medium, large };

    TextSize textSize = TextSize::medium;
    bool preferDarkMode = false;
    bool showTimestamps = true;

    bool operator==(const InterfaceSettings&) const = default;

    static QString rawValue(TextSize size);
    // Exact, case-sensitive match of the raw value; none for any other text.
    static std::optional<TextSize> textSizeFromRawValue(const QString& text);
    static QList<TextSize> allTextSizes();

    QJsonObject toJson() const;
    static std::optional<InterfaceSettings> fromJson(const QJsonObject& object);
};

} // namespace zelvora
