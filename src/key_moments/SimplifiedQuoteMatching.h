#pragma once

#include "key_moments/AIKeyMoment.h"
#include "transcript_store/TranscriptSegment.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zelvora {

// Finds each key moment's quote among a track's transcript segments and reports the segment and
// the time that follows from it. Three strategies are tried in a fixed order (direct, exact,
// lenient), each stopping at its first hit; among several segments the earliest one wins.
// Times are seconds as stored: the corrected time is the matched segment's start time.
class SimplifiedQuoteMatching {
public:
    struct MatchResult {
        QString quote;                     // as the moment carries it
        TranscriptSegment matchedSegment;  // for a match across segments, the first of the window
        std::optional<double> originalTimestamp;
        double correctedTimestamp = 0.0;
    };

    explicit SimplifiedQuoteMatching(bool debugQuoteMatching = true);
    ~SimplifiedQuoteMatching();

    bool DEBUG_QUOTE_MATCHING = true;

    // One result per matched moment, in the order of the moments. Never fails.
    QList<MatchResult> matchQuotes(const QList<AIKeyMoment>& moments, const TranscriptSegments& segments) const;

    // The time a match stands for: the segment's start, in seconds as stored.
    static double normalizeTimestamp(double startTime) { return startTime; }

    // The text forms the strategies compare.
    static QString cleaned(const QString& text);
    static QStringList words(const QString& text);

private:
    struct Index;
    std::optional<MatchResult> directStringMatch(const QString& quote, double timestamp, const Index& index) const;
    std::optional<MatchResult> exactMatch(const QString& quote, double timestamp, const Index& index) const;
    std::optional<MatchResult> lenientMatch(const QString& quote, double timestamp, const Index& index) const;
};

} // namespace zelvora
