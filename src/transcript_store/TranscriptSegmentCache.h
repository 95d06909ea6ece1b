#pragma once

#include "transcript_store/TranscriptSegment.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <list>

namespace zelvora {

// The transcripts read in this session, by cache key, bounded both in entries and in segments:
// when either bound is passed, the least recently used entries are dropped first. A transcript
// larger than the whole segment bound is not kept at all. Not thread-safe: the store confines it
// to its database queue.
class TranscriptSegmentCache {
public:
    struct Limits {
        std::size_t maxEntries = 64;
        qsizetype maxSegments = 300000;
    };

    TranscriptSegmentCache();
    explicit TranscriptSegmentCache(Limits limits);

    // The cached segments (and marks them most recently used), or nullptr. The pointer is valid
    // until the next change of the cache.
    const TranscriptSegments* find(const QString& key);
    // Whether `key` is cached; does not count as a use.
    bool contains(const QString& key) const { return m_entries.contains(key); }
    // Stores (or replaces) the segments of `key` as the most recently used entry, then drops the
    // least recently used entries until both bounds hold.
    void insert(const QString& key, const TranscriptSegments& segments);
    void remove(const QString& key);
    void clear();

    QStringList keys() const;
    std::size_t entryCount() const { return std::size_t(m_entries.size()); }
    qsizetype segmentCount() const { return m_segmentCount; }
    const Limits& limits() const { return m_limits; }

private:
    struct Entry {
        TranscriptSegments segments;
        std::list<QString>::iterator use; // its place in m_uses
    };

    void evictOverflow();

    Limits m_limits;
    std::list<QString> m_uses; // most recently used first
    QHash<QString, Entry> m_entries;
    qsizetype m_segmentCount = 0;
};

} // namespace zelvora
