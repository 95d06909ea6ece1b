/*
 * Builds, compares and codes TranscriptSegment values as JSON objects. toJson always writes the
 * text and both times, and adds "paragraphId" only when one is set. fromJson reads that shape
 * back. It rejects the whole object when a key has the wrong type, rather than guessing a value.
 */
#include "transcript_store/TranscriptSegment.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace zelvora {

TranscriptSegment::TranscriptSegment(QString text, double startTime, double endTime,
                                     std::optional<int> paragraphId)
    : text(std::move(text))
    , startTime(startTime)
    , endTime(endTime)
    , paragraphId(paragraphId)
{
}

bool TranscriptSegment::operator==(const TranscriptSegment& other) const
{
    return text == other.text && startTime == other.startTime && endTime == other.endTime
        && paragraphId == other.paragraphId;
}

QJsonObject TranscriptSegment::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("startTime"), startTime);
    object.insert(QStringLiteral("endTime"), endTime);
    if (paragraphId)
        object.insert(QStringLiteral("paragraphId"), *paragraphId);
    return object;
}

std::optional<TranscriptSegment> TranscriptSegment::fromJson(const QJsonObject& object)
{
    const QJsonValue text = object.value(QStringLiteral("text"));
    const QJsonValue start = object.value(QStringLiteral("startTime"));
    const QJsonValue end = object.value(QStringLiteral("endTime"));
    // JSON numbers are all doubles, so a time written as 12 passes. A string such as "12" makes
    // the whole object fail.
    if (!text.isString() || !start.isDouble() || !end.isDouble())
        return std::nullopt;

    TranscriptSegment segment(text.toString(), start.toDouble(), end.toDouble());
    const QJsonValue paragraph = object.value(QStringLiteral("paragraphId"));
    // A null "paragraphId" is handled like a missing one, so both leave the segment ungrouped.
    if (!paragraph.isUndefined() && !paragraph.isNull()) {
        if (!paragraph.isDouble())
            return std::nullopt;
        // Checked before the conversion: a fraction or an out-of-range number is not an id.
        const double value = paragraph.toDouble();
        // Example: 3.0 passes and becomes 3; 3.5 fails the trunc test; 3e10 fails the upper bound.
        // The int limits convert to double exactly, so the bound tests are exact.
        if (!std::isfinite(value) || value != std::trunc(value)
            || value < static_cast<double>(std::numeric_limits<int>::min())
            || value > static_cast<double>(std::numeric_limits<int>::max()))
            return std::nullopt;
        segment.paragraphId = static_cast<int>(value);
    }
    return segment;
}

} // namespace zelvora
