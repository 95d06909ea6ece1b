/*
 * Makes a 50-pixel focus holder that ignores the mouse. It takes focus one event-loop turn after
 * it is first shown, and again after each change of parent. Space presses run the installed action
 * and are accepted; any other key goes to QWidget's default handling.
 */
#include "workspace/KeyEventHandler.h"

#include "platform/Log.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

namespace zelvora {

KeyEventHandler::KeyEventHandler(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(50, 50);
    logLine(QStringLiteral("🎹 KeyEventHandler created"));
}

bool KeyEventHandler::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        m_placed = false; // placed again when it next shows in a window
        break;
    case QEvent::Show:
        if (!m_placed) {
            m_placed = true;
            takeFocusWhenPlaced();
        }
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void KeyEventHandler::takeFocusWhenPlaced()
{
    // One turn later, when the window has settled on its own first focus.
    QPointer<KeyEventHandler> self(this);
    QTimer::singleShot(0, this, [self] {
        // When the timer fires, the request is dropped if the widget is gone or has no window.
        if (!self || !self->window())
            return;
        self->setFocus(Qt::OtherFocusReason);
        logLine(QStringLiteral("🎹 KeyView attempting to become first responder"));
    });
}

void KeyEventHandler::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space) {
        QWidget::keyPressEvent(event);
        return;
    }
    logLine(QStringLiteral("🎮 Spacebar pressed - toggling playback"));
    // With no action set, the space press is still accepted, so it does not reach the widgets
    // behind.
    if (m_onSpacebar)
        m_onSpacebar();
    event->accept();
}

} // namespace zelvora
