#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zelvora {

// One line of the transcript pane: its text and its start time in seconds.
struct DisplayLine {
    QString text;
    double timestamp = 0.0;

    bool operator==(const DisplayLine& other) const { return text == other.text && timestamp == other.timestamp; }
};

using DisplayLines = QList<DisplayLine>;

// The (text, start) pairs that the engine and the job queue pass around.
inline QList<QPair<QString, double>> toTextTimePairs(const DisplayLines& lines)
{
    QList<QPair<QString, double>> pairs;
    pairs.reserve(lines.size());
    for (const DisplayLine& line : lines)
        pairs.append({line.text, line.timestamp});
    return pairs;
}

} // namespace zelvora
