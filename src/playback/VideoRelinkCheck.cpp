/*
 * Turns the metadata recorded for a project's original video and the measured size and length of a
 * newly picked file into a list of readable differences, then into one verdict text.
 * recordedValues pulls the two recorded numbers out of the JSON. issues compares them with the new
 * values through sizeIssue and durationIssue, and issuesMessage joins the result into a single
 * message. formatDuration renders the lengths used in the duration text. Every function is static
 * and none keeps state between calls.
 */
#include "playback/VideoRelinkCheck.h"

#include <QJsonValue>

#include <cmath>

namespace zelvora {

VideoRelinkCheck::Recorded VideoRelinkCheck::recordedValues(const QJsonObject& metadata)
{
    Recorded recorded;
    const QJsonValue size = metadata.value(QStringLiteral("fileSize"));
    // A missing key or a value that is not a number leaves fileSize empty, and issues then skips
    // the size comparison entirely.
    if (size.isDouble()) {
        const double value = size.toDouble();
        // 2^63 itself is out of range; every double below it converts exactly when it is whole.
        if (std::isfinite(value) && value == std::trunc(value) && value >= -9223372036854775808.0
            && value < 9223372036854775808.0)
            recorded.fileSize = static_cast<qint64>(value);
    }
    // A non-finite or non-numeric duration is dropped the same way, so durationIssue only ever
    // receives a finite recorded length.
    const QJsonValue duration = metadata.value(QStringLiteral("duration"));
    if (duration.isDouble() && std::isfinite(duration.toDouble()))
        recorded.duration = duration.toDouble();
    return recorded;
}

std::optional<QString> VideoRelinkCheck::sizeIssue(qint64 recordedSize, qint64 newSize)
{
    if (recordedSize <= 0)
        return std::nullopt;
    // The difference is taken in doubles, so subtracting two extreme qint64 values cannot
    // overflow. For example, a recorded 1000 and a new 1150 give 150, which is 15 %.
    const double difference = static_cast<double>(newSize) - static_cast<double>(recordedSize);
    const double percent = std::fabs(difference / static_cast<double>(recordedSize)) * 100.0;
    // Exactly 10 % is not reported. For example, a recorded 1000 against a new 1101 gives 10.1 %,
    // which is reported and truncated to "10%".
    if (!(percent > 10.0))
        return std::nullopt;
    // Written from the double itself, so no size is too large for the text.
    return QStringLiteral("File size differs by %1% from the original.").arg(QString::number(std::trunc(percent), 'f', 0));
}

std::optional<QString> VideoRelinkCheck::durationIssue(double recordedDuration, double newDuration)
{
    // A NaN new length, which the model passes when the probe gives none, makes this comparison
    // false, so no issue is reported. By contrast, 120 s against 126 s is 6 s apart and is
    // reported.
    if (!(std::fabs(newDuration - recordedDuration) > 5.0))
        return std::nullopt;
    return QStringLiteral("Video duration (%1) differs from the original (%2).")
        .arg(formatDuration(newDuration), formatDuration(recordedDuration));
}

QStringList VideoRelinkCheck::issues(const Recorded& recorded, std::optional<qint64> newSize, const QString& sizeError,
                                     double newDuration)
{
    QStringList list;
    // The size branch runs only when a size was recorded. A new size that could not be read then
    // becomes its own issue instead of being skipped.
    if (recorded.fileSize) {
        if (!newSize) {
            list << QStringLiteral("Could not compare file sizes: ") + sizeError;
        } else if (const auto issue = sizeIssue(*recorded.fileSize, *newSize)) {
            list << *issue;
        }
    }
    if (recorded.duration) {
        if (const auto issue = durationIssue(*recorded.duration, newDuration))
            list << *issue;
    }
    return list;
}

QString VideoRelinkCheck::issuesMessage(const QStringList& issues)
{
    if (issues.isEmpty())
        return QStringLiteral("File validation successful. This appears to be the correct video.");
    return QStringLiteral("Potential issues detected:\n• ") + issues.join(QStringLiteral("\n• "))
        + QStringLiteral("\n\nYou can still proceed, but this might not be the same video as the original.");
}

QString VideoRelinkCheck::formatDuration(double seconds)
{
    // A hundred years bounds the whole-number conversion.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 3.2e9)
        return QString::number(seconds, 'g', QLocale::FloatingPointShortest) + QStringLiteral(" seconds");
    // The magnitude is rounded to whole seconds and the sign is added back at the end. For
    // example, -95.4 rounds to 95, giving "1m 35s", which then reads "-1m 35s".
    const qint64 total = std::llround(std::fabs(seconds));
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 secs = total % 60;
    QStringList parts;
    if (hours > 0)
        parts << QStringLiteral("%1h").arg(hours);
    if (minutes > 0)
        parts << QStringLiteral("%1m").arg(minutes);
    // Zero components are dropped, but seconds are kept when nothing else was written. So 0 reads
    // "0s", 3600 reads "1h" and 3605 reads "1h 5s".
    if (secs > 0 || parts.isEmpty())
        parts << QStringLiteral("%1s").arg(secs);
    return (seconds < 0 ? QStringLiteral("-") : QString()) + parts.join(QLatin1Char(' '));
}

} // namespace zelvora
