#pragma once

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QPointF>

namespace zelvora {

// A soft shadow under a widget that floats over the window, which can also fade the widget out
// and in together with its shadow (a widget takes one graphics effect at a time). The shadow
// follows the widget's own shape, rounded corners included, and falls on whatever lies under it.
class FadingShadowEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT
    Q_PROPERTY(qreal opacity READ opacity WRITE setOpacity)
public:
    // The usual shadow of a floating card: black at 33 %, no offset.
    static QColor defaultColor() { return QColor(0, 0, 0, 84); }

    explicit FadingShadowEffect(qreal blurRadius, const QColor& color = defaultColor(), const QPointF& offset = {},
                                QObject* parent = nullptr);

    // How much of the widget and its shadow shows, from 0 (nothing) to 1 (all of it).
    qreal opacity() const { return m_opacity; }
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    qreal m_opacity = 1.0;
};

} // namespace zelvora
