/*
 * Paints each row of the queue list from the roles of QueueJobListModel, and handles clicks and
 * tooltips on a running job's cancel button. sizeHint, paint, editorEvent and helpEvent each tell
 * a title row from a job row by RowKindRole, and a running job by StatusKindRole being processing.
 * Only running jobs get the cancel button, the progress bar and the extra height. cancelButtonRect
 * is the single place that positions the button, so painting, hit-testing and the tooltip agree on
 * where it is. Painting reads only the model's data, never the job object itself.
 */
#include "queue/QueueJobDelegate.h"

#include "queue/JobStatus.h"
#include "queue/QueueJobListModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace zelvora {

namespace {

// Layout in pixels. kPadding insets the card from the row and the content from the card. A title
// row is kTitleHeight tall and a job row kJobHeight, plus kProgressExtra when it shows a progress
// bar.
constexpr int kPadding = 8;
constexpr int kTitleHeight = 26;
constexpr int kJobHeight = 50;
constexpr int kProgressExtra = 8;

// An index without the role reads as 0 through toInt, which is RowKind::sectionTitle, so such a
// row is laid out and drawn as a title.
bool isJobRow(const QModelIndex& index)
{
    return index.data(QueueJobListModel::RowKindRole).toInt() == static_cast<int>(QueueJobListModel::RowKind::job);
}

// True only for the processing kind: queued, completed and failed jobs get no cancel button, no
// progress bar and no extra height.
bool isProcessing(const QModelIndex& index)
{
    return index.data(QueueJobListModel::StatusKindRole).toInt() == static_cast<int>(JobStatus::Kind::processing);
}

// Takes the font by value so the option's font is left unchanged for the next caller; a pixel size
// keeps each text a fixed height in pixels.
QFont sized(QFont font, int pixelSize, bool bold = false)
{
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Insets the row by kPadding left and right and by 2 pixels top and bottom, so cards in adjacent
// rows show a 4 pixel gap between them.
QRect cardRect(const QRect& row)
{
    return row.adjusted(kPadding, 2, -kPadding, -2);
}

} // namespace

// A value outside the four kinds falls through the switch and gives an empty string, so nothing is
// drawn in the icon square.
QString QueueJobDelegate::statusSymbol(int statusKind)
{
    switch (static_cast<JobStatus::Kind>(statusKind)) {
    case JobStatus::Kind::processing:
        return QStringLiteral("↻");
    case JobStatus::Kind::failed:
        return QStringLiteral("✕");
    case JobStatus::Kind::queued:
        return QStringLiteral("◷");
    case JobStatus::Kind::completed:
        return QStringLiteral("✓");
    }
    return {};
}

// A value outside the four kinds gives gray, which is also used for that row's progress bar.
QColor QueueJobDelegate::statusColor(int statusKind)
{
    switch (static_cast<JobStatus::Kind>(statusKind)) {
    case JobStatus::Kind::processing:
        return QColor(0x0a, 0x84, 0xff);
    case JobStatus::Kind::failed:
        return QColor(0xff, 0x45, 0x3a);
    case JobStatus::Kind::queued:
        return QColor(0xff, 0xd6, 0x0a);
    case JobStatus::Kind::completed:
        return QColor(0x30, 0xd1, 0x58);
    }
    return Qt::gray;
}

// A 16 pixel square set kPadding inside the card's top-right corner. For example, a row at x
// 0..299 has a card ending at 291 (QRect::right is inclusive), so the button spans x 267 to 282.
QRect QueueJobDelegate::cancelButtonRect(const QRect& rowRect)
{
    const QRect card = cardRect(rowRect);
    return QRect(card.right() - kPadding - 16, card.top() + kPadding, 16, 16);
}

// When option.rect has no width yet, 300 is returned as the width; the height is the part that
// sets the row's size.
QSize QueueJobDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : 300;
    if (!isJobRow(index))
        return QSize(width, kTitleHeight);
    // A running job row is 50 + 8 = 58 pixels tall and any other job row 50, so a row's height
    // follows its shown status.
    return QSize(width, kJobHeight + (isProcessing(index) ? kProgressExtra : 0));
}

void QueueJobDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // save and restore bracket every path, including the early return for title rows, so font, pen
    // and brush changes do not carry over to the next item.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (!isJobRow(index)) {
        painter->setFont(sized(option.font, 14, true));
        painter->setPen(QColor(255, 255, 255, 204));
        // Title text is inset 16 pixels on the left and aligned to the bottom of its row, so it
        // sits just above the first card of its section.
        painter->drawText(row.adjusted(kPadding * 2, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignBottom,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
        return;
    }
    const QRect card = cardRect(row);
    QPainterPath background;
    background.addRoundedRect(QRectF(card), 6, 6);
    // Translucent grey rounded fill behind the card's contents.
    painter->fillPath(background, QColor(128, 128, 128, 51));

    const int kind = index.data(QueueJobListModel::StatusKindRole).toInt();
    const bool running = isProcessing(index);
    const QRect icon(card.left() + kPadding, card.top() + kPadding, 16, 16);
    painter->setFont(sized(option.font, 14, true));
    painter->setPen(statusColor(kind));
    painter->drawText(icon, Qt::AlignCenter, statusSymbol(kind));

    const int textLeft = icon.right() + 6;
    // For a running job the title stops 4 pixels before the cancel button so the two never
    // overlap; otherwise it runs to 4 pixels short of the card's inner right edge.
    const int textRight = (running ? cancelButtonRect(row).left() : card.right() - kPadding) - 4;
    painter->setFont(sized(option.font, 13));
    painter->setPen(Qt::white);
    const QRect titleRect(textLeft, card.top() + kPadding - 1, textRight - textLeft, 18);
    // Elided with the metrics of the font just set, so the cut-off width matches what drawText
    // uses.
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
    if (running) {
        painter->setFont(sized(option.font, 12));
        painter->setPen(QColor(0xff, 0x45, 0x3a, 204));
        painter->drawText(cancelButtonRect(row), Qt::AlignCenter, QStringLiteral("⊗"));
    }

    painter->setFont(sized(option.font, 11));
    painter->setPen(Qt::gray);
    // The status line sits 4 pixels under the title and spans the card's inner width.
    const QRect statusRect(card.left() + kPadding, titleRect.bottom() + 4, card.width() - 2 * kPadding, 14);
    const QString age = index.data(QueueJobListModel::AgeTextRole).toString();
    const int ageWidth = painter->fontMetrics().horizontalAdvance(age);
    // The age text is measured first and drawn right-aligned over the full line. The status text
    // is limited to the remaining width minus an 8 pixel gap and elided to fit, so the two never
    // overlap.
    painter->drawText(statusRect.adjusted(0, 0, -ageWidth - 8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(QueueJobListModel::StatusTextRole).toString(),
                                                        Qt::ElideRight, statusRect.width() - ageWidth - 8));
    painter->drawText(statusRect, Qt::AlignRight | Qt::AlignVCenter, age);

    if (running) {
        const double progress = index.data(QueueJobListModel::ProgressRole).toDouble(); // already clamped
        // The track is 3 pixels high, 6 below the status line. The filled part is the track's
        // width times progress, so 0.5 fills half of it and 0 draws an empty bar.
        const QRectF track(statusRect.left(), statusRect.bottom() + 6, statusRect.width(), 3);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(128, 128, 128, 90));
        painter->drawRoundedRect(track, 1.5, 1.5);
        painter->setBrush(statusColor(kind));
        painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * progress, track.height()), 1.5, 1.5);
    }
    painter->restore();
}

bool QueueJobDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    // Only a left-button release inside the button of a running job row cancels. Every other event
    // goes to the base class, so selecting rows keeps working.
    if (event->type() == QEvent::MouseButtonRelease && isJobRow(index) && isProcessing(index)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && cancelButtonRect(option.rect).contains(mouse->position().toPoint())) {
            // Returning true consumes the release, so the base class does not also treat it as a
            // plain click on the row.
            emit cancelRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool QueueJobDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                 const QModelIndex& index)
{
    // Uses the same rectangle as painting and clicks, so the tooltip appears only over the drawn
    // button of a running job.
    if (event->type() == QEvent::ToolTip && isJobRow(index) && isProcessing(index) &&
        cancelButtonRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("Cancel job"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace zelvora
