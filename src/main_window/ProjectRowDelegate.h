#pragma once

#include <QStyledItemDelegate>

namespace zelvora {

// Paints one project row: name (with the actions button at its right end), duration, owner and
// creation date, in the widths of the page's column headers. The row under the pointer is
// highlighted and its actions button drawn bright.
class ProjectRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int nameWidth = 300;
    static constexpr int durationWidth = 100;
    static constexpr int ownerWidth = 100;
    static constexpr int createdWidth = 150;
    static constexpr int rowHeight = 44;
    static constexpr int horizontalPadding = 12;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the actions button ("…") of a row lies.
    static QRect menuButtonRect(const QRect& rowRect);
};

} // namespace zelvora
