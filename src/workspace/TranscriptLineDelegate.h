#pragma once

#include <QStyledItemDelegate>

class QTextLayout;

namespace zelvora {

// Draws one transcript row: the time pill and the line's text as plain text, with the current
// line, search marks, hover and the first occurrence of the query in yellow (text formats only).
class TranscriptLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TranscriptLineDelegate(QObject* parent = nullptr);

    void setTextScale(double scale) { m_textScale = scale; }
    double textScale() const { return m_textScale; }
    void setSearchText(const QString& text) { m_searchText = text; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The parts of a row a click can land on: the time pill, the text, or elsewhere on the row.
    enum class RowPart { pill, text, row };

    // Where the pill of a row drawn in `rowRect` lies.
    QRect pillRect(const QRect& rowRect, const QModelIndex& index) const;
    // Where the text of a row drawn in `rowRect` lies: as wide as its longest wrapped line, as
    // tall as its lines.
    QRect textRect(const QRect& rowRect, const QModelIndex& index) const;
    // The part of a row drawn in `rowRect` under `point`.
    RowPart partAt(const QRect& rowRect, const QModelIndex& index, const QPoint& point) const;

private:
    QFont textFont(const QModelIndex& index) const;
    QFont pillFont() const;
    double layoutText(QTextLayout& layout, double width) const;
    QPoint textOrigin(const QRect& rowRect, const QModelIndex& index) const;
    double m_textScale = 1.0;
    QString m_searchText;
};

} // namespace zelvora
