/*
 * Paints each project row by hand, in fixed columns laid out from the header's constants: a name
 * with a document mark and a three-dot button, then duration, owner with a badge, and creation
 * date. Text comes from the list model's roles. menuButtonRect is static and depends only on the
 * row rectangle, so the view's mouse handling can hit-test exactly the rectangle that paint()
 * draws.
 */
#include "main_window/ProjectRowDelegate.h"

#include "main_window/ProjectListModel.h"

#include <QPainter>
#include <QPainterPath>

namespace zelvora {

// The button is a 26-pixel square whose right edge sits 8 px before the end of the name column.
// For a row at left 0 with centre y 22: right = 0 + 12 + 300 - 8 = 304, giving QRect(278, 9, 26,
// 26).
QRect ProjectRowDelegate::menuButtonRect(const QRect& rowRect)
{
    const int size = 26;
    const int right = rowRect.left() + horizontalPadding + nameWidth - 8;
    return QRect(right - size, rowRect.center().y() - size / 2, size, size);
}

// The hint ignores the option and the index: every row is 12*2 + 300 + 100 + 100 + 150 = 674 px
// wide and 44 px high.
QSize ProjectRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(horizontalPadding * 2 + nameWidth + durationWidth + ownerWidth + createdWidth, rowHeight);
}

void ProjectRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save() and restore() bracket the whole paint, so the font, pen, brush and antialiasing set
    // here do not leak into the view's painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect rect = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    // A selected row gets the stronger alpha, 170 against 110 for hover. A row both hovered and
    // selected uses 170.
    if (hovered || selected) {
        QColor highlight(64, 64, 64, selected ? 170 : 110);
        painter->fillRect(rect, highlight);
    }

    const QColor white(Qt::white);
    QFont font = option.font;
    painter->setFont(font);
    const QFontMetrics metrics(font);
    int x = rect.left() + horizontalPadding;

    // Name column: a document mark, the name on one line, the actions button.
    const QRect docRect(x, rect.center().y() - 8, 12, 16);
    painter->setPen(QPen(white, 1.2));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(docRect, 2, 2);
    const QRect button = menuButtonRect(rect);
    // The name starts 22 px after the mark and ends 8 px before the button. For a row at left 0
    // that is 278 - 12 - 30 = 236 px, and the name is elided with "…" to that width.
    const QRect nameRect(x + 22, rect.top(), button.left() - x - 30, rect.height());
    painter->setPen(white);
    painter->drawText(nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                      metrics.elidedText(index.data(ProjectListModel::NameRole).toString(), Qt::ElideRight, nameRect.width()));
    // The button's backdrop appears only on hover. The dots are always drawn, grey normally and
    // white on hover.
    if (hovered) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(128, 128, 128, 100));
        painter->drawRoundedRect(button, 4, 4);
    }
    painter->setBrush(hovered ? white : QColor(128, 128, 128, 128));
    painter->setPen(Qt::NoPen);
    // Three dots at -5, 0 and +5 px from the button's centre, each with a radius of 1.6.
    for (int dot = -1; dot <= 1; ++dot)
        painter->drawEllipse(QPointF(button.center().x() + dot * 5.0 + 0.5, button.center().y() + 0.5), 1.6, 1.6);
    x += nameWidth;

    painter->setPen(white);
    painter->drawText(QRect(x, rect.top(), durationWidth, rect.height()), Qt::AlignCenter,
                      index.data(ProjectListModel::DurationRole).toString());
    x += durationWidth;

    // Owner: a small badge, then the owner's name.
    const QString owner = index.data(ProjectListModel::OwnerRole).toString();
    QFont badgeFont = font;
    // The badge uses three quarters of the row's point size, with a floor of 6. That floor also
    // covers a font sized in pixels, for which pointSizeF() returns -1.
    badgeFont.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.75));
    const int ownerTextWidth = metrics.horizontalAdvance(owner);
    const int badgeSize = 16;
    const int groupWidth = badgeSize + 4 + ownerTextWidth;
    // The badge and the owner text are centred together as one group in the owner column. With 40
    // px of owner text the group is 16 + 4 + 40 = 60 px wide and starts 20 px into the 100 px
    // column.
    const int groupLeft = x + (ownerWidth - groupWidth) / 2;
    const QRect badge(groupLeft, rect.center().y() - badgeSize / 2, badgeSize, badgeSize);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 122, 255));
    painter->drawRoundedRect(badge, 4, 4);
    painter->setFont(badgeFont);
    painter->setPen(white);
    painter->drawText(badge, Qt::AlignCenter, QStringLiteral("s"));
    painter->setFont(font);
    // The owner's width was measured with the row font, which is set back just before; 2 px are
    // added to the rectangle.
    painter->drawText(QRect(badge.right() + 5, rect.top(), ownerTextWidth + 2, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, owner);
    x += ownerWidth;

    painter->drawText(QRect(x, rect.top(), createdWidth, rect.height()), Qt::AlignCenter,
                      index.data(ProjectListModel::CreatedRole).toString());
    painter->restore();
}

} // namespace zelvora
