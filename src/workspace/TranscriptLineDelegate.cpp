/*
 * Draws each transcript row as a rounded card, with a pill label from the model's pill role at the
 * left and the wrapped line text to its right. The geometry helpers (pillRect, textOrigin,
 * textRect, layoutText) are shared by sizeHint, paint and partAt, so the measured height, the
 * drawn position and the hit-testing all use one layout. Font size follows m_textScale, and search
 * highlighting follows m_searchText. Rows whose model data carries their own size hint are neither
 * measured nor painted here.
 */
#include "workspace/TranscriptLineDelegate.h"

#include "workspace/TranscriptLineListModel.h"
#include "workspace/TranscriptSearch.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace zelvora {

namespace {
constexpr int hPad = 16;
constexpr int vPad = 6;
constexpr int spacing = 12;
const QColor gray(160, 160, 160);
} // namespace

TranscriptLineDelegate::TranscriptLineDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

QFont TranscriptLineDelegate::pillFont() const
{
    QFont font;
    // The base size is 14 px times the scale, floored at 8. For example, a scale of 0.5 gives 7,
    // which becomes 8.
    font.setPixelSize(std::max(8, qRound(14 * m_textScale)));
    font.setWeight(QFont::Medium);
    return font;
}

QFont TranscriptLineDelegate::textFont(const QModelIndex& index) const
{
    QFont font;
    font.setPixelSize(std::max(8, qRound(14 * m_textScale)));
    // A search match, while a query is set, keeps the regular weight. Otherwise the current row is
    // DemiBold and row 0 is Medium. Measuring and drawing both call this, so a weight change also
    // changes the wrapping.
    const bool highlighted = !m_searchText.isEmpty() && index.data(TranscriptLineListModel::IsSearchMatchRole).toBool();
    if (!highlighted) {
        if (index.data(TranscriptLineListModel::IsCurrentRole).toBool())
            font.setWeight(QFont::DemiBold);
        else if (index.row() == 0)
            font.setWeight(QFont::Medium);
    }
    return font;
}

QRect TranscriptLineDelegate::pillRect(const QRect& rowRect, const QModelIndex& index) const
{
    const QFontMetrics metrics(pillFont());
    const QString pill = index.data(TranscriptLineListModel::PillRole).toString();
    // The pill is the label's width plus 16 and the font height plus 8, which is 8 px of padding
    // on each side and 4 above and below. Its top-left sits at hPad, vPad inside the row.
    return QRect(rowRect.left() + hPad, rowRect.top() + vPad, metrics.horizontalAdvance(pill) + 16, metrics.height() + 8);
}

QPoint TranscriptLineDelegate::textOrigin(const QRect& rowRect, const QModelIndex& index) const
{
    // The text starts spacing px past the pill's right edge, and 4 px below the pill's top so it
    // lines up with the pill's inner padding.
    return QPoint(pillRect(rowRect, index).right() + spacing, rowRect.top() + vPad + 4);
}

QRect TranscriptLineDelegate::textRect(const QRect& rowRect, const QModelIndex& index) const
{
    const QPoint origin = textOrigin(rowRect, index);
    QTextLayout layout(index.data(TranscriptLineListModel::TextRole).toString(), textFont(index));
    // The text may run until hPad px short of the row's right edge.
    const double height = layoutText(layout, rowRect.right() - hPad - origin.x());
    double width = 0;
    // The rectangle's width is the widest wrapped line, so the text hit area hugs the text instead
    // of spanning the whole column.
    for (int i = 0; i < layout.lineCount(); ++i)
        width = std::max(width, layout.lineAt(i).naturalTextWidth());
    return QRect(origin, QSize(int(std::ceil(width)), int(std::ceil(height))));
}

TranscriptLineDelegate::RowPart TranscriptLineDelegate::partAt(const QRect& rowRect, const QModelIndex& index,
                                                               const QPoint& point) const
{
    // Anything outside the pill and the text, including the padding, counts as the row itself.
    if (pillRect(rowRect, index).contains(point))
        return RowPart::pill;
    if (textRect(rowRect, index).contains(point))
        return RowPart::text;
    return RowPart::row;
}

double TranscriptLineDelegate::layoutText(QTextLayout& layout, double width) const
{
    QTextOption option;
    // Lines wrap at word boundaries and break inside a word only when the word alone does not fit.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    double height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line gets at least 10 px, so a tiny or negative width still lays out. Each line is
        // placed at the sum of the heights above it.
        line.setLineWidth(std::max(10.0, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

QSize TranscriptLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // A row without a line that gives its own height (the "Load More" row) is drawn by its widget.
    if (const QVariant own = index.data(Qt::SizeHintRole); own.isValid())
        return QSize(option.rect.width(), own.toSize().height());
    // Measuring the pill in a row at x 0 makes pill.right() the pill's right edge. The text gets
    // what is left after the pill, the spacing and the right padding.
    const QRect pill = pillRect(QRect(0, 0, option.rect.width(), 0), index);
    const double textWidth = option.rect.width() - pill.right() - spacing - hPad;
    QTextLayout layout(index.data(TranscriptLineListModel::TextRole).toString(), textFont(index));
    const double textHeight = layoutText(layout, textWidth);
    // For example, a pill 25 px high beside two text lines totalling 36 px gives 36 + 12 + 2 = 50.
    return QSize(option.rect.width(), int(std::max<double>(pill.height(), textHeight)) + 2 * vPad + 2);
}

void TranscriptLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // This matches sizeHint: a row that supplies its own size is left to its widget.
    if (index.data(Qt::SizeHintRole).isValid())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px antialiased outline on pixel centres.
    const QRectF row = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool current = index.data(TranscriptLineListModel::IsCurrentRole).toBool();
    const bool hovered = index.data(TranscriptLineListModel::IsHoveredRole).toBool();
    const bool match = index.data(TranscriptLineListModel::IsSearchMatchRole).toBool();
    const bool currentMatch = index.data(TranscriptLineListModel::IsCurrentMatchRole).toBool();
    const bool first = index.row() == 0;

    QPainterPath shape;
    shape.addRoundedRect(row, 4, 4);
    // The current row's fill takes priority over the hover fill. A search-match tint is then laid
    // over either one, stronger for the current match.
    if (current)
        painter->fillPath(shape, QColor(128, 128, 128, int(255 * 0.3)));
    else if (hovered)
        painter->fillPath(shape, QColor(128, 128, 128, int(255 * 0.1)));
    if (match)
        painter->fillPath(shape, QColor(0, 122, 255, int(255 * (currentMatch ? 0.3 : 0.15))));
    if (current) {
        painter->setPen(QPen(QColor(0, 122, 255), 1));
        painter->drawPath(shape);
    }

    // The pill.
    const QRect pill = pillRect(option.rect, index);
    QPainterPath pillShape;
    pillShape.addRoundedRect(pill, 4, 4);
    // The pill's colour is chosen in order: the current row, then the first row, otherwise gray.
    const QColor pillBackground = current ? QColor(0, 122, 255, int(255 * 0.5))
                                          : first ? QColor(52, 199, 89, int(255 * 0.3)) : QColor(128, 128, 128, int(255 * 0.2));
    painter->fillPath(pillShape, pillBackground);
    painter->setFont(pillFont());
    painter->setPen(current || first ? Qt::white : gray);
    painter->drawText(pill, Qt::AlignCenter | Qt::TextSingleLine, index.data(TranscriptLineListModel::PillRole).toString());

    // The text, plain, with the first occurrence of the query coloured through a text format.
    const QString text = index.data(TranscriptLineListModel::TextRole).toString();
    const QColor textColour = current || first ? Qt::white : gray;
    QTextLayout layout(text, textFont(index));
    if (match && !m_searchText.isEmpty()) {
        // Only the first occurrence of the query is coloured, using the start and length of the
        // returned span.
        if (const auto span = TranscriptSearch::firstOccurrence(text, m_searchText)) {
            QTextLayout::FormatRange range;
            range.start = span->start;
            range.length = span->length;
            range.format.setForeground(QColor(255, 214, 10));
            layout.setFormats({range});
        }
    }
    const QPoint origin = textOrigin(option.rect, index);
    // The width here uses the same formula as textRect, so the drawn wrapping matches the hit
    // area.
    layoutText(layout, option.rect.right() - hPad - origin.x());
    painter->setPen(textColour);
    layout.draw(painter, origin);
    painter->restore();
}

} // namespace zelvora
