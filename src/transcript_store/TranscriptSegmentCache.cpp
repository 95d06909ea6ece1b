/*
 * Keeps a least-recently-used cache of segment lists by string key, bounded both by entry count
 * and by total segments. Each QHash entry holds an iterator into m_uses, a list kept most recent
 * first. A hit can therefore move its key to the front without a search, and eviction takes keys
 * from the back. m_segmentCount is the running sum of all cached list sizes and is adjusted
 * wherever an entry is added or removed. Public methods take m_mutex; removeLocked and
 * evictOverflow expect it to be held already.
 */
#include "transcript_store/TranscriptSegmentCache.h"

namespace zelvora {

TranscriptSegmentCache::TranscriptSegmentCache()
    : TranscriptSegmentCache(Limits{})
{
}

TranscriptSegmentCache::TranscriptSegmentCache(Limits limits)
    : m_limits(limits)
{
    // A zero entry limit is raised to 1 and a negative segment limit to 0, so the bounds stay
    // meaningful.
    if (m_limits.maxEntries == 0)
        m_limits.maxEntries = 1;
    if (m_limits.maxSegments < 0)
        m_limits.maxSegments = 0;
}

std::optional<TranscriptSegments> TranscriptSegmentCache::find(const QString& key)
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    // splice relinks the list node instead of copying it, so the iterator stored in the entry
    // stays valid.
    m_uses.splice(m_uses.begin(), m_uses, it->use);
    return it->segments;
}

bool TranscriptSegmentCache::contains(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_entries.contains(key);
}

std::size_t TranscriptSegmentCache::entryCount() const
{
    std::lock_guard lock(m_mutex);
    return std::size_t(m_entries.size());
}

qsizetype TranscriptSegmentCache::segmentCount() const
{
    std::lock_guard lock(m_mutex);
    return m_segmentCount;
}

void TranscriptSegmentCache::insert(const QString& key, const TranscriptSegments& segments)
{
    std::lock_guard lock(m_mutex);
    // Removing first keeps m_segmentCount right on a replace. It also means an oversized
    // replacement drops the old entry rather than keeping it.
    removeLocked(key);
    if (segments.size() > m_limits.maxSegments)
        return; // would push out everything else and still not fit
    m_uses.push_front(key);
    m_entries.insert(key, Entry{segments, m_uses.begin()});
    m_segmentCount += segments.size();
    // Example with maxEntries 2: after a, then b, inserting c leaves c and b, because a sits at
    // the back of m_uses.
    evictOverflow();
}

void TranscriptSegmentCache::remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    removeLocked(key);
}

void TranscriptSegmentCache::removeLocked(const QString& key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_segmentCount -= it->segments.size();
    m_uses.erase(it->use);
    m_entries.erase(it);
}

void TranscriptSegmentCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
    m_uses.clear();
    m_segmentCount = 0;
}

QStringList TranscriptSegmentCache::keys() const
{
    std::lock_guard lock(m_mutex);
    // The keys come out most recently used first.
    return QStringList(m_uses.begin(), m_uses.end());
}

void TranscriptSegmentCache::evictOverflow()
{
    // The emptiness test guarantees the loop ends.
    while (!m_uses.empty()
           && (std::size_t(m_entries.size()) > m_limits.maxEntries || m_segmentCount > m_limits.maxSegments)) {
        const QString oldest = m_uses.back();
        removeLocked(oldest);
    }
}

} // namespace zelvora
