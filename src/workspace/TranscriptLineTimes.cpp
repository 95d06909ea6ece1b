/*
 * Holds the lines' start times and answers two playback questions: which rows are current and
 * which row to follow. The constructor decides once whether the times are in order; sorted lists
 * are answered by binary search, others by scanning row by row through isLineCurrentByScan and
 * followIndexByScan. currentRows feeds the model's cached current range, followIndex the row the
 * view centres.
 */
#include "workspace/TranscriptLineTimes.h"

#include "transcript_store/TranscriptLine.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

TranscriptLineTimes::TranscriptLineTimes(std::vector<double> times)
    : m_times(std::move(times))
{
    // NaN compares false either way, so a list holding one counts as out of order.
    for (size_t i = 0; i < m_times.size(); ++i) {
        if (std::isnan(m_times[i]) || (i > 0 && !(m_times[i - 1] <= m_times[i]))) {
            m_sorted = false;
            break;
        }
    }
}

TranscriptLineTimes TranscriptLineTimes::fromLines(const QList<TranscriptLine>& lines)
{
    std::vector<double> times;
    times.reserve(static_cast<size_t>(lines.size()));
    for (const TranscriptLine& line : lines)
        times.push_back(line.timestamp);
    return TranscriptLineTimes(std::move(times));
}

int TranscriptLineTimes::firstWithTime(double time) const
{
    if (m_sorted) {
        // lower_bound lands on the first row at or after `time`, which is the first row sharing
        // the stamp when one exists.
        const auto it = std::lower_bound(m_times.begin(), m_times.end(), time);
        if (it != m_times.end() && *it == time)
            return static_cast<int>(it - m_times.begin());
        return -1;
    }
    for (size_t i = 0; i < m_times.size(); ++i)
        if (m_times[i] == time)
            return static_cast<int>(i);
    return -1;
}

bool TranscriptLineTimes::isLineCurrentByScan(int row, double t) const
{
    const int n = count();
    if (row < 0 || row >= n)
        return false;
    // A row is judged by the first row with its stamp: with times [3,3,8] and t=1, rows 0 and 1
    // both resolve to row 0 and are current.
    const int i = firstWithTime(m_times[static_cast<size_t>(row)]);
    if (i < 0)
        return false;
    if (i == 0)
        return n == 1 || m_times[1] > t;
    if (i == n - 1)
        return t >= m_times[static_cast<size_t>(i)];
    // A middle row's span is [its time, next row's time); after a repeated stamp that span is
    // empty, so with [0,5,5,9] and t=6 no row is current.
    return m_times[static_cast<size_t>(i)] <= t && t < m_times[static_cast<size_t>(i) + 1];
}

int TranscriptLineTimes::followIndexByScan(double t) const
{
    const int n = count();
    // Below one second the result is row 0; NaN fails every comparison below and also ends at row
    // 0.
    if (t < 1.0)
        return 0;
    for (int i = 0; i + 1 < n; ++i)
        if (m_times[static_cast<size_t>(i)] <= t && t < m_times[static_cast<size_t>(i) + 1])
            return i;
    if (n > 0 && t >= m_times.back())
        return n - 1;
    return 0;
}

std::pair<int, int> TranscriptLineTimes::currentRows(double t) const
{
    const int n = count();
    if (n == 0)
        return {0, 0};
    if (!m_sorted) {
        int first = -1;
        int last = -1;
        for (int row = 0; row < n; ++row) {
            if (isLineCurrentByScan(row, t)) {
                if (first < 0)
                    first = row;
                last = row;
            }
        }
        // Out of order, the current rows need not be adjacent; the list asks row by row then.
        return first < 0 ? std::pair{0, 0} : std::pair{first, last + 1};
    }
    auto rangeOf = [this](int i) {
        // rangeOf(i) spans row i and every later row with the same stamp.
        const auto end = std::upper_bound(m_times.begin() + i, m_times.end(), m_times[static_cast<size_t>(i)]);
        return std::pair{i, static_cast<int>(end - m_times.begin())};
    };
    // A single row is current at any time, NaN included, so this precedes the NaN check.
    if (n == 1)
        return {0, 1};
    if (std::isnan(t))
        return {0, 0};
    // u: the first row starting after t.
    const int u = static_cast<int>(std::upper_bound(m_times.begin(), m_times.end(), t) - m_times.begin());
    // With [3,3,8] and t=1, u is 0 and the range is {0,2}, matching the scan.
    if (u <= 1)
        return rangeOf(0); // row 0 holds while line 1 starts after t
    const int i = u - 1;   // t lies in [time(i), time(i+1)) or after the last start
    if (i > 0 && m_times[static_cast<size_t>(i) - 1] == m_times[static_cast<size_t>(i)])
        return {0, 0};     // judged by an earlier row with the same stamp, whose span is empty
    return rangeOf(i);
}

bool TranscriptLineTimes::isLineCurrent(int row, double t) const
{
    if (!m_sorted)
        return isLineCurrentByScan(row, t);
    const auto [first, end] = currentRows(t);
    return row >= first && row < end;
}

int TranscriptLineTimes::followIndex(double t) const
{
    if (!m_sorted)
        return followIndexByScan(t);
    const int n = count();
    // The negated test also sends NaN to row 0. With [0,4,9], t=5 gives u=2 and row 1; t=20 gives
    // row 2.
    if (!(t >= 1.0) || n == 0)
        return 0;
    const int u = static_cast<int>(std::upper_bound(m_times.begin(), m_times.end(), t) - m_times.begin());
    return u == 0 ? 0 : u - 1;
}

} // namespace zelvora
