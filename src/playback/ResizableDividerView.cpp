/*
 * A drag handle drawn as a black bar with a grey line and a row of five grip marks, whose look
 * comes from DividerRules for the current hover and drag state. A left press only records the grab
 * point; moves then do nothing until DividerRules::dragStarts accepts the offset, after which each
 * move turns the vertical offset into a new position through DividerRules::positionAfterDrag.
 * setPosition emits positionChanged only when the value really changes, and a left release ends
 * the drag. The repaints on hover, drag start and drag end are what make the bar switch between
 * its looks.
 */
#include "playback/ResizableDividerView.h"

#include "app/FadingShadowEffect.h"
#include "playback/DividerRules.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zelvora {

ResizableDividerView::ResizableDividerView(QWidget* parent)
    : QWidget(parent)
{
    // The fixed height and sizeHint both use DividerRules::height, so a layout can widen the bar
    // but never make it taller or shorter.
    setFixedHeight(static_cast<int>(DividerRules::height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // WA_Hover makes the widget receive enter and leave events, which switch the hover look and
    // the resize cursor.
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setToolTip(tr("Drag to resize the video"));
    // A thin shadow just under the bar sets it off from what lies below.
    setGraphicsEffect(new FadingShadowEffect(2.0, QColor(0, 0, 0, 77), QPointF(0, 1), this));
}

QSize ResizableDividerView::sizeHint() const
{
    return {400, static_cast<int>(DividerRules::height)};
}

void ResizableDividerView::setPosition(double position)
{
    // An equal value returns before emitting, so a host that writes the same position back from a
    // slot connected to positionChanged does not start a loop of signals.
    if (position == m_position)
        return;
    m_position = position;
    emit positionChanged(m_position);
}

void ResizableDividerView::paintEvent(QPaintEvent*)
{
    const DividerRules::Appearance look = DividerRules::appearance(m_isDragging, m_isHovering);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::black);

    const double centreY = height() / 2.0;
    QColor line(Qt::gray);
    line.setAlphaF(static_cast<float>(look.lineOpacity));
    // The line is centred 2 px below the middle of the bar: with a lineHeight of 2 its top sits at
    // centreY + 1.
    painter.fillRect(QRectF(0, centreY + 2.0 - look.lineHeight / 2.0, width(), look.lineHeight), line);

    // Five marks, 4 x 10, 3 apart, centred (a little lower, like the line) and scaled about their centre.
    const double markWidth = 4.0, markHeight = 10.0, gap = 3.0;
    // 5 × 4 + 4 × 3 = 32, so the marks start at x = −16, −9, −2, 5 and 12, and the last one ends
    // at 16.
    const double rowWidth = 5 * markWidth + 4 * gap;
    painter.save();
    // Translating before scaling makes gripScale grow or shrink the row about its own centre;
    // scaling first would also scale the offset and move the row away from the middle.
    painter.translate(width() / 2.0, centreY + 1.5);
    painter.scale(look.gripScale, look.gripScale);
    QColor mark(Qt::gray);
    mark.setAlphaF(static_cast<float>(look.markOpacity));
    painter.setPen(Qt::NoPen);
    painter.setBrush(mark);
    for (int i = 0; i < 5; ++i) {
        const double x = -rowWidth / 2.0 + i * (markWidth + gap);
        painter.drawRoundedRect(QRectF(x, -markHeight / 2.0, markWidth, markHeight), 1.0, 1.0);
    }
    painter.restore();
}

void ResizableDividerView::enterEvent(QEnterEvent*)
{
    m_isHovering = true;
    setCursor(Qt::SizeVerCursor);
    update();
}

void ResizableDividerView::leaveEvent(QEvent*)
{
    m_isHovering = false;
    setCursor(Qt::ArrowCursor);
    update();
}

void ResizableDividerView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button starts a press; other buttons leave any drag state as it is.
    if (event->button() != Qt::LeftButton)
        return;
    m_isPressed = true;
    m_pressPoint = event->position();
}

void ResizableDividerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_isPressed)
        return;
    // Local coordinates: the divider moves with the position it sets, so the offset from the grab
    // point is how far the pointer is from where it took hold.
    const QPointF translation = event->position() - m_pressPoint;
    // Until a drag has started, small moves under the DividerRules threshold are ignored; once it
    // has started, every move counts, however small.
    if (!m_isDragging && !DividerRules::dragStarts(translation.x(), translation.y()))
        return;
    if (!m_isDragging) {
        m_isDragging = true;
        update();
    }
    // Each move applies the offset from the fixed grab point to the current position, not to the
    // position at press time.
    setPosition(DividerRules::positionAfterDrag(m_position, translation.y()));
}

void ResizableDividerView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a left-button drag running; the repaint happens only when a
    // drag was actually under way.
    if (event->button() != Qt::LeftButton)
        return;
    m_isPressed = false;
    if (m_isDragging) {
        m_isDragging = false;
        update();
    }
}

} // namespace zelvora
