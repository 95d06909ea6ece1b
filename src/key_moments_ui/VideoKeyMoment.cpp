/*
 * Formats a key moment's start time as a bracketed clock label for the pane.
 */
#include "key_moments_ui/VideoKeyMoment.h"

#include <cmath>

namespace zelvora {

QString VideoKeyMoment::formattedTime() const
{
    if (!std::isfinite(startTime) || std::fabs(startTime) >= 1e12)
        return QStringLiteral("[00:00]");
    const qint64 s = static_cast<qint64>(std::trunc(startTime));
    // Example: 3725.9 truncates to 3725, which is at least 3600, so the label is "[1:02:05]".
    if (s < 3600)
        return QString::asprintf("[%02lld:%02lld]", (s % 3600) / 60, s % 60);
    return QString::asprintf("[%lld:%02lld:%02lld]", s / 3600, (s % 3600) / 60, s % 60);
}

} // namespace zelvora
