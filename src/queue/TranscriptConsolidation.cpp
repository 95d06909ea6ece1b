/*
 * Sorts transcript lines by time and merges close lines into groups of limited size, counting
 * words by white space. It then renders the groups as bracketed-time blocks of cleaned text,
 * separated by blank lines.
 */
#include "queue/TranscriptConsolidation.h"

#include "platform/Log.h"
#include "transcript_store/Timestamp.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

int TranscriptConsolidation::wordCount(const QString& text)
{
    int words = 1;
    for (const QChar c : text) {
        if (c.isSpace())
            ++words;
    }
    return words;
}

QList<TranscriptConsolidation::TimedLine> TranscriptConsolidation::consolidateTranscriptLines(const QList<TimedLine>& lines)
{
    if (lines.size() < 2)
        return lines;
    QList<TimedLine> sorted = lines;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimedLine& a, const TimedLine& b) { return a.timestamp < b.timestamp; });

    QList<TimedLine> result;
    // The group keeps its first line's timestamp, because later lines add only text, so each
    // distance is measured from the group's start. Lines at 0.0, 2.0 and 3.5 s: 2.0 (distance 2.0)
    // merges, and 3.5 (distance 3.5) starts a new group.
    TimedLine group = sorted.first();
    int groupWords = wordCount(group.text);
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        const TimedLine& line = sorted[i];
        const double distance = line.timestamp - group.timestamp;
        const int words = wordCount(line.text);
        // A distance that is not a number never merges.
        if (std::isfinite(distance) && distance <= windowSeconds && groupWords + words <= maxWordsPerLine) {
            // Joining adds one white space character, so wordCount of the joined text equals
            // groupWords + words and the running count stays exact.
            group.text += QLatin1Char(' ') + line.text;
            groupWords += words;
        } else {
            result.append(group);
            group = line;
            groupWords = words;
        }
    }
    result.append(group);
    log(LogKind::Info, QStringLiteral("Consolidated %1 lines into %2 lines").arg(lines.size()).arg(result.size()));
    return result;
}

QString TranscriptConsolidation::cleanText(const QString& text)
{
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Because this is one pass, a run of four spaces becomes two, not one.
    cleaned.replace(QStringLiteral("  "), QStringLiteral(" "));
    return cleaned.trimmed();
}

QString TranscriptConsolidation::transcriptText(const QList<TimedLine>& lines)
{
    QString text;
    for (const TimedLine& line : lines) {
        const QString cleaned = cleanText(line.text);
        // A line that is blank after cleaning is dropped along with its timestamp.
        if (cleaned.isEmpty())
            continue;
        text += QLatin1Char('[') + formatTimestamp(line.timestamp) + QStringLiteral("] ") + cleaned + QStringLiteral("\n\n");
    }
    return text;
}

} // namespace zelvora
