/*
 * Turns raw transcript text, or timed segments, into readable entries of the form "[stamp] body"
 * followed by a blank line. Text is cleaned, cut into sentences by splitIntoSentences and grouped
 * by groupSentencesIntoParagraphs, and each entry is then stamped. formatTranscript estimates the
 * times from a speaking rate, while the segment functions take real start times from the segments.
 * Lengths are counted in grapheme clusters throughout, so the anchor offsets and paragraph
 * positions are measured in the same unit.
 */
#include "transcript_store/TranscriptTextFormatting.h"

#include "platform/Log.h"
#include "transcript_store/Timestamp.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zelvora {

namespace {

// Pieces under 5 graphemes are merged into the following sentence.
constexpr int kShortestSentence = 5;
// 150 words per minute is 2.5 words a second; a character counts as a fifth of a word.
constexpr double kWordsPerMinute = 150.0;
constexpr double kCharactersPerWord = 5.0;
// The least time any one entry may advance the estimated clock.
constexpr double kShortestParagraphSeconds = 3.0;
constexpr double kShortestSentenceSeconds = 1.5;
constexpr int kDefaultMinSentences = 3;
constexpr int kDefaultMaxSentences = 6;

// Characters as a reader counts them (grapheme clusters), not UTF-16 units.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Moving from position 0, each boundary reached closes one cluster, so "e" followed by a
    // combining accent counts as 1.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Line feeds become blanks and double blanks are halved in one left-to-right pass.
QString cleanText(const QString& text)
{
    QString cleaned = text;
    cleaned.replace(QLatin1Char('\n'), QLatin1Char(' '));
    cleaned.replace(QStringLiteral("  "), QStringLiteral(" "));
    return cleaned;
}

QString cleanSegmentText(const QString& text) { return cleanText(text).trimmed(); }

QString entry(double seconds, const QString& body)
{
    return QLatin1Char('[') + formatTimestamp(seconds) + QStringLiteral("] ") + body + QStringLiteral("\n\n");
}

// Segments in ascending start order. Stable, and a start that is not a number sorts last, so
// a damaged row can never break the ordering.
TranscriptSegments sortedByStart(const TranscriptSegments& segments)
{
    TranscriptSegments sorted = segments;
    // NaN maps to infinity, so every NaN start compares equal to the others and after all real
    // starts.
    const auto key = [](double t) { return std::isnan(t) ? std::numeric_limits<double>::infinity() : t; };
    std::stable_sort(sorted.begin(), sorted.end(), [&](const TranscriptSegment& a, const TranscriptSegment& b) {
        return key(a.startTime) < key(b.startTime);
    });
    return sorted;
}

} // namespace

QStringList splitIntoSentences(const QString& text)
{
    // capturedEnd lies after the whitespace, so the next piece starts at the next word.
    static const QRegularExpression boundary(QStringLiteral("(\\.|\\?|\\!|\\:|\\;)\\s+"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    const QString cleaned = cleanText(text);
    QStringList sentences;
    qsizetype start = 0;
    auto matches = boundary.globalMatch(cleaned);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype end = match.capturedEnd();
        const QString piece = cleaned.mid(start, end - start).trimmed();
        // start stays where it is, so the next piece runs from the same place. Example: in "Hi.
        // How are you? ", "Hi." has 3 characters, so the second match yields "Hi. How are you?".
        if (characterCount(piece) < kShortestSentence)
            continue; // too short: it becomes the start of the next sentence
        sentences.append(piece);
        start = end;
    }
    // A trailing piece under 5 characters is dropped, not merged.
    const QString rest = cleaned.mid(start).trimmed();
    if (characterCount(rest) >= kShortestSentence)
        sentences.append(rest);
    return sentences;
}

QStringList groupSentencesIntoParagraphs(const QStringList& sentences, int minSentences, int maxSentences)
{
    QStringList paragraphs;
    QStringList group;
    for (const QString& sentence : sentences) {
        group.append(sentence);
        // With maxSentences 6, the sixth sentence closes the group whatever it ends with.
        const bool full = group.size() >= maxSentences;
        const bool endsSentence = sentence.endsWith(QLatin1Char('.')) || sentence.endsWith(QLatin1Char('!'))
            || sentence.endsWith(QLatin1Char('?'));
        // A sentence ending in ":" or ";" never closes a paragraph early.
        if (full || (group.size() >= minSentences && endsSentence)) {
            paragraphs.append(group.join(QLatin1Char(' ')));
            group.clear();
        }
    }
    // Leftover sentences, fewer than minSentences, still form a last paragraph.
    if (!group.isEmpty())
        paragraphs.append(group.join(QLatin1Char(' ')));
    return paragraphs;
}

QString formatTranscript(const QString& text, bool useParagraphs)
{
    log(LogKind::Info,
        QStringLiteral("Formatting transcript (paragraphs: %1): %2")
            .arg(useParagraphs ? QStringLiteral("true") : QStringLiteral("false"), text.left(100)));

    static const QRegularExpression marker(QStringLiteral("\\[\\d+:\\d+\\]"));
    // The cheap bracket test runs first; only then is the regex tried on the first line, so
    // "[0:05] ..." comes back untouched.
    if (text.contains(QLatin1Char(']')) && text.contains(QLatin1Char('['))) {
        const QString firstLine = text.section(QLatin1Char('\n'), 0, 0);
        if (marker.match(firstLine).hasMatch())
            return text;
    }

    const QStringList sentences = splitIntoSentences(text);
    // When no sentence of 5 or more characters is found, the input is returned unstamped.
    if (sentences.isEmpty())
        return text;

    QString result;
    double seconds = 0.0;
    if (useParagraphs) {
        const QStringList paragraphs =
            groupSentencesIntoParagraphs(sentences, kDefaultMinSentences, kDefaultMaxSentences);
        for (const QString& paragraph : paragraphs) {
            result += entry(seconds, paragraph);
            const auto words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
            // Example: a 10-word paragraph adds 10*60/150 = 4 s; a 5-word one would add 2 s, which
            // is raised to 3.
            seconds += std::max(kShortestParagraphSeconds, static_cast<double>(words) * 60.0 / kWordsPerMinute);
        }
        log(LogKind::Info,
            QStringLiteral("Formatted %1 paragraphs: %2").arg(paragraphs.size()).arg(result.left(200)));
    } else {
        for (const QString& sentence : sentences) {
            result += entry(seconds, sentence);
            const double characters = static_cast<double>(characterCount(sentence));
            // Example: 50 characters is 10 words, so 4 s; 15 characters is 1.2 s, which is raised
            // to 1.5.
            seconds += std::max(kShortestSentenceSeconds, characters / kCharactersPerWord / kWordsPerMinute * 60.0);
        }
    }
    return result;
}

QString formatSegmentsWithTimestamps(const TranscriptSegments& segments)
{
    QString result;
    for (const TranscriptSegment& segment : sortedByStart(segments)) {
        const QString cleaned = cleanSegmentText(segment.text);
        // Segments whose text is empty after cleaning produce no entry.
        if (!cleaned.isEmpty())
            result += entry(segment.startTime, cleaned);
    }
    return result;
}

QString formatParagraphsWithTimestamps(const TranscriptSegments& segments, int minSentences, int maxSentences)
{
    const TranscriptSegments sorted = sortedByStart(segments);

    // Where each segment begins in the joined text (in characters), in ascending order.
    struct Anchor {
        qsizetype offset;
        double startTime;
    };
    std::vector<Anchor> anchors;
    QString joined;
    qsizetype joinedCharacters = 0;
    for (const TranscriptSegment& segment : sorted) {
        const QString cleaned = cleanSegmentText(segment.text);
        if (cleaned.isEmpty())
            continue;
        // The offset is taken before this segment's text is appended, so the first anchor is at 0.
        anchors.push_back({joinedCharacters, segment.startTime});
        joined += cleaned + QLatin1Char(' ');
        // The +1 counts the joining blank. The count is in graphemes to match the paragraph
        // positions below.
        joinedCharacters += characterCount(cleaned) + 1;
    }

    const QStringList sentences = splitIntoSentences(joined);
    // The fallback is given the unsorted input; it sorts by itself.
    if (sentences.isEmpty())
        return formatSegmentsWithTimestamps(segments);

    QString result;
    qsizetype position = 0;
    for (const QString& paragraph : groupSentencesIntoParagraphs(sentences, minSentences, maxSentences)) {
        // The nearest anchor; on a tie the earlier one stays.
        const Anchor* best = &anchors.front();
        // At least one sentence was found, so the joined text was not empty and anchors holds at
        // least one entry.
        qsizetype bestDistance = std::abs(best->offset - position);
        for (const Anchor& anchor : anchors) {
            const qsizetype distance = std::abs(anchor.offset - position);
            // Strict less-than: on equal distances the earlier anchor is kept.
            if (distance < bestDistance) {
                best = &anchor;
                bestDistance = distance;
            }
        }
        result += entry(best->startTime, paragraph);
        // Example: anchors at 0 and 40 and a first paragraph of 35 characters. The next
        // paragraph's position is 36, which is nearer 40, so it takes the second segment's start.
        position += characterCount(paragraph) + 1;
    }
    return result;
}

} // namespace zelvora
