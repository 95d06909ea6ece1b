#pragma once

#include <QStyledItemDelegate>

namespace zelvora {

// Draws the queue panel's rows: section titles, and job rows with the status icon, title, cancel
// button (running jobs), status line with the job's age, and a thin progress bar (running jobs).
// All texts are drawn as plain text.
class QueueJobDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a running job's cancel button sits in its row.
    static QRect cancelButtonRect(const QRect& rowRect);
    // The symbol and colour that show a status kind (of `JobStatus::Kind`).
    static QString statusSymbol(int statusKind);
    static QColor statusColor(int statusKind);

signals:
    void cancelRequested(const QModelIndex& index);
};

} // namespace zelvora
