#pragma once

#include <QWidget>

#include <functional>

namespace zelvora {

// An invisible view that takes the window's keyboard focus when it is placed in it and turns
// presses of the space key into one action (the workspace's play or pause). Other keys go on to
// the widgets behind it; the mouse passes through it.
class KeyEventHandler : public QWidget {
    Q_OBJECT
public:
    explicit KeyEventHandler(QWidget* parent = nullptr);

    void setOnSpacebar(std::function<void()> action) { m_onSpacebar = std::move(action); }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void takeFocusWhenPlaced();

    std::function<void()> m_onSpacebar;
    bool m_placed = false;
};

} // namespace zelvora
