#pragma once

#include <QTimer>
#include <QWidget>

namespace zelvora {

// A small circular progress indicator with no percentage: an arc that turns while it is shown.
// It draws in its palette's text colour, so it reads on the button or panel it sits on.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter, QWidget* parent = nullptr);
    // Where the arc starts, in degrees; it moves on while the indicator is visible.
    int angle() const { return m_angle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_turn;
    int m_angle = 90;
};

} // namespace zelvora
