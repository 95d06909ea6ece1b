#pragma once

#include <QIdentityProxyModel>

namespace zelvora {

class TranscriptLineListModel;

// The rows the transcript line list shows: the loaded lines, and after them, while lines remain
// to load, one more row that holds the "Load More" button, so that it scrolls with the lines. A
// line keeps its row number; the extra row has no line behind it.
class TranscriptListRows : public QIdentityProxyModel {
    Q_OBJECT
public:
    static constexpr int loadMoreRowHeight = 48;

    explicit TranscriptListRows(TranscriptLineListModel* lines, QObject* parent = nullptr);

    // The row of "Load More", or -1 while every line is loaded.
    int loadMoreRow() const;
    bool isLoadMoreRow(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex& index) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void showLoadMoreRow(bool show);

    TranscriptLineListModel* m_lines;
    bool m_showLoadMore = false;
};

} // namespace zelvora
