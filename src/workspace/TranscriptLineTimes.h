#pragma once

#include <QList>

#include <utility>
#include <vector>

namespace zelvora {

class TranscriptLine;

// The start times (seconds, as stored) of a transcript's lines, and the two playback rules that
// read them: which rows are the current line, and which row the list follows. Lines in time order
// are answered by binary search; lines out of order (never produced by the store, but possible in
// a hand-made list) fall back to a scan that applies the rules literally, with the same results.
class TranscriptLineTimes {
public:
    TranscriptLineTimes() = default;
    explicit TranscriptLineTimes(std::vector<double> times);
    static TranscriptLineTimes fromLines(const QList<TranscriptLine>& lines);

    int count() const { return static_cast<int>(m_times.size()); }
    double timeAt(int index) const { return m_times[static_cast<size_t>(index)]; }
    bool isSorted() const { return m_sorted; }

    // The rows [first, second) that are the current line at `currentTime`; empty when none is.
    // A row is current when the first row sharing its time stamp has the playback time in its
    // span: row 0 has no lower bound, the last row no upper one, a single row is always current.
    std::pair<int, int> currentRows(double currentTime) const;
    bool isLineCurrent(int row, double currentTime) const;

    // The row to keep centred: 0 below one second; otherwise the row whose span holds the time;
    // the last row from its start on; 0 before the first line.
    int followIndex(double currentTime) const;

    // The literal rules, one row at a time (linear); used for lines out of order.
    bool isLineCurrentByScan(int row, double currentTime) const;
    int followIndexByScan(double currentTime) const;

private:
    int firstWithTime(double time) const;
    std::vector<double> m_times;
    bool m_sorted = true;
};

} // namespace zelvora
