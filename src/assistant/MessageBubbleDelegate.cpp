/*
 * Draws chat rows as rounded bubbles and turns clicks on time stamps in assistant replies into
 * timestampClicked signals. layoutFor is the single source of geometry: sizeHint, paint and
 * editorEvent each recompute it from the row's Message, the row width and the font, so heights,
 * drawn text and hit areas stay in step. Rows the model marks as the typing indicator get a fixed
 * height and three animated dots instead. Layout rectangles are relative to the row's top-left
 * corner, which paint translates by and editorEvent subtracts.
 */
#include "assistant/MessageBubbleDelegate.h"

#include "assistant/ChatMessageListModel.h"
#include "assistant/TimelinkedText.h"
#include "assistant/TypingIndicator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace zelvora {

namespace {

constexpr int bubblePadX = 16;
constexpr int bubblePadY = 10;
constexpr int bubbleRadius = 16;
constexpr int rowPadY = 2;
constexpr int smallLabelPad = 8;
constexpr int textFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

// 80% of the base size, never below 7 points: 12pt gives 9.6pt and 8pt gives 7pt, and a font sized
// in pixels reports -1 and so gets 7 points.
QFont smallFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(std::max(7.0, base.pointSizeF() * 0.8));
    return font;
}

// The same underlined font both measures and draws stamp rows, so their measured width matches
// what is painted.
QFont linkFont(const QFont& base)
{
    QFont font = base;
    font.setUnderline(true);
    return font;
}

QColor bubbleColor(bool isUser)
{
    QColor color = isUser ? QColor(10, 132, 255) : QColor(142, 142, 147);
    color.setAlphaF(isUser ? 0.7f : 0.3f);
    return color;
}

} // namespace

MessageBubbleDelegate::MessageBubbleDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Only the local clock time in the system locale's short format; the date is not shown.
QString MessageBubbleDelegate::timeText(const QDateTime& when)
{
    return QLocale::system().toString(when.toLocalTime().time(), QLocale::ShortFormat);
}

MessageBubbleDelegate::Layout MessageBubbleDelegate::layoutFor(const Message& message, int rowWidth, const QFont& font)
{
    Layout layout;
    const QFontMetrics metrics(font);
    const QFontMetrics linkMetrics(linkFont(font));
    const QFontMetrics smallMetrics(smallFont(font));
    // Usable width stays at least 80 px even in a very narrow view, and user bubbles are further
    // capped at userMaxWidth.
    const int available = std::max(80, rowWidth - 2 * horizontalMargin);
    const int maxBubble = message.isUser ? std::min(userMaxWidth, available - userLeadingSpace)
                                         : available - assistantTrailingSpace;
    // Room for text inside the bubble's padding on both sides, never under 20 px.
    const int maxText = std::max(20, maxBubble - 2 * bubblePadX);

    // Rows of the bubble: the reply's segments when it has stamps, else its whole text.
    QList<Layout::Row> rows;
    // Only assistant replies with at least one detected stamp are split; user text and stamp-free
    // replies stay one row.
    const bool linked = !message.isUser && message.detectedTimestamps && !message.detectedTimestamps->isEmpty();
    if (linked) {
        // Each segment becomes its own row, stacked under the previous one; stamp segments are
        // marked as links and carry their seconds.
        for (const TimelinkedText::TextSegment& segment :
             TimelinkedText::buildSegments(message.content, *message.detectedTimestamps)) {
            Layout::Row row;
            row.text = segment.text;
            row.isLink = segment.kind == TimelinkedText::TextSegment::Kind::timestamp;
            row.seconds = segment.seconds;
            rows.append(row);
        }
    } else {
        rows.append(Layout::Row{QRect(), message.content, false, 0.0});
    }
    int textWidth = 0;
    int textHeight = 0;
    for (Layout::Row& row : rows) {
        const QFontMetrics& m = row.isLink ? linkMetrics : metrics;
        // An empty segment is measured as a space so it still takes one line of height.
        const QString measured = row.text.isEmpty() ? QStringLiteral(" ") : row.text;
        // The very tall box lets word wrap use as many lines as it needs; the width is then
        // clamped because an unbreakable word longer than maxText can report a wider box.
        QRect bounds = m.boundingRect(QRect(0, 0, maxText, INT_MAX / 4), textFlags, measured);
        bounds.setWidth(std::min(bounds.width(), maxText));
        row.rect = QRect(0, textHeight, bounds.width(), bounds.height());
        textWidth = std::max(textWidth, bounds.width());
        textHeight += bounds.height();
    }
    // The bubble hugs the widest row: rows 120 and 200 px wide and 16 px high give a 232 by 52 px
    // bubble.
    const int bubbleWidth = textWidth + 2 * bubblePadX;
    const int bubbleHeight = textHeight + 2 * bubblePadY;
    // User bubbles sit against the right margin, assistant bubbles against the left.
    const int left = message.isUser ? rowWidth - horizontalMargin - bubbleWidth : horizontalMargin;

    int y = rowPadY;
    // Assistant messages with a service type get a label above the bubble, pushing the bubble down
    // by the label height plus 4 px.
    if (!message.isUser && message.serviceType) {
        layout.serviceText = displayName(*message.serviceType);
        // Symbol (10) and 4 of spacing before the text.
        layout.serviceLabel = QRect(left + smallLabelPad, y, 14 + smallMetrics.horizontalAdvance(layout.serviceText) + 2,
                                    smallMetrics.height());
        y += smallMetrics.height() + 2 + 2;
    }
    layout.bubble = QRect(left, y, bubbleWidth, bubbleHeight);
    // Row rects were measured from the text origin; shifting them by the bubble corner and padding
    // puts them in the row coordinates that paint and editorEvent use.
    for (Layout::Row& row : rows)
        row.rect.translate(left + bubblePadX, y + bubblePadY);
    layout.rows = rows;
    y += bubbleHeight + 2;
    layout.timeText = timeText(message.timestamp);
    const int timeWidth = smallMetrics.horizontalAdvance(layout.timeText) + 2;
    // The time label follows the bubble's side, inset by smallLabelPad.
    const int timeLeft = message.isUser ? rowWidth - horizontalMargin - smallLabelPad - timeWidth : left + smallLabelPad;
    layout.timeLabel = QRect(timeLeft, y, timeWidth, smallMetrics.height());
    y += smallMetrics.height() + 2 + rowPadY;
    // sizeHint reports this height, so it must cover every rectangle placed above.
    layout.height = y;
    return layout;
}

// The viewport width lets rows follow resizing; without a view the option rect is used, or 400 px
// when that rect is empty.
int MessageBubbleDelegate::rowWidth(const QStyleOptionViewItem& option)
{
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width() > 0 ? option.rect.width() : 400;
}

QSize MessageBubbleDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int width = rowWidth(option);
    // Bubble padding, one dot plus 8 px, row padding and 8 px more, leaving room for the bubble
    // paintTypingIndicator draws 4 px below the row padding.
    if (index.data(ChatMessageListModel::IsTypingIndicatorRole).toBool())
        return QSize(width, 2 * bubblePadY + static_cast<int>(TypingIndicator::dotSize) + 8 + 2 * rowPadY + 8);
    const QVariant value = index.data(ChatMessageListModel::MessageRole);
    // A row without a Message gets zero height.
    if (!value.canConvert<Message>())
        return QSize(width, 0);
    return QSize(width, layoutFor(value.value<Message>(), width, option.font).height);
}

// The bubble fits three dots and two gaps; each dot is centred vertically and then moved by its
// own offset from TypingIndicator::dotOffsets, driven by the model's animation offset.
void MessageBubbleDelegate::paintTypingIndicator(QPainter* painter, const QRect& rect, double offset) const
{
    const int dots = 3;
    const int width = 2 * bubblePadX + dots * static_cast<int>(TypingIndicator::dotSize)
                      + (dots - 1) * static_cast<int>(TypingIndicator::dotSpacing);
    const int height = 2 * bubblePadY + static_cast<int>(TypingIndicator::dotSize) + 8;
    const QRect bubble(rect.left() + horizontalMargin, rect.top() + rowPadY + 4, width, height);
    QColor background(142, 142, 147);
    background.setAlphaF(0.2f);
    QPainterPath path;
    path.addRoundedRect(QRectF(bubble), bubbleRadius, bubbleRadius);
    painter->fillPath(path, background);
    QColor dot(142, 142, 147);
    dot.setAlphaF(0.7f);
    painter->setPen(Qt::NoPen);
    painter->setBrush(dot);
    const std::array<double, 3> offsets = TypingIndicator::dotOffsets(offset);
    for (int i = 0; i < dots; ++i) {
        const double x = bubble.left() + bubblePadX + i * (TypingIndicator::dotSize + TypingIndicator::dotSpacing);
        const double y = bubble.center().y() - TypingIndicator::dotSize / 2 + offsets[i];
        painter->drawEllipse(QRectF(x, y, TypingIndicator::dotSize, TypingIndicator::dotSize));
    }
}

void MessageBubbleDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Each return path below pairs this save with a restore.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(ChatMessageListModel::IsTypingIndicatorRole).toBool()) {
        paintTypingIndicator(painter, option.rect, index.data(ChatMessageListModel::AnimationOffsetRole).toDouble());
        painter->restore();
        return;
    }
    const QVariant value = index.data(ChatMessageListModel::MessageRole);
    if (!value.canConvert<Message>()) {
        painter->restore();
        return;
    }
    const Message message = value.value<Message>();
    const Layout layout = layoutFor(message, rowWidth(option), option.font);
    // Layout rects are row-relative, so the origin is moved to the row's corner before drawing.
    painter->translate(option.rect.topLeft());

    const QColor gray(142, 142, 147);
    if (!layout.serviceText.isEmpty()) {
        painter->setFont(smallFont(option.font));
        painter->setPen(gray);
        // The family's symbol before its name, gray like the text.
        const bool claude = message.serviceType == AIServiceType::claude;
        const QIcon symbol = QIcon::fromTheme(claude ? QStringLiteral("applications-science") : QStringLiteral("computer"),
                                              QApplication::style()->standardIcon(claude ? QStyle::SP_MessageBoxInformation
                                                                                         : QStyle::SP_ComputerIcon));
        QPixmap pixmap = symbol.pixmap(QSize(10, 10), painter->device() ? painter->device()->devicePixelRatioF() : 1.0);
        {
            // SourceIn keeps the icon's alpha but replaces its colour with gray; this painter ends
            // with the block, before the pixmap is drawn.
            QPainter tint(&pixmap);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixmap.rect(), gray);
        }
        // The 10 px symbol is centred vertically on the label, and the name starts 14 px in, after
        // the symbol and 4 px of spacing.
        const QRect symbolRect(layout.serviceLabel.left(), layout.serviceLabel.center().y() - 5, 10, 10);
        painter->drawPixmap(symbolRect, pixmap);
        painter->drawText(layout.serviceLabel.adjusted(14, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, layout.serviceText);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(layout.bubble), bubbleRadius, bubbleRadius);
    painter->fillPath(path, bubbleColor(message.isUser));
    // Stamp rows are drawn underlined in light blue and other rows in white, with the flags
    // layoutFor measured them with.
    for (const Layout::Row& row : layout.rows) {
        if (row.isLink) {
            painter->setFont(linkFont(option.font));
            painter->setPen(QColor(100, 170, 255));
        } else {
            painter->setFont(option.font);
            painter->setPen(Qt::white);
        }
        painter->drawText(row.rect, textFlags, row.text);
    }
    painter->setFont(smallFont(option.font));
    QColor timeColor = gray;
    timeColor.setAlphaF(0.7f);
    painter->setPen(timeColor);
    painter->drawText(layout.timeLabel, Qt::AlignLeft | Qt::AlignVCenter, layout.timeText);
    painter->restore();
}

bool MessageBubbleDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    // Only releases and moves are handled here; other events go to the base class.
    if (event->type() != QEvent::MouseButtonRelease && event->type() != QEvent::MouseMove)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const QVariant value = index.data(ChatMessageListModel::MessageRole);
    if (!value.canConvert<Message>())
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // The layout is recomputed for hit testing, and the mouse point is made row-relative to
    // compare with the row rects.
    const Layout layout = layoutFor(value.value<Message>(), rowWidth(option), option.font);
    const QPoint local = mouse->position().toPoint() - option.rect.topLeft();
    const auto hit = std::find_if(layout.rows.begin(), layout.rows.end(),
                                  [&](const Layout::Row& row) { return row.isLink && row.rect.contains(local); });
    // A move only switches the cursor to a pointing hand over a stamp and returns false, leaving
    // the event to the view.
    if (event->type() == QEvent::MouseMove) {
        if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
            view->viewport()->setCursor(hit != layout.rows.end() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return false;
    }
    // A left-button release on a stamp row emits its seconds and returns true to consume the
    // click; any other release is left to the view.
    if (mouse->button() != Qt::LeftButton || hit == layout.rows.end())
        return false;
    emit timestampClicked(hit->seconds);
    return true;
}

} // namespace zelvora
