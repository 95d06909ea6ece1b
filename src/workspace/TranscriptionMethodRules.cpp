/*
 * Decides, without keeping any state, what the transcription-method list shows for an option:
 * whether it can run, which warning to give, how long processing may take for a known duration,
 * and what a click on its row does. The selection view calls these on every rebuild and row click.
 * Each answer comes only from the option and the two availability flags, or from the duration.
 */
#include "workspace/TranscriptionMethodRules.h"

#include <cmath>

namespace zelvora {

bool TranscriptionMethodRules::isDisabled(TranscriptionOption option, bool localModelsAvailable, bool cloudApiKeyConfigured)
{
    // A local method looks only at the models flag and the cloud only at the key flag; the other
    // flag is ignored.
    return option.isLocal() ? !localModelsAvailable : !cloudApiKeyConfigured;
}

std::optional<QString> TranscriptionMethodRules::availabilityWarning(TranscriptionOption selected, bool localModelsAvailable,
                                                                     bool cloudApiKeyConfigured)
{
    if (selected.isLocal() && !localModelsAvailable)
        return QStringLiteral("Local transcription requires downloading models first.");
    if (!selected.isLocal() && !cloudApiKeyConfigured)
        return QStringLiteral("Cloud transcription requires a valid API key. Please configure one in settings.");
    return std::nullopt;
}

std::optional<QString> TranscriptionMethodRules::estimatedProcessingTime(TranscriptionOption selected,
                                                                         std::optional<double> durationSeconds)
{
    // No estimate without a duration or with NaN or infinity. A negative duration gives m < 1 and
    // so reads "Less than a minute".
    if (!durationSeconds || !std::isfinite(*durationSeconds))
        return std::nullopt;
    const double d = *durationSeconds;
    double m = 0;
    switch (selected.value()) {
    case TranscriptionOption::FastLocal:
        m = (d * 0.5) / 60;
        break;
    case TranscriptionOption::AccurateLocal:
        m = (d * 1.5) / 60;
        break;
    case TranscriptionOption::Cloud:
        // Cloud adds a second term that also grows with the duration. Example: d = 600 gives 3 +
        // 0.46875 = 3.46875, shown as "~3 minutes".
        m = (d * 0.3) / 60 + (((64 * d) * 0.125) / 1024) / 10;
        break;
    }
    const QString prefix = QStringLiteral("Estimated processing time: ");
    // A finite but huge duration can still overflow m to infinity; there is then no estimate.
    if (!std::isfinite(m))
        return std::nullopt;
    if (m < 1)
        return prefix + QStringLiteral("Less than a minute");
    // Minutes are truncated, not rounded. The clamp keeps the cast to qint64 in range.
    const qint64 t = static_cast<qint64>(std::trunc(std::min(m, 1.0e15)));
    // Example: FastLocal with d = 600 gives m = 5, shown as "~5 minutes".
    if (m < 60)
        return prefix + QStringLiteral("~%1 minutes").arg(t);
    // Example: AccurateLocal with d = 5000 gives m = 125, t = 125, h = 2, r = 5, shown as "~2
    // hours 5 min". With t between 60 and 119 the hour stays singular.
    const qint64 h = t / 60;
    const qint64 r = t - 60 * h;
    QString text = prefix + QStringLiteral("~%1 hour").arg(h);
    if (t >= 120)
        text += QLatin1Char('s');
    text += QLatin1Char(' ');
    if (r > 0)
        text += QStringLiteral("%1 min").arg(r);
    return text;
}

TranscriptionMethodRules::ClickOutcome TranscriptionMethodRules::rowClick(TranscriptionOption option, bool localModelsAvailable,
                                                                          bool cloudApiKeyConfigured)
{
    // A disabled local row asks for models. A disabled cloud row (no key) does nothing here.
    if (!isDisabled(option, localModelsAvailable, cloudApiKeyConfigured))
        return ClickOutcome::select;
    if (option.isLocal() && !localModelsAvailable)
        return ClickOutcome::requestModelDownload;
    return ClickOutcome::ignore;
}

} // namespace zelvora
