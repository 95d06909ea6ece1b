/*
 * Maps each of the three transcription options to its stored raw value and user-facing texts, and
 * estimates processing time from a video's length. fromRawValue and allCases walk the same
 * options, so a value written from rawValue() reads back to the same option.
 */
#include "transcription/TranscriptionOption.h"

#include <cmath>

namespace zelvora {

// Linear search over allCases(). Matching is exact and case-sensitive, so "Cloud" yields none.
std::optional<TranscriptionOption> TranscriptionOption::fromRawValue(const QString& rawValue)
{
    for (const TranscriptionOption option : allCases()) {
        if (option.rawValue() == rawValue)
            return option;
    }
    return std::nullopt;
}

// Callers listing the options get them in this order.
QList<TranscriptionOption> TranscriptionOption::allCases()
{
    return {fastLocal, accurateLocal, cloud};
}

QString TranscriptionOption::rawValue() const
{
    switch (m_value) {
    case FastLocal:
        return QStringLiteral("fast_local");
    case AccurateLocal:
        return QStringLiteral("accurate_local");
    case Cloud:
        return QStringLiteral("cloud");
    }
    return {};
}

QString TranscriptionOption::displayName() const
{
    switch (m_value) {
    case FastLocal:
        return QStringLiteral("Fast (Less Accurate)");
    case AccurateLocal:
        return QStringLiteral("Slow (High Accuracy)");
    case Cloud:
        return QStringLiteral("Fast and Accurate (Cloud)");
    }
    return {};
}

QString TranscriptionOption::detailText() const
{
    switch (m_value) {
    case FastLocal:
        return QStringLiteral("Uses a smaller model for faster processing on your device. Best for quick results or "
                              "simpler audio content.");
    case AccurateLocal:
        return QStringLiteral("Uses a larger model for more accurate transcription. Takes longer but produces better "
                              "results, especially for complex audio.");
    case Cloud:
        return QStringLiteral("Sends audio to AssemblyAI's cloud service. Requires internet connection and API key, "
                              "but offers the best balance of speed and accuracy.");
    }
    return {};
}

// Minutes come from a fixed rate per option. For a 600 s video, fast gives 600 × 0.5 / 60 = 5,
// accurate gives 15, and cloud gives 3 + 0.47 ≈ 3.47, shown as "~3 minutes".
QString TranscriptionOption::estimatedProcessingTimeText(std::optional<double> durationSeconds) const
{
    // A missing, NaN, infinite or negative length gives an empty string.
    if (!durationSeconds || !std::isfinite(*durationSeconds) || *durationSeconds < 0)
        return {};
    const double d = *durationSeconds;
    double minutes = 0;
    switch (m_value) {
    case FastLocal:
        minutes = d * 0.5 / 60.0;
        break;
    case AccurateLocal:
        minutes = d * 1.5 / 60.0;
        break;
    case Cloud:
        minutes = 0.3 * d / 60.0 + (d * 64.0 * 0.125 / 1024.0) / 10.0;
        break;
    }
    const QString prefix = QStringLiteral("Estimated processing time: ");
    if (minutes < 1.0)
        return prefix + QStringLiteral("Less than a minute");
    // Cap before converting to an integer so an absurd length cannot overflow.
    const qint64 whole = static_cast<qint64>(std::min(minutes, 1.0e12));
    // Under an hour the minutes are truncated, not rounded, so 59.9 shows as "~59 minutes".
    if (minutes < 60.0)
        return prefix + QStringLiteral("~%1 minutes").arg(whole);
    // From an hour on, whole minutes split into hours and the rest: 125.4 becomes 125, giving "~2
    // hours 5 min". From 60 to 119 the word stays singular, and a rest of 0 adds no minutes part.
    const qint64 hours = whole / 60;
    const qint64 rest = whole - 60 * hours;
    QString text = prefix + QStringLiteral("~%1 hour").arg(hours);
    if (whole >= 120)
        text += QLatin1Char('s');
    text += QLatin1Char(' ');
    if (rest > 0)
        text += QStringLiteral("%1 min").arg(rest);
    return text;
}

} // namespace zelvora
