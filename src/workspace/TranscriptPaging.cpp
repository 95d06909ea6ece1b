/*
 * Counts how many leading lines of a transcript are loaded and whether the end has been reached;
 * each method only moves these counts, and the line model copies it and commits the copy around
 * its row signals.
 */
#include "workspace/TranscriptPaging.h"

#include <algorithm>

namespace zelvora {

TranscriptPaging::TranscriptPaging(int pageSize)
    : m_pageSize(std::max(1, pageSize))
{
}

int TranscriptPaging::loadInitialLines(int lineCount)
{
    m_lineCount = std::max(0, lineCount);
    m_visible = std::min(m_pageSize, m_lineCount);
    m_loadedAll = m_lineCount <= m_pageSize;
    return m_visible;
}

int TranscriptPaging::loadMoreLines()
{
    const int start = m_visible;
    const int end = start + m_pageSize;
    if (start >= m_lineCount) {
        m_loadedAll = true;
        return 0;
    }
    m_visible = std::min(end, m_lineCount);
    if (m_lineCount <= end)
        m_loadedAll = true;
    return m_visible - start;
}

int TranscriptPaging::ensureVisible(int index)
{
    if (index < m_visible || m_loadedAll)
        return 0;
    const int start = m_visible;
    if (index >= m_lineCount) {
        m_visible = m_lineCount;
        m_loadedAll = true;
        return m_visible - start;
    }
    // Whole pages, as if Load More had been pressed until the row appeared.
    const int pages = (index - m_visible) / m_pageSize + 1;
    const int end = m_visible + pages * m_pageSize;
    m_visible = std::min(end, m_lineCount);
    if (m_lineCount <= end)
        m_loadedAll = true;
    return m_visible - start;
}

void TranscriptPaging::setLineCount(int lineCount)
{
    m_lineCount = std::max(0, lineCount);
    m_visible = std::min(m_visible, m_lineCount);
    m_loadedAll = m_visible >= m_lineCount;
}

} // namespace zelvora
