/*
 * Picks a red for destructive actions from a background's lightness, and keeps a button's title in
 * that red. A filter object, parented to the button so it is deleted with it, recomputes the red
 * whenever the button is polished, reparented, shown or given a new palette.
 */
#include "app/DestructiveColor.h"

#include <QAbstractButton>
#include <QEvent>

namespace zelvora {

QColor DestructiveColor::on(const QColor& background)
{
    // Lightness runs from 0 to 255, so a background of lightness 40 gets the lighter red and one
    // of 230 gets the deeper one.
    return background.lightness() < 128 ? QColor(0xff, 0xa4, 0x9d) : QColor(0xb0, 0x12, 0x12);
}

namespace {

class Follower final : public QObject {
public:
    using QObject::QObject;

    static void paint(QAbstractButton* button)
    {
        // The background is read from the parent's palette, because the button's own palette
        // already carries the red written here.
        const QPalette inherited = button->parentWidget() ? button->parentWidget()->palette() : button->palette();
        QPalette palette = button->palette();
        const QColor red = DestructiveColor::on(inherited.color(button->backgroundRole()));
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            palette.setColor(group, button->foregroundRole(), red);
        // Only a changed palette is set, so the PaletteChange this filter reacts to does not set
        // it again without end.
        if (palette != button->palette())
            button->setPalette(palette);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Polish || type == QEvent::ParentChange || type == QEvent::Show || type == QEvent::PaletteChange)
            paint(static_cast<QAbstractButton*>(watched));
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void DestructiveColor::apply(QAbstractButton* button)
{
    button->setProperty("destructive", true);
    button->installEventFilter(new Follower(button));
    Follower::paint(button);
}

} // namespace zelvora
