#pragma once

#include "transcript_store/TranscriptSegment.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>

namespace zelvora {

// The transcripts read in this session, by cache key, bounded both in entries and in segments:
// when either bound is passed, the least recently used entries are dropped first. A transcript
// larger than the whole segment bound is not kept at all. Safe to use from several threads: the
// store writes it on its database queue and answers a hit on the calling thread.
class TranscriptSegmentCache {
public:
    struct Limits {
        std::size_t maxEntries = 64;
        qsizetype maxSegments = 300000;
    };

    TranscriptSegmentCache();
    explicit TranscriptSegmentCache(Limits limits);

    // The cached segments (and marks them most recently used), or none. The list is a copy that
    // shares its data with the cache's, so a hit costs no copy of the segments.
    std::optional<TranscriptSegments> find(const QString& key);
    // Whether `key` is cached; does not count as a use.
    bool contains(const QString& key) const;
    // Stores (or replaces) the segments of `key` as the most recently used entry, then drops the
    // least recently used entries until both bounds hold.
    void insert(const QString& key, const TranscriptSegments& segments);
    void remove(const QString& key);
    void clear();

    QStringList keys() const;
    std::size_t entryCount() const;
    qsizetype segmentCount() const;
    const Limits& limits() const { return m_limits; }

private:
    struct Entry {
        TranscriptSegments segments;
        std::list<QString>::iterator use; // its place in m_uses
    };

    void removeLocked(const QString& key);
    void evictOverflow();

    mutable std::mutex m_mutex;
    Limits m_limits;
    std::list<QString> m_uses; // most recently used first
    QHash<QString, Entry> m_entries;
    qsizetype m_segmentCount = 0;
};

} // namespace zelvora
