/*
 * Splits a reply into plain-text and time-stamp segments from the stamps' UTF-16 offsets.
 */
#include "assistant/TimelinkedText.h"

#include <algorithm>

namespace zelvora {

QList<TimelinkedText::TextSegment> TimelinkedText::buildSegments(const QString& content,
                                                                 const QList<DetectedTimestamp>& timestamps)
{
    const qsizetype length = content.size();
    QList<DetectedTimestamp> stamps;
    // Keeps only stamps whose offsets run forward and lie within the content.
    for (const DetectedTimestamp& stamp : timestamps) {
        if (stamp.startIndex >= 0 && stamp.endIndex >= stamp.startIndex && stamp.endIndex <= length)
            stamps.append(stamp);
    }
    // A stable sort keeps stamps with equal starts in their given order.
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const DetectedTimestamp& a, const DetectedTimestamp& b) { return a.startIndex < b.startIndex; });

    QList<TextSegment> segments;
    qsizetype position = 0;
    for (const DetectedTimestamp& stamp : stamps) {
        if (position < stamp.startIndex) {
            // Example: "See 01:30 now" with one stamp covering 4–9 gives "See ", the stamp (90 s),
            // then " now".
            const QString text = content.mid(position, stamp.startIndex - position);
            if (!text.isEmpty())
                segments.append(TextSegment{TextSegment::Kind::plainText, text, 0.0});
        }
        // The segment shows the stamp's own text, not the slice of content between its offsets.
        segments.append(TextSegment{TextSegment::Kind::timestamp, stamp.text, stamp.seconds});
        position = stamp.endIndex;
    }
    if (position < length) {
        const QString rest = content.mid(position);
        if (!rest.isEmpty())
            segments.append(TextSegment{TextSegment::Kind::plainText, rest, 0.0});
    }
    return segments;
}

} // namespace zelvora
