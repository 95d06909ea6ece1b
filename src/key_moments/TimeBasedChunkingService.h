#pragma once

#include "key_moments/AIKeyMomentSection.h"
#include "transcript_store/TranscriptSegment.h"

#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <limits>
#include <optional>
#include <string>

namespace zelvora {

// Decides whether a transcript goes to the model in chunks, cuts its segments into time-ordered
// chunks with time-stamped paragraphs and a short summary each, and merges the sections found per
// chunk. Times are seconds as stored; only a time that is not finite or is negative is read as 0.
// Holds constants only: any thread may call any operation.
class TimeBasedChunkingService {
public:
    struct TranscriptChunk {
        double startTime = 0.0;
        double endTime = 0.0;  // without the overlap
        QString formattedTranscript;
        std::optional<QString> summary;
    };

    // The one failure: no segments to divide (domain "TimeBasedChunkingService", code 1).
    class ChunkingError : public std::exception {
    public:
        ChunkingError();
        QString domain() const { return QStringLiteral("TimeBasedChunkingService"); }
        int code() const { return 1; }
        QString localizedDescription() const { return QStringLiteral("No transcript segments provided"); }
        const char* what() const noexcept override { return "No transcript segments provided"; }
    };

    // A chunk's index (from 0, in chunk order) and the sections its request returned.
    using ChunkResult = QPair<qsizetype, AIKeyMomentSections>;

    double defaultChunkDuration = 1800.0;
    double minChunkDuration = 1800.0;
    double maxChunkDuration = 3600.0;
    double chunkingThreshold = std::numeric_limits<double>::max();
    double longVideoThreshold = 10800.0;
    double absoluteMaxChunkDuration = 7200.0;
    qint64 maxChunkCount = 4;
    double chunkOverlapPercentage = 0.1;

    bool shouldUseChunking(const TranscriptSegments& segments, std::optional<double> threshold,
                           std::optional<double> videoDuration) const;
    // Throws ChunkingError for an empty list.
    QList<TranscriptChunk> divideIntoChunks(const TranscriptSegments& segments, bool createSummaries) const;
    double optimalChunkDuration(double totalDuration) const;
    TranscriptSegments segmentsInTimeRange(double rangeStart, double rangeEnd, const TranscriptSegments& segments) const;
    QString formatChunkTranscript(const TranscriptSegments& segments) const;
    QString createChunkSummary(const TranscriptSegments& segments) const;
    AIKeyMomentSections mergeKeyMoments(const QList<ChunkResult>& results) const;

    // A time as given; a time that is not finite or is negative counts as 0 (logged).
    static double normalizeTimestamp(double time);
    // "mm:ss" under one hour, else "h:mm:ss", from the whole seconds.
    static QString formatTime(double seconds);
    // "00:00" for a time that is not finite or is negative, else formatTime.
    static QString displayTime(double seconds);
};

} // namespace zelvora
