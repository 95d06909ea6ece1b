/*
 * Wraps the line model in an identity proxy and appends one row with no source line, shown while
 * the model reports lines left to load. The extra row is recognised by its internal id, so index,
 * parent, sibling, mapToSource, data and flags each handle it first and hand every other index to
 * the base proxy. Its row number is always the model's loaded row count.
 */
#include "workspace/TranscriptListRows.h"

#include "workspace/TranscriptLineListModel.h"

#include <QSize>

namespace zelvora {

namespace {
constexpr quintptr loadMoreId = 1; // the lines' own indexes carry 0
} // namespace

TranscriptListRows::TranscriptListRows(TranscriptLineListModel* lines, QObject* parent)
    : QIdentityProxyModel(parent)
    , m_lines(lines)
{
    setSourceModel(lines);
    // The model reports the end of the lines after each change of its rows is complete.
    connect(lines, &TranscriptLineListModel::loadedAllLinesChanged, this, [this](bool all) { showLoadMoreRow(!all); });
}

int TranscriptListRows::loadMoreRow() const
{
    // The extra row sits right after the loaded lines, so its number grows as pages load.
    return m_showLoadMore ? m_lines->rowCount() : -1;
}

bool TranscriptListRows::isLoadMoreRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && index.internalId() == loadMoreId;
}

void TranscriptListRows::showLoadMoreRow(bool show)
{
    if (show == m_showLoadMore)
        return;
    // Inserted or removed at the current end of the lines, matching loadMoreRow.
    const int row = m_lines->rowCount();
    if (show) {
        beginInsertRows(QModelIndex(), row, row);
        m_showLoadMore = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        m_showLoadMore = false;
        endRemoveRows();
    }
}

int TranscriptListRows::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_lines->rowCount() + (m_showLoadMore ? 1 : 0);
}

QModelIndex TranscriptListRows::index(int row, int column, const QModelIndex& parent) const
{
    if (!parent.isValid() && column == 0 && m_showLoadMore && row == m_lines->rowCount())
        return createIndex(row, column, loadMoreId);
    return QIdentityProxyModel::index(row, column, parent);
}

QModelIndex TranscriptListRows::parent(const QModelIndex& child) const
{
    if (isLoadMoreRow(child))
        return QModelIndex();
    return QIdentityProxyModel::parent(child);
}

QModelIndex TranscriptListRows::sibling(int row, int column, const QModelIndex& index) const
{
    // Routed through this index() so a sibling lookup can reach the Load More row.
    return index.isValid() ? this->index(row, column, parent(index)) : QModelIndex();
}

QModelIndex TranscriptListRows::mapToSource(const QModelIndex& proxyIndex) const
{
    // It has no source row, so it maps to an invalid index.
    if (isLoadMoreRow(proxyIndex))
        return QModelIndex();
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QVariant TranscriptListRows::data(const QModelIndex& index, int role) const
{
    // It reports only a height, leaving its width to the list.
    if (isLoadMoreRow(index))
        return role == Qt::SizeHintRole ? QVariant(QSize(0, loadMoreRowHeight)) : QVariant();
    return QIdentityProxyModel::data(index, role);
}

Qt::ItemFlags TranscriptListRows::flags(const QModelIndex& index) const
{
    // Enabled, but without the selectable or editable flags a line may carry.
    if (isLoadMoreRow(index))
        return Qt::ItemIsEnabled;
    return QIdentityProxyModel::flags(index);
}

} // namespace zelvora
