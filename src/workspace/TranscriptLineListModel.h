#pragma once

#include "transcript_store/TranscriptLine.h"
#include "workspace/TranscriptLineTimes.h"
#include "workspace/TranscriptPaging.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <optional>
#include <utility>

namespace zelvora {

// The loaded rows of the transcript line list: a page at a time, with the current line of
// playback and the search marks. Moving the current line touches only the rows that change.
class TranscriptLineListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TextRole = Qt::UserRole + 1,
        PillRole,
        SeekTimeRole,
        IsCurrentRole,
        IsSearchMatchRole,
        IsCurrentMatchRole,
        IsHoveredRole,
    };

    explicit TranscriptLineListModel(QObject* parent = nullptr, int pageSize = 50);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // New lines; with `restartPaging` the first page again, else the loaded rows are kept.
    void setLines(const QList<TranscriptLine>& lines, bool restartPaging);
    const QList<TranscriptLine>& lines() const { return m_lines; }
    const TranscriptLineTimes& times() const { return m_times; }
    const TranscriptPaging& paging() const { return m_paging; }

    void loadMoreLines();
    // Loads the pages up to `index` in one insertion; whether the row is now loaded.
    bool ensureVisible(int index);

    // Moves the current line for a playback time; returns the row to follow.
    int setCurrentTime(double seconds);
    double currentTime() const { return m_currentTime; }
    std::pair<int, int> currentRows() const { return m_current; }

    void setSearch(const QString& searchText, const QList<int>& matches, int currentMatchIndex);
    void setHoveredLine(std::optional<int> row);
    std::optional<int> hoveredLine() const { return m_hovered; }

signals:
    void loadedAllLinesChanged(bool loadedAll);

private:
    void emitRows(int first, int end);
    QList<TranscriptLine> m_lines;
    TranscriptLineTimes m_times;
    TranscriptPaging m_paging;
    double m_currentTime = 0.0;
    std::pair<int, int> m_current{0, 0};
    QString m_searchText;
    QList<int> m_matches;
    QSet<int> m_matchSet;
    int m_currentMatch = -1; // the selected match's line index
    std::optional<int> m_hovered;
};

} // namespace zelvora
