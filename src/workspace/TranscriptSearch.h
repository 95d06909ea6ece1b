#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelvora {

// The transcript search: a plain substring test after lower-casing both sides (no trimming, no
// locale), the stepping between matches with wrap-around, and the part of a line to highlight.
class TranscriptSearch {
public:
    struct Span {
        int start = 0;
        int length = 0;
        bool operator==(const Span&) const = default;
    };

    // Indices of the texts that contain the query, ascending; none for an empty query.
    static QList<int> findMatches(const QStringList& texts, const QString& query);
    static bool matches(const QString& text, const QString& query);
    // The selected match after one arrow press; `current` when there are no matches.
    static int step(int current, int matchCount, bool forward);
    // The first occurrence of the query in `text`, as a span of `text` itself (letters keep their
    // case). Case is compared letter by letter, so a letter whose lower case is longer never
    // shifts the span; none when the query is empty or absent.
    static std::optional<Span> firstOccurrence(const QString& text, const QString& query);
};

} // namespace zelvora
