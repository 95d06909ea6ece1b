#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace zelvora {

// One stored piece of a transcript: its text and its start and end time in seconds.
// A plain value: copied freely, compared field by field.
struct TranscriptSegment {
    QString text;
    double startTime = 0.0;              // seconds
    double endTime = 0.0;                // seconds
    std::optional<int> paragraphId;      // absent when the segment is not grouped

    TranscriptSegment() = default;
    TranscriptSegment(QString text, double startTime, double endTime,
                      std::optional<int> paragraphId = std::nullopt);

    // Times compare as doubles: 0.0 equals -0.0 and NaN equals nothing.
    bool operator==(const TranscriptSegment& other) const;

    // JSON coding with the keys "text", "startTime", "endTime" and, only when present,
    // "paragraphId".
    QJsonObject toJson() const;
    // Reads the coding above. Returns nothing when a required key is missing or has the
    // wrong type, or when "paragraphId" is present but not a whole number in int range.
    static std::optional<TranscriptSegment> fromJson(const QJsonObject& object);
};

using TranscriptSegments = QList<TranscriptSegment>;

} // namespace zelvora

Q_DECLARE_METATYPE(zelvora::TranscriptSegment)
