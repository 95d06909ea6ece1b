/*
 * Serves the transcript lines as list rows, exposing only the rows the paging has loaded, with
 * roles for the text, pill, seek time and the current, search and hover marks. setLines resets
 * everything; loadMoreLines and ensureVisible insert rows at the end; setCurrentTime, setSearch
 * and setHoveredLine only signal changes for rows already shown. Each change of the loaded rows
 * ends with loadedAllLinesChanged, after its row signals are complete.
 */
#include "workspace/TranscriptLineListModel.h"

#include "workspace/TranscriptPaneRules.h"

#include <algorithm>

namespace zelvora {

TranscriptLineListModel::TranscriptLineListModel(QObject* parent, int pageSize)
    : QAbstractListModel(parent)
    , m_paging(pageSize)
{
}

int TranscriptLineListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_paging.visibleCount();
}

QVariant TranscriptLineListModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    // Rows past the loaded count answer nothing, even where m_lines holds a line for them.
    if (!index.isValid() || row < 0 || row >= m_paging.visibleCount() || row >= m_lines.size())
        return {};
    const TranscriptLine& line = m_lines[row];
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return line.text;
    case PillRole:
        return TranscriptPaneRules::pillText(row, line);
    case SeekTimeRole:
        return TranscriptPaneRules::seekTime(row, line);
    case IsCurrentRole:
        // In time order the current rows form one range cached by setCurrentTime and setLines; out
        // of order each row is asked on its own.
        if (m_times.isSorted())
            return row >= m_current.first && row < m_current.second;
        return m_times.isLineCurrent(row, m_currentTime);
    case IsSearchMatchRole:
        return !m_searchText.isEmpty() && m_matchSet.contains(row);
    case IsCurrentMatchRole:
        return !m_searchText.isEmpty() && m_currentMatch == row;
    case IsHoveredRole:
        return m_hovered == row;
    case Qt::ToolTipRole:
        return QStringLiteral("Click to play from %1").arg(TranscriptPaneRules::pillText(row, line));
    default:
        return {};
    }
}

void TranscriptLineListModel::setLines(const QList<TranscriptLine>& lines, bool restartPaging)
{
    beginResetModel();
    m_lines = lines;
    m_times = TranscriptLineTimes::fromLines(lines);
    if (restartPaging)
        m_paging.loadInitialLines(static_cast<int>(lines.size()));
    else
        m_paging.setLineCount(static_cast<int>(lines.size()));
    // The stored playback time is applied to the new lines, so the current mark holds through a
    // reload.
    m_current = m_times.currentRows(m_currentTime);
    endResetModel();
    emit loadedAllLinesChanged(m_paging.loadedAllLines());
}

void TranscriptLineListModel::loadMoreLines()
{
    // Paging works on a copy so that beginInsertRows runs while rowCount still reports the old
    // count; the copy is committed between begin and end.
    TranscriptPaging next = m_paging;
    const int start = next.visibleCount();
    if (next.loadMoreLines() > 0) {
        beginInsertRows(QModelIndex(), start, next.visibleCount() - 1);
        m_paging = next;
        endInsertRows();
    } else {
        m_paging = next;
    }
    emit loadedAllLinesChanged(m_paging.loadedAllLines());
}

bool TranscriptLineListModel::ensureVisible(int index)
{
    // A row already loaded returns at once, without emitting loadedAllLinesChanged.
    if (m_paging.isVisible(index))
        return true;
    TranscriptPaging next = m_paging;
    const int start = next.visibleCount();
    if (next.ensureVisible(index) > 0) {
        beginInsertRows(QModelIndex(), start, next.visibleCount() - 1);
        m_paging = next;
        endInsertRows();
    } else {
        m_paging = next;
    }
    emit loadedAllLinesChanged(m_paging.loadedAllLines());
    return m_paging.isVisible(index);
}

void TranscriptLineListModel::emitRows(int first, int end)
{
    // Clamps the half-open range [first, end) to the loaded rows; an empty result emits nothing.
    first = std::max(first, 0);
    end = std::min(end, m_paging.visibleCount());
    if (first < end)
        emit dataChanged(index(first), index(end - 1), {IsCurrentRole});
}

int TranscriptLineListModel::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    // Out of order, the current rows need not be adjacent, so every loaded row is signalled.
    if (!m_times.isSorted()) {
        emitRows(0, m_paging.visibleCount());
        return m_times.followIndex(seconds);
    }
    const auto next = m_times.currentRows(seconds);
    // Both ranges are signalled so the mark leaves the old rows and reaches the new: moving from
    // {3,4} to {4,5} signals row 3, then row 4.
    if (next != m_current) {
        const auto old = m_current;
        m_current = next;
        emitRows(old.first, old.second);
        emitRows(next.first, next.second);
    }
    return m_times.followIndex(seconds);
}

void TranscriptLineListModel::setSearch(const QString& searchText, const QList<int>& matches, int currentMatchIndex)
{
    m_searchText = searchText;
    m_matches = matches;
    m_matchSet = QSet<int>(matches.begin(), matches.end());
    // currentMatchIndex indexes `matches`; out of range, no line is the current match.
    m_currentMatch = (currentMatchIndex >= 0 && currentMatchIndex < matches.size()) ? matches[currentMatchIndex] : -1;
    if (m_paging.visibleCount() > 0)
        emit dataChanged(index(0), index(m_paging.visibleCount() - 1), {IsSearchMatchRole, IsCurrentMatchRole, TextRole});
}

void TranscriptLineListModel::setHoveredLine(std::optional<int> row)
{
    if (row == m_hovered)
        return;
    const auto old = m_hovered;
    m_hovered = row;
    // Signals the row that lost the hover and the one that gained it; a row outside the loaded
    // rows is dropped by emitRows.
    if (old)
        emitRows(*old, *old + 1);
    if (row)
        emitRows(*row, *row + 1);
}

} // namespace zelvora
