#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace zelvora {

// One line as the transcript pane shows it. Its time is in seconds. The display stamp is
// worked out once, when the line is made, because the pane redraws many lines often.
class TranscriptLine {
public:
    TranscriptLine(QString text, double timestamp,
                   std::optional<QString> speakerID = std::nullopt,
                   std::optional<double> end = std::nullopt,
                   std::optional<QStringList> words = std::nullopt);

    QUuid id;                               // a new random id for every line made
    QString text;
    double timestamp = 0.0;                 // start, seconds
    std::optional<QString> speakerID;
    std::optional<double> end;              // end, seconds
    std::optional<QStringList> words;

    // The stamp cached when the line was made; with forceRefresh (or without a cache) the
    // stamp of the current timestamp, which is not stored.
    QString getFormattedTimestamp(bool forceRefresh = false) const;
    // The start in seconds cached when the line was made; with forceRefresh the current
    // timestamp. Times are always seconds, so this never rescales anything.
    double getNormalizedTimestamp(bool forceRefresh = false) const;

    // Same text as the free formatTimestamp().
    static QString formatTimestamp(double seconds);

    // All fields compared, id and caches included: separately made lines are never equal.
    bool operator==(const TranscriptLine& other) const;

    // JSON coding: "id", "text", "timestamp" always; "speakerID", "end", "words",
    // "_formattedTimestamp", "_normalizedTimestamp" only when present.
    QJsonObject toJson() const;

private:
    std::optional<QString> m_formattedTimestamp;
    std::optional<double> m_normalizedTimestamp;
};

} // namespace zelvora
