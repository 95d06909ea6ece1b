/*
 * Matches each key moment's quote to a transcript segment by building one Index per matchQuotes
 * call and then trying directStringMatch, exactMatch and lenientMatch in turn for every moment
 * that has a quote. The Index sorts the segments by start time and keeps their raw, trimmed,
 * cleaned and lowercased texts. Each form is also joined into one string, so a single search
 * covers all segments and the hit position maps back to the earliest segment holding it. Windows
 * of neighbours serve matches that cross segment boundaries. Searches run through findText,
 * case-folded results are memoized per quote, and word sets are built only when first needed.
 */
#include "key_moments/SimplifiedQuoteMatching.h"

#include "key_moments/KeyMomentsLog.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelvora {

namespace {

const QString tag = QStringLiteral("[SimplifiedQuoteMatching] ");
const QChar separator(0xFFFF); // a noncharacter: never part of a transcript or a quote
const QChar qm(u'"');

// Every log line reads mark, a space, the tag, then the message, handed to kmPlain as one string.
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

// Line feeds become spaces before trimming, so a quote "see you" can match a segment stored as
// "see\nyou".
QString trimmedRaw(const QString& text)
{
    QString copy = text;
    copy.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return copy.trimmed();
}

// Horspool's search over UTF-16 code units, shifting on the last two units of the window (a
// pair shares its slot with others, so the shift kept is the smallest of them).
qsizetype findText(const QString& haystack, const QString& needle, qsizetype from = 0)
{
    const qsizetype m = needle.size();
    const qsizetype n = haystack.size();
    // An empty needle, a negative start or a needle longer than what remains after from gives -1
    // before any table or pointer is touched.
    if (m == 0 || from < 0 || m > n - from)
        return -1;
    // One- and two-unit needles go to QString::indexOf, because both paths below read the needle's
    // last two units and compare only its interior.
    if (m < 3)
        return haystack.indexOf(needle, from);
#if defined(__SSE2__)
    // Short needles: test eight positions at a time for the needle's first and last unit, and
    // compare the whole needle only where both agree.
    if (m <= 32) {
        const char16_t* p = reinterpret_cast<const char16_t*>(needle.constData());
        const char16_t* h = reinterpret_cast<const char16_t*>(haystack.constData());
        const __m128i first = _mm_set1_epi16(static_cast<short>(p[0]));
        const __m128i last = _mm_set1_epi16(static_cast<short>(p[m - 1]));
        qsizetype at = from;
        // The block runs only while all eight candidates starting at at still fit a whole needle.
        // For example, with n = 20 and m = 5 the candidates are 0..15, so blocks start at 0 and 8,
        // and the second load then reads up to unit 19.
        for (; at + 8 <= n - m + 1; at += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + m - 1));
            // The 16-bit compares set both bytes of a matching lane, so movemask gives two bits
            // per lane and bit / 2 is the lane's offset from at.
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, last))));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                const qsizetype candidate = at + bit / 2;
                // The first and last units already agree here, so only units 1 to m-2 are
                // compared.
                if (std::memcmp(h + candidate + 1, p + 1, std::size_t(m - 2) * sizeof(char16_t)) == 0)
                    return candidate;
                // Both bits of the lane just checked are cleared, so the next ctz finds the next
                // lane.
                mask &= ~(3u << bit);
            }
        }
        // Candidates left over after the last full block of eight are checked one at a time.
        for (; at <= n - m; ++at) {
            if (h[at] == p[0] && std::memcmp(h + at, p, std::size_t(m) * sizeof(char16_t)) == 0)
                return at;
        }
        return -1;
    }
#endif
    constexpr std::size_t kSlots = 4096;
    // Each pair of units hashes into 12 bits, so distinct pairs can land in the same slot.
    auto slot = [](char16_t a, char16_t b) { return (std::size_t(a) * 31u + std::size_t(b)) & (kSlots - 1); };
    qsizetype shift[kSlots];
    std::fill(std::begin(shift), std::end(shift), m - 1);
    const char16_t* p = reinterpret_cast<const char16_t*>(needle.constData());
    const char16_t* h = reinterpret_cast<const char16_t*>(haystack.constData());
    // Later pairs overwrite earlier ones, so each slot ends with the smallest shift of the pairs
    // hashed there. For needle "abcab" (m = 5): "ab" gives 3, "bc" gives 2, "ca" gives 1.
    for (qsizetype i = 0; i < m - 2; ++i)
        shift[slot(p[i], p[i + 1])] = m - 2 - i;
    const std::size_t lastSlot = slot(p[m - 2], p[m - 1]);
    const qsizetype afterCandidate = shift[lastSlot];
    // A zero in the needle's last-pair slot marks a window worth comparing in full. afterCandidate
    // keeps the shift that slot held before: 3 for "abcab", from its earlier "ab", or m-1 when the
    // last pair appears nowhere earlier.
    shift[lastSlot] = 0;
    // Each step reads the window's last two units; a nonzero shift skips ahead without comparing,
    // and only a zero shift leads to the full std::equal test.
    for (qsizetype at = from; at <= n - m;) {
        const qsizetype step = shift[slot(h[at + m - 2], h[at + m - 1])];
        if (step > 0) {
            at += step;
            continue;
        }
        if (std::equal(p, p + m, h + at))
            return at;
        at += afterCandidate;
    }
    return -1;
}

// Texts joined with a separator, searched at once; a position maps back to its segment.
class Joined {
public:
    // Appending "ab" and then "cd" gives the text "ab", separator, "cd" with starts [0, 3]; the
    // first segment gets no separator in front.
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
        // A needle holding the separator could match across two segments; rejecting it keeps every
        // hit inside one segment, so the first hit is in the earliest segment holding the needle.
        if (needle.isEmpty() || needle.contains(separator) || m_starts.isEmpty())
            return std::nullopt;
        // findText compares code units exactly, so case-insensitive searches go to
        // QString::indexOf instead.
        const qsizetype at = cs == Qt::CaseSensitive ? findText(m_text, needle) : m_text.indexOf(needle, 0, cs);
        if (at < 0)
            return std::nullopt;
        return segmentAt(at);
    }
    qsizetype segmentAt(qsizetype position) const
    {
        // upper_bound finds the first start past the position, and the segment before it holds the
        // position. With starts [0, 3], position 3 gives 2 - 1 = 1, and position 1 gives 0.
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
    // The segments are stably sorted by start time, so equal starts keep their input order. Every
    // list below and every Joined segment uses the same index as this list.
    TranscriptSegments sorted;
    QStringList trimmedTexts;
    QStringList cleanedTexts;
    QStringList lowerTexts;
    Joined raw, trimmed, clean, lower;
    // The cleaned texts joined with single spaces, as a window of neighbours reads, with each
    // segment's range in it (empty for a segment whose cleaned text is empty).
    struct Windows {
        QString text;
        QList<qsizetype> start;
        QList<qsizetype> end;
        // Appending "a", then "", then "b" gives the text "a b" with ranges [0,1], [1,1] and
        // [2,3]. An empty text adds no space and gets a zero-length range.
        void append(const QString& segmentText)
        {
            if (!segmentText.isEmpty() && !text.isEmpty())
                text += QLatin1Char(' ');
            start.append(text.size());
            text += segmentText;
            end.append(text.size());
        }
    };
    Windows window;
    // The same for the lowercased texts, with ranges of their own: lowercasing may change a
    // text's length ("İ" becomes two code units), so the ranges of the cleaned texts do not fit.
    Windows windowLower;
    // Set when any raw text holds a line feed; only then can the trimmed search find what the raw
    // one missed.
    bool anyNewline = false;
    // Case-folded searches of the current quote, kept while it is matched.
    mutable QHash<QString, std::optional<qsizetype>> lowerMemo;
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
            window.append(cleanedTexts.last());
            windowLower.append(lowerTexts.last());
        }
        for (const TranscriptSegment& segment : sorted)
            anyNewline = anyNewline || segment.text.contains(QLatin1Char('\n'));
    }

    // The first segment whose case-folded text holds the (case-folded) needle.
    std::optional<qsizetype> findLower(const QString& lowerNeedle) const
    {
        auto it = lowerMemo.constFind(lowerNeedle);
        if (it == lowerMemo.cend())
            it = lowerMemo.insert(lowerNeedle, lower.find(lowerNeedle));
        return *it;
    }

    // Whether the case-folded needle occurs anywhere: in one segment or across neighbours. When it
    // does not, neither it nor its exact form is in any segment or window.
    bool mayHold(const QString& lowerNeedle) const
    {
        return findText(windowLower.text, lowerNeedle) >= 0;
    }

    const QList<QSet<QString>>& words() const
    {
        // Built on the first call only: one set of lowercased words per sorted segment, at the
        // same index.
        std::call_once(wordsBuilt, [this] {
            for (const TranscriptSegment& segment : sorted) {
                const QStringList list = SimplifiedQuoteMatching::words(segment.text);
                wordSets.append(QSet<QString>(list.begin(), list.end()));
            }
        });
        return wordSets;
    }

    // The earliest window of n neighbours whose joined text contains the needle, or nothing.
    std::optional<qsizetype> firstWindow(const Windows& windows, const QString& needle, qsizetype n) const
    {
        const qsizetype count = sorted.size();
        if (needle.isEmpty())
            return std::nullopt;
        const QString& haystack = windows.text;
        const QList<qsizetype>& windowStart = windows.start;
        const QList<qsizetype>& windowEnd = windows.end;
        std::optional<qsizetype> best;
        // Every occurrence is visited, because an earlier occurrence may span too many segments
        // while a later one fits.
        for (qsizetype at = findText(haystack, needle); at >= 0; at = findText(haystack, needle, at + 1)) {
            const qsizetype end = at + needle.size();
            // First and last segments holding characters of the occurrence.
            qsizetype first = std::upper_bound(windowEnd.begin(), windowEnd.end(), at) - windowEnd.begin();
            while (first < count && windowStart[first] == windowEnd[first])
                ++first;
            qsizetype last = std::lower_bound(windowStart.begin(), windowStart.end(), end) - windowStart.begin() - 1;
            while (last > 0 && windowStart[last] == windowEnd[last])
                --last;
            // Example: window "we go home now then" with ranges [0,5], [6,14] and [15,19]. The
            // needle "go home" at 3 ends at 10, so first = 0 and last = 1; two segments fit n = 2.
            // Occurrences that touch only the joining spaces or empty ranges are skipped by the
            // loops above.
            if (first >= count || last < first || last - first + 1 > n)
                continue;
            // The window is placed as early as it can go while still ending at last, and it must
            // also begin at or before first and fit inside the segment list.
            const qsizetype start = std::max<qsizetype>(0, last - n + 1);
            if (start > first || start > count - n)
                continue;
            if (!best || start < *best)
                best = start;
            // A window at segment 0 cannot be beaten, so the search stops.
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

// Each run of whitespace becomes one space, and leading and trailing whitespace is dropped, so "
// a \n b  " becomes "a b".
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

// Words are split only on whitespace and then lowercased; punctuation stays attached, so "Hello,"
// becomes "hello,".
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

    // One index serves every moment. Results hold only matched moments, so a result's position
    // need not equal its moment's position.
    const Index index(segments);
    QList<MatchResult> results;
    for (const AIKeyMoment& moment : moments) {
        if (!moment.hasQuote())
            continue;
        const QString& quote = *moment.quote;
        // The memo holds only the current quote's needles and is emptied before each quote.
        index.lowerMemo.clear();
        line(QStringLiteral("🔍"), QStringLiteral("Processing quote: ") + shown(quote, 30));
        line(QStringLiteral("📋"), QStringLiteral("Original quote: ") + quoted(quote));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned quote: ") + quoted(cleaned(quote)));
        std::optional<MatchResult> result;
        QString found;
        // The first strategy that returns a match decides the result, and later ones are not
        // tried.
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
// The corrected time is the matched segment's start; the moment's own timestamp is kept as the
// original.
SimplifiedQuoteMatching::MatchResult resultFor(const QString& quote, double timestamp, const TranscriptSegment& segment)
{
    return {quote, segment, timestamp, SimplifiedQuoteMatching::normalizeTimestamp(segment.startTime)};
}
} // namespace

std::optional<SimplifiedQuoteMatching::MatchResult>
SimplifiedQuoteMatching::directStringMatch(const QString& quote, double timestamp, const Index& index) const
{
    line(QStringLiteral("🔍"), QStringLiteral("Attempting direct string match for: ") + shown(quote, 30));
    // The quote is searched exactly as given, across the raw segment texts.
    if (auto at = index.raw.find(quote)) {
        const TranscriptSegment& segment = index.sorted.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found direct string match in segment: ") + shown(segment.text, 30));
        return resultFor(quote, timestamp, segment);
    }
    // Every double quote mark is removed, so the quote "\"hi there\"" is searched again as hi
    // there; the result still carries the quote as given.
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
    // The trimmed texts turn line feeds into spaces, so this pass can match what the raw search in
    // directStringMatch missed.
    line(QStringLiteral("🔍"), QStringLiteral("Attempting exact match for: ") + shown(quote, 30));
    // The raw pass differs from the direct one only where a text holds a line feed.
    if (auto at = index.anyNewline ? index.trimmed.find(quote) : std::nullopt) {
        line(QStringLiteral("✅"), QStringLiteral("Found raw string match in segment: ") + shown(index.trimmedTexts.at(*at), 30));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }
    // When the folded quote occurs nowhere in the lowered window text, the cleaned, folded and
    // multi-segment searches are skipped. A quote that cleans to empty never passes, because
    // findText returns -1 for an empty needle.
    const bool possible = index.mayHold(lowerC);
    if (auto at = possible ? index.clean.find(c) : std::nullopt) {
        const QString& text = index.cleanedTexts.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found exact match in segment: ") + shown(text, 30));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned segment: ") + quoted(text));
        line(QStringLiteral("📋"), QStringLiteral("Cleaned quote: ") + quoted(c));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }
    if (auto at = possible ? index.findLower(lowerC) : std::nullopt) {
        const QString& text = index.lowerTexts.at(*at);
        line(QStringLiteral("✅"), QStringLiteral("Found case-insensitive match in segment: ") + shown(text, 30));
        line(QStringLiteral("📋"), QStringLiteral("Lowercase segment: ") + quoted(text));
        line(QStringLiteral("📋"), QStringLiteral("Lowercase quote: ") + quoted(lowerC));
        return resultFor(quote, timestamp, index.sorted.at(*at));
    }

    line(QStringLiteral("🔍"), QStringLiteral("Trying to match across multiple adjacent segments (up to 4)"));
    const qsizetype count = index.sorted.size();
    // Windows of 2, 3 and then 4 segments are tried, and the smallest window size that matches
    // wins. The loop stops once n exceeds the number of segments.
    for (qsizetype n = 2; n <= 4; ++n) {
        line(QStringLiteral("🔍"), QStringLiteral("Trying to match across %1 segments").arg(n));
        if (n > count) {
            line(QStringLiteral("⚠️"), QStringLiteral("Not enough segments to try %1-segment matching").arg(n));
            break;
        }
        if (!possible)
            continue;
        // An exact occurrence is a case-folded one too, so the exact search only follows a hit.
        const auto folded = index.firstWindow(index.windowLower, lowerC, n);
        const auto exact = folded ? index.firstWindow(index.window, c, n) : std::nullopt;
        if (!exact && !folded)
            continue;
        // The exact window is used when it starts no later than the folded one; otherwise the
        // earlier folded window decides the segment.
        const bool useExact = exact && (!folded || *exact <= *folded);
        const qsizetype start = useExact ? *exact : *folded;
        if (useExact) {
            const qsizetype from = index.window.start.at(start);
            // The combined text is built only for the log line.
            const QString combined = index.window.text.mid(from, index.window.end.at(start + n - 1) - from);
            line(QStringLiteral("✅"), QStringLiteral("Found match across %1 segments starting at segment %2").arg(n).arg(start));
            line(QStringLiteral("📋"), QStringLiteral("Combined text: ") + shown(combined, 50));
        } else {
            line(QStringLiteral("✅"),
                 QStringLiteral("Found case-insensitive match across %1 segments starting at segment %2").arg(n).arg(start));
        }
        return resultFor(quote, timestamp, index.sorted.at(start));
    }

    const int length = kmLength(c);
    // Prefixes of 20, 15 and 10 characters are tried in that order, skipping any longer than the
    // cleaned quote, so a 12-character quote tries only 10.
    if (length >= 11) {
        // A longer prefix holds the ten-character one: when that is nowhere, neither is a longer one.
        const bool anyPrefix = index.findLower(kmPrefix(c, 10).toLower()).has_value();
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString prefix = kmPrefix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Trying partial match with first %1 characters: ").arg(l) + quoted(prefix));
            // A prefix counts here only when it occurs in exactly the same case in one cleaned
            // segment; the folded lookup first rules out prefixes that occur nowhere.
            if (auto at = anyPrefix && index.findLower(prefix.toLower()) ? index.clean.find(prefix) : std::nullopt) {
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
    // Quotes of up to 14 characters are scored by shared words, since a short quote has too little
    // text for prefix or suffix matching.
    if (length <= 14) {
        line(QStringLiteral("🔍"), QStringLiteral("Quote is short (%1 chars), trying word-by-word matching").arg(length));
        const QStringList quoteWords = words(quote);
        line(QStringLiteral("📋"), QStringLiteral("Quote words: ") + wordList(quoteWords));
        const auto& sets = index.words();
        // At least half the quote's words, rounded down, must be found. bestScore starts at 0, so
        // a one-word quote (needed 0) still needs its word to appear in the segment.
        const int needed = static_cast<int>(quoteWords.size() / 2);
        int bestScore = 0;
        std::optional<qsizetype> best;
        QStringList bestWords;
        for (qsizetype i = 0; i < sets.size(); ++i) {
            int score = 0;
            for (const QString& word : quoteWords)
                score += sets.at(i).contains(word) ? 1 : 0;
            // Only a strictly higher score replaces the best, so among equal scores the earliest
            // segment wins.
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
    // Quotes of 11 to 14 characters reach here after a failed word match, so they try both
    // approaches.
    if (length >= 11) {
        const bool anyPrefix = index.findLower(kmPrefix(c, 10).toLower()).has_value();
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString prefix = kmPrefix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Quote is long (%1 chars), trying to match first %2 chars: ").arg(length).arg(l)
                                           + quoted(prefix));
            // Unlike in exactMatch, a case-folded hit is enough here.
            if (auto at = anyPrefix ? index.findLower(prefix.toLower()) : std::nullopt) {
                line(QStringLiteral("✅"), QStringLiteral("Found partial match with beginning (%1 chars) in segment: ").arg(l)
                                               + shown(index.lowerTexts.at(*at), 30));
                return resultFor(quote, timestamp, index.sorted.at(*at));
            }
        }
        // The endings are tried in the same way as the prefixes, gated by whether the
        // ten-character ending occurs anywhere.
        const bool anySuffix = index.findLower(kmSuffix(c, 10).toLower()).has_value();
        for (const int l : {20, 15, 10}) {
            if (l > length)
                continue;
            const QString suffix = kmSuffix(c, l);
            line(QStringLiteral("🔍"), QStringLiteral("Trying to match last %1 chars: ").arg(l) + quoted(suffix));
            if (auto at = anySuffix ? index.findLower(suffix.toLower()) : std::nullopt) {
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
