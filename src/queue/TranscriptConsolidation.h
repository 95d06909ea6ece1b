#pragma once

#include <QList>
#include <QString>

namespace zelvora {

// Shapes a track's transcript lines into the time-stamped text the key-moments model reads.
class TranscriptConsolidation {
public:
    struct TimedLine {
        double timestamp = 0.0; // seconds
        QString text;

        friend bool operator==(const TimedLine&, const TimedLine&) = default;
    };

    static constexpr double windowSeconds = 3.0;
    static constexpr int maxWordsPerLine = 20;

    // Merges lines that start within 3.0 s of their group's first line while the group stays at
    // 20 words or fewer. Sorted by time first (stable); fewer than two lines come back unchanged.
    static QList<TimedLine> consolidateTranscriptLines(const QList<TimedLine>& lines);
    // Counts the stretches between white space characters; neighbouring and outer separators
    // give empty stretches, which count ("a  b" counts 3, "" counts 1).
    static int wordCount(const QString& text);
    // Line breaks become spaces, double spaces single ones (one pass), then trimmed.
    static QString cleanText(const QString& text);
    // "[mm:ss] text\n\n" for every line whose cleaned text is not empty.
    static QString transcriptText(const QList<TimedLine>& lines);
};

} // namespace zelvora
