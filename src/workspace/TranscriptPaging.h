#pragma once

namespace zelvora {

// The paging of the transcript line list: the rows 0..visibleCount()-1 are loaded, a page at a
// time. Reaching a row far down loads all the pages it needs in one step, however far it is.
class TranscriptPaging {
public:
    explicit TranscriptPaging(int pageSize = 50);

    int pageSize() const { return m_pageSize; }
    int lineCount() const { return m_lineCount; }
    int visibleCount() const { return m_visible; }
    bool loadedAllLines() const { return m_loadedAll; }
    bool isVisible(int index) const { return index >= 0 && index < m_visible; }

    // The first page of `lineCount` lines. Returns the number of rows now loaded.
    int loadInitialLines(int lineCount);
    // One more page. Returns how many rows it added.
    int loadMoreLines();
    // Loads whole pages until `index` is loaded (or every line is). Returns how many rows it
    // added; the index is then visible exactly when it names a line.
    int ensureVisible(int index);
    // Keeps the loaded rows within a new line count (a reload of the same list).
    void setLineCount(int lineCount);

private:
    int m_pageSize;
    int m_lineCount = 0;
    int m_visible = 0;
    bool m_loadedAll = false;
};

} // namespace zelvora
