/*
 * Draws a faint full circle with a 100° arc on top, turned by a timer that runs only while the
 * widget is shown.
 */
#include "app/BusyIndicator.h"

#include <QPainter>
#include <QPen>

namespace zelvora {

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turn.setInterval(50);
    connect(&m_turn, &QTimer::timeout, this, [this] {
        // Each 50 ms tick moves the start back 30°, turning the arc clockwise (90, 60, 30, 0,
        // 330…); adding 360 keeps it non-negative, and a full turn takes twelve ticks.
        m_angle = (m_angle + 360 - 30) % 360;
        update();
    });
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 32-pixel indicator the pen is 4; insetting the circle by half the pen keeps the stroke
    // inside the widget.
    const qreal pen = qMax(2.0, width() / 8.0);
    const QRectF circle = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = palette().color(foregroundRole());
    track.setAlphaF(0.25f);
    painter.setPen(QPen(track, pen));
    painter.drawEllipse(circle);
    painter.setPen(QPen(palette().color(foregroundRole()), pen, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(circle, m_angle * 16, 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_turn.start();
}

void BusyIndicator::hideEvent(QHideEvent* event)
{
    m_turn.stop();
    QWidget::hideEvent(event);
}

} // namespace zelvora
