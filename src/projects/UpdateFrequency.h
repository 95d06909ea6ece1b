#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// The three update-check choices of the update settings.
enum class UpdateFrequency { daily, weekly, monthly };

QString rawValue(UpdateFrequency frequency);
std::optional<UpdateFrequency> updateFrequencyFromRawValue(const QString& text);
// 86400, 604800 or 2592000.
double updateFrequencySeconds(UpdateFrequency frequency);

} // namespace zelvora
