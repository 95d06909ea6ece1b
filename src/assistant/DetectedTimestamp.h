#pragma once

#include <QString>
#include <QUuid>

namespace zelvora {

// A time stamp found in a message's text. The offsets count UTF-16 code units of the content
// (the units of QString), the end exclusive.
struct DetectedTimestamp {
    QUuid id;
    QString text;      // the whole match, brackets included: "[1:23]"
    double seconds = 0.0;
    int startIndex = 0;
    int endIndex = 0;
};

} // namespace zelvora
