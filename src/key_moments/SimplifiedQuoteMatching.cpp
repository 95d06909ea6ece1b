#include "key_moments/SimplifiedQuoteMatching.h"

#include "key_moments/KeyMomentsLog.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <mutex>

namespace zelvora {

namespace {

const QString tag = QStringLiteral("[SimplifiedQuoteMatching] ");
const QChar separator(0xFFFF); // a noncharacter: never part of a transcript or a quote
const QChar qm(u'"');

void line(const QString& mark, const QString& message) { kmPlain(mark + QStringLiteral(" ") + tag + message); }
QString shown(const QString& text, int count) { return qm + kmPrefix(text, count) + QStringLiteral("...") + qm; }
QString quoted(const QString& text) { return qm + text + qm; }

QString wordList(const QStringList& words)
{
    QStringList parts;
    for (const QString& word : words)
        parts << qm + word + qm;
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString trimmedRaw(const QString& text)
{
    QString copy = text;
    copy.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return copy.trimmed();
}

// Texts joined with a separator, searched at once; a position maps back to its segment.
class Joined {
public:
    void append(const QString& text)
    {
        if (!m_starts.isEmpty())
            m_text += separator;
        m_starts.append(m_text.size());
        m_text += text;
    }
    // The first segment whose text contains the needle, in segment order.
    std::optional<qsizetype> find(const QString& needle, Qt::CaseSensitivity cs = Qt::CaseSensitive) const
    {
        if (needle.isEmpty() || needle.contains(separator) || m_starts.isEmpty())
            return std::nullopt;
        const qsizetype at = m_text.indexOf(needle, 0, cs);
        if (at < 0)
            return std::nullopt;
        return segmentAt(at);
    }
    qsizetype segmentAt(qsizetype position) const
    {
        auto it = std::upper_bound(m_starts.begin(), m_starts.end(), position);
        return static_cast<qsizetype>(it - m_starts.begin()) - 1;
    }

private:
    QString m_text;
    QList<qsizetype> m_starts;
};

} // namespace

// Everything the strategies compare, prepared once per call.
struct SimplifiedQuoteMatching::Index {
    TranscriptSegments sorted;
    QStringList trimmedTexts;
    QStringList cleanedTexts;
    QStringList lowerTexts;
    Joined raw, trimmed, clean, lower;
    // The cleaned texts joined with single spaces, as a window of neighbours reads, with each
    // segment's range in it (empty for a segment whose cleaned text is empty).
    QString window;
    QString windowLower;
    QList<qsizetype> windowStart;
    QList<qsizetype> windowEnd;
    mutable std::once_flag wordsBuilt;
    mutable QList<QSet<QString>> wordSets;

    explicit Index(const TranscriptSegments& segments)
        : sorted(segments)
    {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
        for (const TranscriptSegment& segment : sorted) {
            raw.append(segment.text);
            trimmedTexts << trimmedRaw(segment.text);
            trimmed.append(trimmedTexts.last());
            cleanedTexts << SimplifiedQuoteMatching::cleaned(segment.text);
            clean.append(cleanedTexts.last());
            lowerTexts << cleanedTexts.last().toLower();
            lower.append(lowerTexts.last());
            const QString& piece = cleanedTexts.last();
            if (!piece.isEmpty() && !window.isEmpty())
                window += QLatin1Char(' ');
            windowStart.append(window.size());
            window += piece;
            windowEnd.append(window.size());
        }
        windowLower = window.toLower();
    }

    const QList<QSet<QString>>& words() const
    {
        std::call_once(wordsBuilt, [this] {
            for (const TranscriptSegment& segment : sorted) {
                const QStringList list = SimplifiedQuoteMatching::words(segment.text);
                wordSets.append(QSet<QString>(list.begin(), list.end()));
            }
        });
        return wordSets;
    }

    // The earliest window of n neighbours whose joined text contains the needle, or nothing.
    std::optional<qsizetype> firstWindow(const QString& haystack, const QString& needle, qsizetype n) const
    {
        const qsizetype count = sorted.size();
        if (needle.isEmpty() || haystack.size() != window.size())
            return std::nullopt;
        std::optional<qsizetype> best;
        for (qsizetype at = haystack.indexOf(needle); at >= 0; at = haystack.indexOf(needle, at + 1)) {
            const qsizetype end = at + needle.size();
            // First and last segments holding characters of the occurrence.
            qsizetype first = std::upper_bound(windowEnd.begin(), windowEnd.end(), at) - windowEnd.begin();
            while (first < count && windowStart[first] == windowEnd[first])
                ++first;
            qsizetype last = std::lower_bound(windowStart.begin(), windowStart.end(), end) - windowStart.begin() - 1;
            while (last > 0 && windowStart[last] == windowEnd[last])
                --last;
            if (first >= count || last < first || last - first + 1 > n)
                continue;
            const qsizetype start = std::max<qsizetype>(0, last - n + 1);
            if (start > first || start > count - n)
                continue;
            if (!best || start < *best)
                best = start;
            if (*best == 0)
                break;
        }
        return best;
    }
};

SimplifiedQuoteMatching::SimplifiedQuoteMatching(bool debugQuoteMatching)
    : DEBUG_QUOTE_MATCHING(debugQuoteMatching)
{
}

SimplifiedQuoteMatching::~SimplifiedQuoteMatching() = default;

QString SimplifiedQuoteMatching::cleaned(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out += QLatin1Char(' ');
        pendingSpace = false;
        out += c;
    }
    return out;
}

QStringList SimplifiedQuoteMatching::words(const QString& text)
{
    QStringList list = cleaned(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : list)
        word = word.toLower();
    return list;
}

QList<SimplifiedQuoteMatching::MatchResult> SimplifiedQuoteMatching::matchQuotes(const QList<AIKeyMoment>& moments,
                                                                                   const TranscriptSegments& segments) const
{
    line(QStringLiteral("🔍"), QStringLiteral("Starting quote matching for %1 key moments against %2 segments")
                                   .arg(moments.size())
                                   .arg(segments.size()));
    const auto withQuotes = std::count_if(moments.begin(), moments.end(), [](const AIKeyMoment& m) { return m.hasQuote(); });
    line(QStringLiteral("🔍"), QStringLiteral("Found %1 moments with quotes out of %2 total moments").arg(withQuotes).arg(moments.size()));

    const Index index(segments);
    QList<MatchResult> results;
    for (const AIKeyMoment& moment : moments) {
        if (!moment.hasQuote())
            continue;
        const QString& quote = *moment.quote;
        line(QStringLiteral("🔍"), QStringLiteral("Processing quote: ") + shown(quote, 30));
        line(QStringLiteral("📋"), QStringLiteral("Original quote: ") + quoted(quote));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned quote: ") + quoted(cleaned(quote)));
        std::optional<MatchResult> result;
        QString found;
        if ((result = directStringMatch(quote, moment.timestamp, index)))
            found = QStringLiteral("Found direct string match at ");
        else if ((result = exactMatch(quote, moment.timestamp, index)))
            found = QStringLiteral("Found exact match at ");
        else if ((result = lenientMatch(quote, moment.timestamp, index)))
            found = QStringLiteral("Found lenient match at ");
        if (result) {
            line(QStringLiteral("✅"), found + kmNumber(result->correctedTimestamp) + QStringLiteral("s"));
            results.append(*result);
        } else {
            line(QStringLiteral("⚠️"), QStringLiteral("No match found for quote: ") + shown(quote, 30));
        }
    }
    line(QStringLiteral("✅"), QStringLiteral("Completed matching with %1 successful matches out of %2 quotes")
                                   .arg(results.size())
                                   .arg(withQuotes));
    return results;
}

namespace {
SimplifiedQuoteMatching::MatchResult resultFor(const QString& quote, double timestamp, const TranscriptSegment& segment)
{
    return {quote, segment, timestamp, SimplifiedQuoteMatching::normalizeTimestamp(segment.startTime)};
}
} // namespace

std::optional<SimplifiedQuoteMatching::MatchResult>
SimplifiedQuoteMatching::directStringMatch(const QString& quote, double timestamp, const Index& index) const
{
    line(QStringLiteral("🔍"), QStringLiteral("Attempting direct string match for: ") + shown(quote, 30));
    if (auto at = index.raw.find(quote)) {
        const TranscriptSegment& segment = index.sorted.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found direct string match in segment: ") + shown(segment.text, 30));
        return resultFor(quote, timestamp, segment);
    }
    QString stripped = quote;
    stripped.remove(qm);
    if (stripped != quote) {
        if (auto at = index.raw.find(stripped)) {
            const TranscriptSegment& segment = index.sorted.at(*at);
            line(QStringLiteral("✅"),
                 QStringLiteral("Found direct string match (without quotation marks) in segment: ") + shown(segment.text, 30));
            return resultFor(quote, timestamp, segment);
        }
    }
    return std::nullopt;
}

std::optional<SimplifiedQuoteMatching::MatchResult>
SimplifiedQuoteMatching::exactMatch(const QString& quote, double timestamp, const Index& index) const
{
    const QString c = cleaned(quote);
    const QString lowerC = c.toLower();
    line(QStringLiteral("🔍"), QStringLiteral("Attempting exact match for: ") + shown(quote, 30));
    if (auto at = index.trimmed.find(quote)) {
        line(QStringLiteral("✅"), QStringLiteral("Found raw string match in segment: ") + shown(index.trimmedTexts.at(*at), 30));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }
    if (auto at = index.clean.find(c)) {
        const QString& text = index.cleanedTexts.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found exact match in segment: ") + shown(text, 30));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned segment: ") + quoted(text));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned quote: ") + quoted(c));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }
    if (auto at = index.lower.find(lowerC)) {
        const QString& text = index.lowerTexts.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found case-insensitive match in segment: ") + shown(text, 30));
        line(QStringLiteral("📋"), QStringLiteral("Lowercase segment: ") + quoted(text));
        line(QStringLiteral("📋"), QStringLiteral("Lowercase quote: ") + quoted(lowerC));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }

    line(QStringLiteral("🔍"), QStringLiteral("Trying to match across multiple adjacent segments (up to 4)"));
    const qsizetype count = index.sorted.size();
    for (qsizetype n = 2; n <= 4; ++n) {
        line(QStringLiteral("🔍"), QStringLiteral("Trying to match across %1 segments").arg(n));
        if (n > count) {
            line(QStringLiteral("⚠️"), QStringLiteral("Not enough segments to try %1-segment matching").arg(n));
            break;
        }
        const auto exact = index.firstWindow(index.window, c, n);
        const auto folded = index.firstWindow(index.windowLower, lowerC, n);
        if (!exact && !folded)
            continue;
        const bool useExact = exact && (!folded || *exact <= *folded);
        const qsizetype start = useExact ? *exact : *folded;
        if (useExact) {
            const qsizetype from = index.windowStart.at(start);
            const QString combined = index.window.mid(from, index.windowEnd.at(start + n - 1) - from);
            line(QStringLiteral("✅"), QStringLiteral("Found match across %1 segments starting at segment %2").arg(n).arg(start));
            line(QStringLiteral("📋"), QStringLiteral("Combined text: ") + shown(combined, 50));
        } else {
            line(QStringLiteral("✅"),
                 QStringLiteral("Found case-insensitive match across %1 segments starting at segment %2").arg(n).arg(start));
        }
        return resultFor(quote, timestamp, index.sorted.at(start));
    }

    const int length = kmLength(c);
    if (length >= 11) {
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString prefix = kmPrefix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Trying partial match with first %1 characters: ").arg(l) + quoted(prefix));
            if (auto at = index.clean.find(prefix)) {
                line(QStringLiteral("✅"), QStringLiteral("Found partial match with beginning (%1 chars) in segment: ").arg(l)
                                               + shown(index.cleanedTexts.at(*at), 30));
                line(QStringLiteral("📋"), QStringLiteral("Quote start: ") + quoted(prefix));
                return resultFor(quote, timestamp, index.sorted.at(*at));
            }
        }
    }
    line(QStringLiteral("⚠️"), QStringLiteral("No exact match found for: ") + quoted(c));
    return std::nullopt;
}

std::optional<SimplifiedQuoteMatching::MatchResult>
SimplifiedQuoteMatching::lenientMatch(const QString& quote, double timestamp, const Index& index) const
{
    const QString c = cleaned(quote);
    const int length = kmLength(c);
    line(QStringLiteral("🔍"), QStringLiteral("Attempting lenient match for: ") + shown(quote, 30));
    if (length <= 14) {
        line(QStringLiteral("🔍"), QStringLiteral("Quote is short (%1 chars), trying word-by-word matching").arg(length));
        const QStringList quoteWords = words(quote);
        line(QStringLiteral("📋"), QStringLiteral("Quote words: ") + wordList(quoteWords));
        const auto& sets = index.words();
        const int needed = static_cast<int>(quoteWords.size() / 2);
        int bestScore = 0;
        std::optional<qsizetype> best;
        QStringList bestWords;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            int score = 0;
            for (const QString& word : quoteWords)
                score += sets.at(i).contains(word) ? 1 : 0;
            if (score > bestScore && score >= needed) {
                bestScore = score;
                best = i;
            }
        }
        if (best) {
            for (const QString& word : quoteWords) {
                if (sets.at(*best).contains(word))
                    bestWords << word;
            }
            line(QStringLiteral("✅"), QStringLiteral("Found word-by-word match with score %1/%2").arg(bestScore).arg(quoteWords.size()));
            line(QStringLiteral("📋"), QStringLiteral("Matched words: ") + wordList(bestWords));
            line(QStringLiteral("📋"), QStringLiteral("In segment: ") + shown(index.sorted.at(*best).text, 50));
            return resultFor(quote, timestamp, index.sorted.at(*best));
        }
        line(QStringLiteral("⚠️"),
             QStringLiteral("No good word-by-word match found (best score: %1/%2)").arg(bestScore).arg(quoteWords.size()));
    }
    if (length >= 11) {
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString prefix = kmPrefix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Quote is long (%1 chars), trying to match first %2 chars: ").arg(length).arg(l)
                                           + quoted(prefix));
            if (auto at = index.lower.find(prefix.toLower())) {
                line(QStringLiteral("✅"), QStringLiteral("Found partial match with beginning (%1 chars) in segment: ").arg(l)
                                               + shown(index.lowerTexts.at(*at), 30));
                return resultFor(quote, timestamp, index.sorted.at(*at));
            }
        }
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString suffix = kmSuffix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Trying to match last %1 chars: ").arg(l) + quoted(suffix));
            if (auto at = index.lower.find(suffix.toLower())) {
                line(QStringLiteral("✅"), QStringLiteral("Found partial match with ending (%1 chars) in segment: ").arg(l)
                                               + shown(index.lowerTexts.at(*at), 30));
                return resultFor(quote, timestamp, index.sorted.at(*at));
            }
        }
    }
    line(QStringLiteral("⚠️"), QStringLiteral("No lenient match found for: ") + quoted(c));
    return std::nullopt;
}

} // namespace zelvora
