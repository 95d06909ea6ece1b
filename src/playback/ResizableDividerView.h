#pragma once

#include <QPointF>
#include <QWidget>

namespace zelvora {

// The drag handle between the video (above) and the panel (below). Its host owns the position (the
// height of the area above) and places the divider under it; dragging writes the position back
// through positionChanged, never below 100.
class ResizableDividerView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
public:
    explicit ResizableDividerView(QWidget* parent = nullptr);

    double position() const { return m_position; }
    void setPosition(double position);
    bool isDragging() const { return m_isDragging; }
    bool isHovering() const { return m_isHovering; }

    QSize sizeHint() const override;
    // Two dividers are equal when their positions are; hovering and dragging play no part.
    bool operator==(const ResizableDividerView& other) const { return m_position == other.m_position; }

signals:
    void positionChanged(double position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_position = 300.0;
    bool m_isDragging = false;
    bool m_isHovering = false;
    bool m_isPressed = false;
    QPointF m_pressPoint;
};

} // namespace zelvora
