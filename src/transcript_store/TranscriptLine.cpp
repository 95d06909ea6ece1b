/*
 * Holds one line of a transcript with its text, start time and the optional speaker, end and
 * words. Each line gets a random identity when it is built. A formatted and a normalized copy of
 * the timestamp are cached at construction and returned unless a refresh is forced. Equality and
 * the JSON form both include those caches and the identity.
 */
#include "transcript_store/TranscriptLine.h"

#include "transcript_store/Timestamp.h"

#include <QJsonArray>

namespace zelvora {

TranscriptLine::TranscriptLine(QString text, double timestamp, std::optional<QString> speakerID,
                               std::optional<double> end, std::optional<QStringList> words)
    : id(QUuid::createUuid())
    , text(std::move(text))
    , timestamp(timestamp)
    , speakerID(std::move(speakerID))
    , end(end)
    , words(std::move(words))
    , m_formattedTimestamp(formatTimestamp(timestamp))
    , m_normalizedTimestamp(timestamp)
{
}

QString TranscriptLine::getFormattedTimestamp(bool forceRefresh) const
{
    // The cache is filled in the constructor, so the formatted text reflects the construction-time
    // timestamp. A later change to timestamp shows up only with forceRefresh.
    if (!forceRefresh && m_formattedTimestamp)
        return *m_formattedTimestamp;
    return formatTimestamp(timestamp);
}

double TranscriptLine::getNormalizedTimestamp(bool forceRefresh) const
{
    if (!forceRefresh && m_normalizedTimestamp)
        return *m_normalizedTimestamp;
    return timestamp;
}

QString TranscriptLine::formatTimestamp(double seconds)
{
    return zelvora::formatTimestamp(seconds);
}

bool TranscriptLine::operator==(const TranscriptLine& other) const
{
    // The cached fields take part in the comparison.
    return id == other.id && text == other.text && timestamp == other.timestamp
        && speakerID == other.speakerID && end == other.end && words == other.words
        && m_formattedTimestamp == other.m_formattedTimestamp
        && m_normalizedTimestamp == other.m_normalizedTimestamp;
}

QJsonObject TranscriptLine::toJson() const
{
    QJsonObject object;
    // The id is written upper-case without braces. Empty optionals are omitted, and the caches go
    // under underscore-prefixed keys.
    object.insert(QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper());
    object.insert(QStringLiteral("text"), text);
    object.insert(QStringLiteral("timestamp"), timestamp);
    if (speakerID)
        object.insert(QStringLiteral("speakerID"), *speakerID);
    if (end)
        object.insert(QStringLiteral("end"), *end);
    if (words)
        object.insert(QStringLiteral("words"), QJsonArray::fromStringList(*words));
    if (m_formattedTimestamp)
        object.insert(QStringLiteral("_formattedTimestamp"), *m_formattedTimestamp);
    if (m_normalizedTimestamp)
        object.insert(QStringLiteral("_normalizedTimestamp"), *m_normalizedTimestamp);
    return object;
}

} // namespace zelvora
