/*
 * A drop-shadow effect with an extra opacity property that scales the whole drawing, widget and
 * shadow together, so it can be animated.
 */
#include "app/FadingShadowEffect.h"

#include <QPainter>

#include <algorithm>

namespace zelvora {

FadingShadowEffect::FadingShadowEffect(qreal blurRadius, const QColor& color, const QPointF& offset, QObject* parent)
    : QGraphicsDropShadowEffect(parent)
{
    setBlurRadius(blurRadius);
    setColor(color);
    setOffset(offset);
}

void FadingShadowEffect::setOpacity(qreal opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    // Repeated values skip update(), so an animation holding still does not repaint.
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    update();
}

void FadingShadowEffect::draw(QPainter* painter)
{
    if (m_opacity <= 0.0)
        return;
    if (m_opacity >= 1.0) {
        QGraphicsDropShadowEffect::draw(painter);
        return;
    }
    painter->save();
    // Multiplied in, so an outer painter opacity still applies: 0.5 under 0.8 draws at 0.4.
    painter->setOpacity(painter->opacity() * m_opacity);
    QGraphicsDropShadowEffect::draw(painter);
    painter->restore();
}

} // namespace zelvora
