/*
 * Splits a long transcript into overlapping time chunks and merges the key-moment sections found
 * in each chunk back together. shouldUseChunking compares a duration, taken from metadata or from
 * the segment times, against the caller's threshold. divideIntoChunks corrects the total duration
 * against the segment count, asks optimalChunkDuration for a chunk length, and walks the
 * transcript's span in steps of that length. Each chunk gets its segments, plus an overlap, as
 * formatted text and, on request, a summary. Every timestamp read passes through
 * normalizeTimestamp, which turns non-finite or negative values into 0.
 */
#include "key_moments/TimeBasedChunkingService.h"

#include "key_moments/KeyMomentsLog.h"
#include "transcript_store/Timestamp.h"
#include "transcript_store/TranscriptTextFormatting.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zelvora {

namespace {

// The sort is on a copy and stable, so segments with equal starts keep their input order.
TranscriptSegments sortedByStart(const TranscriptSegments& segments)
{
    TranscriptSegments sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; });
    return sorted;
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

void logTimestampPair(const TranscriptSegments& sorted, double first, double last)
{
    kmInfo(QStringLiteral("🧩 Raw timestamps - first: ") + kmNumber(sorted.first().startTime) + QStringLiteral(", last: ")
           + kmNumber(sorted.last().endTime));
    kmInfo(QStringLiteral("🧩 Normalized timestamps - first: ") + kmNumber(first) + QStringLiteral(", last: ") + kmNumber(last));
}

// Rounds up and clamps to between 0 and 1e15 before converting, so NaN, infinity or huge values
// never reach the qint64 cast; for example, 2.1 gives 3.
qint64 ceilCount(double value)
{
    const double c = std::ceil(value);
    if (!std::isfinite(c) || c < 0)
        return 0;
    return c > 1e15 ? static_cast<qint64>(1e15) : static_cast<qint64>(c);
}

} // namespace

TimeBasedChunkingService::ChunkingError::ChunkingError() = default;

double TimeBasedChunkingService::normalizeTimestamp(double time)
{
    if (!std::isfinite(time)) {
        kmWarning(QStringLiteral("⚠️ Invalid timestamp detected: ") + kmNumber(time) + QStringLiteral(", using 0.0 instead"));
        return 0.0;
    }
    if (time < 0) {
        kmWarning(QStringLiteral("⚠️ Negative timestamp detected: ") + kmNumber(time) + QStringLiteral(", using 0.0 instead"));
        return 0.0;
    }
    return time;
}

QString TimeBasedChunkingService::formatTime(double seconds)
{
    // Truncates to whole seconds; under an hour the result is mm:ss, otherwise h:mm:ss, so 3725.9
    // gives "1:02:05". Non-finite or out-of-range values become 0 before the cast.
    const double truncated = std::trunc(seconds);
    const qint64 s = std::isfinite(truncated) && std::fabs(truncated) < 9e18 ? static_cast<qint64>(truncated) : 0;
    if (s < 3600)
        return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
    return QString::asprintf("%lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}

QString TimeBasedChunkingService::displayTime(double seconds)
{
    // Negative and non-finite times show as "00:00" instead of reaching formatTime.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("00:00");
    return formatTime(seconds);
}

bool TimeBasedChunkingService::shouldUseChunking(const TranscriptSegments& segments, std::optional<double> threshold,
                                                 std::optional<double> videoDuration) const
{
    if (segments.isEmpty())
        return false;
    // Without a threshold the transcript is never chunked, however long it is.
    if (!threshold) {
        kmInfo(QStringLiteral("🧩 No explicit chunking threshold provided, chunking not needed"));
        return false;
    }
    kmInfo(QStringLiteral("🧩 Checking chunking need for %1 segments with explicit threshold of %2 minutes")
               .arg(segments.size())
               .arg(fixed(*threshold / 60.0, 1)));
    const TranscriptSegments sorted = sortedByStart(segments);
    const double first = normalizeTimestamp(sorted.first().startTime);
    const double last = normalizeTimestamp(sorted.last().endTime);
    logTimestampPair(sorted, first, last);

    double duration = 0.0;
    if (videoDuration && *videoDuration > 0) {
        duration = *videoDuration;
        kmInfo(QStringLiteral("🧩 Using actual video duration from metadata: ") + fixed(duration, 2) + QStringLiteral("s"));
    } else {
        duration = last - first;
        // An implausible span is replaced by 5 s per segment: for example, 200 segments spanning
        // 50000 s count as 1000 s.
        if (duration > 36000 || duration < 0) {
            const double estimate = 5.0 * static_cast<double>(segments.size());
            kmWarning(QStringLiteral("🧩 Calculated duration (%1s) is outside reasonable limits. Using estimate of %2s based on %3 segments.")
                          .arg(fixed(duration, 2), fixed(estimate, 2))
                          .arg(segments.size()));
            duration = estimate;
        }
    }
    kmInfo(QStringLiteral("🧩 Final duration calculation: %1s (%2 minutes), threshold = %3 minutes")
               .arg(fixed(duration, 2), fixed(duration / 60.0, 1), fixed(*threshold / 60.0, 1)));
    // A duration exactly at the threshold does not chunk.
    return duration > *threshold;
}

double TimeBasedChunkingService::optimalChunkDuration(double total) const
{
    kmInfo(QStringLiteral("🧩 Calculating optimal chunk duration for ") + fixed(total / 3600.0, 1) + QStringLiteral("-hour video"));
    // At or below chunkingThreshold, one chunk covers the whole duration.
    if (total <= chunkingThreshold) {
        kmInfo(QStringLiteral("🧩 Video is under 60 minutes, no chunking needed"));
        return total;
    }
    // Roughly one chunk per started hour, never fewer than 2 nor more than max(2, maxChunkCount).
    // For example, 9000 s is 2.5 hours, so k = 3 and each chunk is 3000 s, unless minChunkDuration
    // is larger.
    const qint64 k = std::clamp<qint64>(ceilCount(total / 3600.0), 2, std::max<qint64>(2, maxChunkCount));
    kmInfo(QStringLiteral("🧩 Video is %1 hours. Creating %2 chunks of approximately %3 minutes each.")
               .arg(fixed(total / 3600.0, 1))
               .arg(k)
               .arg(fixed(total / static_cast<double>(k) / 60.0, 1)));
    return std::max(total / static_cast<double>(k), minChunkDuration);
}

QList<TimeBasedChunkingService::TranscriptChunk> TimeBasedChunkingService::divideIntoChunks(const TranscriptSegments& segments,
                                                                                            bool createSummaries) const
{
    // An empty transcript throws instead of producing an empty list.
    if (segments.isEmpty())
        throw ChunkingError();
    const TranscriptSegments sorted = sortedByStart(segments);
    const double first = normalizeTimestamp(sorted.first().startTime);
    const double last = normalizeTimestamp(sorted.last().endTime);
    double total = last - first;
    logTimestampPair(sorted, first, last);
    const double count = static_cast<double>(sorted.size());

    // The corrections below run in order: a non-positive span becomes 5 s per segment, anything
    // above a day is capped at 86400 s, and a span above 50 s per segment becomes 10 s per segment
    // (at most a day).
    if (total <= 0) {
        kmWarning(QStringLiteral("🧩 Invalid total duration: ") + kmNumber(total) + QStringLiteral("s. Using segment count to estimate."));
        total = 5.0 * count;
        kmInfo(QStringLiteral("🧩 Estimated duration from segment count: ") + kmNumber(total) + QStringLiteral("s"));
    }
    if (total > 86400) {
        kmWarning(QStringLiteral("🧩 Total duration (%1s) exceeds reasonable limit. Capping at %2s.").arg(fixed(total, 2), fixed(86400, 2)));
        total = 86400;
    }
    // For example, 100 segments spanning 7200 s exceed 5000 s, so the total becomes 1000 s.
    if (total > 50.0 * count) {
        const double estimate = 5.0 * count;
        kmWarning(QStringLiteral("🧩 Duration (%1s) is much larger than expected (%2s) based on segment count. Adjusting to a more reasonable value.")
                      .arg(fixed(total, 2), fixed(estimate, 2)));
        total = std::min(2.0 * estimate, 86400.0);
    }
    double length = optimalChunkDuration(total);
    qint64 chunkCount = ceilCount(total / length);
    // If the count still exceeds the limit, the length becomes a quarter of the total, which gives
    // four chunks of the corrected total.
    if (chunkCount > maxChunkCount) {
        kmPlain(QStringLiteral("⚠️ 🧩 Safety check: Still exceeding maximum chunk count. Forcing chunk duration increase."));
        length = total * 0.25;
        chunkCount = ceilCount(total / length);
    }
    kmInfo(QStringLiteral("🧩 Dividing transcript into chunks: total duration = %1s, chunk duration = %2s, estimated chunks = %3")
               .arg(fixed(total, 2), fixed(length, 2))
               .arg(chunkCount));

    QList<TranscriptChunk> chunks;
    // The loop walks the real span from first to last, not the corrected total, so the number of
    // chunks can differ from chunkCount when the total was adjusted.
    if (last > first && length > 0) {
        double start = first;
        while (true) {
            const double end = std::min(start + length, last);
            const double overlap = (end - start) * chunkOverlapPercentage;
            kmInfo(QStringLiteral("🧩 Creating chunk: %1 to %2 with %3s overlap (%4%)")
                       .arg(displayTime(start), displayTime(end), fixed(overlap, 1))
                       .arg(qRound(chunkOverlapPercentage * 100)));
            // Segments are gathered up to the chunk's end plus a fraction of the chunk's own
            // length, so neighbouring chunks share segments. A chunk with no segments is skipped,
            // but start still advances.
            const TranscriptSegments inRange = segmentsInTimeRange(start, end + overlap, sorted);
            if (!inRange.isEmpty()) {
                TranscriptChunk chunk;
                chunk.startTime = start;
                chunk.endTime = end;
                chunk.formattedTranscript = formatChunkTranscript(inRange);
                if (createSummaries)
                    chunk.summary = createChunkSummary(inRange);
                chunks.append(chunk);
            }
            // Stops when the chunk reaches the last timestamp or when start + length no longer
            // moves past start.
            if (!(end < last) || !(end > start))
                break;
            start = end;
        }
    }
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const TranscriptChunk& a, const TranscriptChunk& b) { return a.startTime < b.startTime; });
    if (!chunks.isEmpty())
        kmInfo(QStringLiteral("🧩 Chunk coverage: %1s to %2s").arg(fixed(chunks.first().startTime, 2), fixed(chunks.last().endTime, 2)));
    kmInfo(QStringLiteral("🧩 Created %1 chunks").arg(chunks.size()));
    return chunks;
}

TranscriptSegments TimeBasedChunkingService::segmentsInTimeRange(double rangeStart, double rangeEnd,
                                                                 const TranscriptSegments& segments) const
{
    kmInfo(QStringLiteral("🧩 Filtering segments for time range: %1 to %2").arg(displayTime(rangeStart), displayTime(rangeEnd)));
    kmDetail(QStringLiteral("🧩 Raw time range: ") + kmNumber(rangeStart) + QStringLiteral("s to ") + kmNumber(rangeEnd) + QStringLiteral("s"));
    // Which raw start times occur among the first five entries (their segments are traced).
    QList<double> tracedStarts;
    // Segments whose raw start equals one of the first five entries' starts get a detail line,
    // including later segments that share such a start.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, segments.size()); ++i)
        tracedStarts.append(segments.at(i).startTime);

    TranscriptSegments collected;
    for (const TranscriptSegment& segment : segments) {
        const double start = normalizeTimestamp(segment.startTime);
        const double end = normalizeTimestamp(segment.endTime);
        if (tracedStarts.contains(segment.startTime)) {
            kmDetail(QStringLiteral("🧩 Segment: %1 → %2, original: ").arg(displayTime(start), displayTime(end)) + kmNumber(segment.startTime)
                     + QStringLiteral(" → ") + kmNumber(segment.endTime));
        }
        // The range test is inclusive at both ends, so a segment that only touches the range, such
        // as one ending exactly at rangeStart, is kept.
        if (start <= rangeEnd && end >= rangeStart)
            collected.append(segment);
    }
    kmInfo(QStringLiteral("🧩 Found %1 segments in time range %2 to %3").arg(collected.size()).arg(displayTime(rangeStart), displayTime(rangeEnd)));
    return collected;
}

QString TimeBasedChunkingService::formatChunkTranscript(const TranscriptSegments& segments) const
{
    const TranscriptSegments sorted = sortedByStart(segments);
    const QString text = formatParagraphsWithTimestamps(sorted, 3, 6);
    // Only the text up to the first blank line is logged as a sample.
    const qsizetype cut = text.indexOf(QStringLiteral("\n\n"));
    kmDetail(QStringLiteral("🧩 Sample formatted chunk line with original timestamp: ") + (cut < 0 ? text : text.left(cut)));
    if (!text.isEmpty())
        return text;

    kmWarning(QStringLiteral("⚠️ Generated empty formatted transcript despite having %1 segments").arg(segments.size()));
    QString fallback;
    for (const TranscriptSegment& segment : sorted) {
        QString cleanedText = segment.text;
        cleanedText.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A single replacement pass halves runs of spaces rather than collapsing them: four spaces
        // end as two.
        cleanedText.replace(QStringLiteral("  "), QStringLiteral(" "));
        cleanedText = cleanedText.trimmed();
        if (!cleanedText.isEmpty())
            fallback += QLatin1Char('[') + formatTimestamp(segment.startTime) + QStringLiteral("] ") + cleanedText + QStringLiteral("\n\n");
    }
    if (!fallback.isEmpty()) {
        kmInfo(QStringLiteral("✅ Used fallback formatting for %1 segments").arg(segments.size()));
        return fallback;
    }
    // As a last resort, a fixed note is followed by the raw texts of up to ten segments, each
    // preceded by a space.
    QString note = QStringLiteral("[00:00] Note: Transcript formatting issue detected. Please check segment timestamps.\n\n");
    for (qsizetype i = 0; i < std::min<qsizetype>(10, sorted.size()); ++i)
        note += QLatin1Char(' ') + sorted.at(i).text;
    return note;
}

QString TimeBasedChunkingService::createChunkSummary(const TranscriptSegments& segments) const
{
    if (segments.isEmpty())
        return QStringLiteral("Empty chunk - no content available");
    const TranscriptSegments sorted = sortedByStart(segments);
    const double a = normalizeTimestamp(sorted.first().startTime);
    const double b = normalizeTimestamp(sorted.last().endTime);
    const QString head = QStringLiteral("CHUNK SUMMARY [%1-%2] - %3 minutes:\n\n").arg(displayTime(a), displayTime(b), fixed((b - a) / 60.0, 1));
    const qsizetype n = sorted.size();
    auto join = [&sorted](qsizetype from, qsizetype to) {
        QStringList texts;
        for (qsizetype i = std::max<qsizetype>(0, from); i < to && i < sorted.size(); ++i)
            texts << sorted.at(i).text;
        return texts.join(QLatin1Char(' '));
    };
    // With ten segments or fewer, the summary holds every text in full.
    if (n <= 10)
        return head + join(0, n);
    const qsizetype k = std::max<qsizetype>(3, n / 10);
    const qsizetype a3 = n / 3;
    const qsizetype b3 = (2 * n) / 3;
    const qsizetype span = b3 - a3;
    const qsizetype m = std::max<qsizetype>(3, span / 5);
    // For n = 30: k = 3, the middle third spans 10 to 20, m = 3 and from = 13. The summary holds
    // segments 0 to 2, 13 to 15 and 27 to 29; for larger n the middle part stays centred in the
    // middle third.
    const qsizetype from = std::min((span - m) / 2 + a3, n - m);
    const qsizetype to = std::min(from + m, n);
    return head + QStringLiteral("Beginning: ") + join(0, k) + QStringLiteral("\n\nMiddle: ") + join(from, to)
           + QStringLiteral("\n\nEnding: ") + join(n - k, n)
           + QStringLiteral("\n\nThis is part of a longer transcript that has been divided into chunks. The timestamps above show where this chunk fits in the overall video.");
}

AIKeyMomentSections TimeBasedChunkingService::mergeKeyMoments(const QList<ChunkResult>& results) const
{
    kmInfo(QStringLiteral("🧩 Merging key moments from %1 chunks").arg(results.size()));
    QList<ChunkResult> ordered = results;
    // Results are stably ordered by the pair's first member, which fixes the first-seen order of
    // titles.
    std::stable_sort(ordered.begin(), ordered.end(), [](const ChunkResult& a, const ChunkResult& b) { return a.first < b.first; });

    QStringList titles;
    QHash<QString, AIKeyMomentSections> groups;
    for (const ChunkResult& result : ordered) {
        for (const AIKeyMomentSection& section : result.second) {
            // A title is recorded when first seen, and every section with that title is collected
            // under it; each group therefore holds at least one section, which group.first()
            // relies on.
            if (!groups.contains(section.title))
                titles << section.title;
            groups[section.title].append(section);
        }
    }

    AIKeyMomentSections merged;
    qsizetype momentCount = 0;
    for (const QString& title : titles) {
        const AIKeyMomentSections& group = groups.value(title);
        QList<AIKeyMoment> moments;
        double start = group.first().startTime;
        double end = group.first().endTime;
        for (const AIKeyMomentSection& section : group) {
            moments.append(section.moments);
            start = std::min(start, section.startTime);
            end = std::max(end, section.endTime);
        }
        // Moments are stably sorted by timestamp, so among duplicates the one met first is kept.
        std::stable_sort(moments.begin(), moments.end(), [](const AIKeyMoment& a, const AIKeyMoment& b) { return a.timestamp < b.timestamp; });
        QSet<QString> seen;
        QList<AIKeyMoment> unique;
        for (const AIKeyMoment& moment : moments) {
            // Two moments count as the same when their timestamp printed by kmNumber and their
            // description are both equal.
            const QString key = kmNumber(moment.timestamp) + QLatin1Char('_') + moment.description;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            unique.append(moment);
        }
        momentCount += unique.size();
        merged.append(AIKeyMomentSection(title, unique, start, end));
    }
    // Sections with equal start times keep their first-seen title order.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const AIKeyMomentSection& a, const AIKeyMomentSection& b) { return a.startTime < b.startTime; });
    kmInfo(QStringLiteral("✅ Merged into %1 sections with %2 moments").arg(merged.size()).arg(momentCount));
    return merged;
}

} // namespace zelvora
