/*
 * Implements transcript search: case-insensitive substring matching by lower-casing both sides,
 * the selected match index after one step with wrap-around, and the span of a line to highlight.
 */
#include "workspace/TranscriptSearch.h"

namespace zelvora {

bool TranscriptSearch::matches(const QString& text, const QString& query)
{
    return !query.isEmpty() && text.toLower().contains(query.toLower());
}

QList<int> TranscriptSearch::findMatches(const QStringList& texts, const QString& query)
{
    QList<int> result;
    if (query.isEmpty())
        return result;
    const QString q = query.toLower();
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].toLower().contains(q))
            result.append(i);
    return result;
}

int TranscriptSearch::step(int current, int matchCount, bool forward)
{
    if (matchCount <= 0)
        return current;
    // A stale position (from before a shorter search) is brought into range first.
    const int base = ((current % matchCount) + matchCount) % matchCount;
    // With 3 matches, current 5 gives base 2 and forward gives 0; current 0 stepping backward
    // gives 2.
    return forward ? (base + 1) % matchCount : (base - 1 + matchCount) % matchCount;
}

std::optional<TranscriptSearch::Span> TranscriptSearch::firstOccurrence(const QString& text, const QString& query)
{
    if (query.isEmpty())
        return std::nullopt;
    const qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive);
    if (at < 0)
        return std::nullopt;
    // Clamped so the span never runs past the end of the text.
    const qsizetype length = std::min<qsizetype>(query.size(), text.size() - at);
    return Span{static_cast<int>(at), static_cast<int>(length)};
}

} // namespace zelvora
