/*
 * Maps the three update frequencies to their stored text names and to seconds between checks.
 */
#include "projects/UpdateFrequency.h"

namespace zelvora {

QString rawValue(UpdateFrequency frequency)
{
    switch (frequency) {
    case UpdateFrequency::daily: return QStringLiteral("daily");
    case UpdateFrequency::weekly: return QStringLiteral("weekly");
    case UpdateFrequency::monthly: return QStringLiteral("monthly");
    }
    // Only for a value outside the enumerators; the empty name then matches nothing in
    // updateFrequencyFromRawValue.
    return {};
}

std::optional<UpdateFrequency> updateFrequencyFromRawValue(const QString& text)
{
    // Reverse lookup against each name; the match is exact and case-sensitive, so "Daily" yields
    // none.
    for (UpdateFrequency frequency : {UpdateFrequency::daily, UpdateFrequency::weekly, UpdateFrequency::monthly}) {
        if (rawValue(frequency) == text)
            return frequency;
    }
    return std::nullopt;
}

double updateFrequencySeconds(UpdateFrequency frequency)
{
    switch (frequency) {
    case UpdateFrequency::daily: return 86400.0;
    case UpdateFrequency::weekly: return 604800.0;
    case UpdateFrequency::monthly: return 2592000.0;
    }
    // Values outside the enumerators fall back to the daily interval.
    return 86400.0;
}

} // namespace zelvora
