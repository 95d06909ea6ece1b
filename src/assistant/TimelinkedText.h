#pragma once

#include "assistant/DetectedTimestamp.h"

#include <QList>
#include <QString>

namespace zelvora {

// The rows of a reply with time-stamp links: runs of plain text between the stamps, and the
// stamps themselves (shown as their own text, clicked for their seconds). Rows stack one below
// the other.
class TimelinkedText {
public:
    struct TextSegment {
        enum class Kind { plainText, timestamp };
        Kind kind = Kind::plainText;
        QString text;
        double seconds = 0.0; // timestamp rows only

        friend bool operator==(const TextSegment& a, const TextSegment& b)
        {
            return a.kind == b.kind && a.text == b.text && (a.kind == Kind::plainText || a.seconds == b.seconds);
        }
    };

    // Stamps are taken in order of their start; their offsets are UTF-16 units of `content`.
    // A stamp whose offsets lie outside the content or run backwards (a damaged history) is not
    // made a link; its characters stay in the surrounding text.
    static QList<TextSegment> buildSegments(const QString& content, const QList<DetectedTimestamp>& timestamps);
};

} // namespace zelvora
