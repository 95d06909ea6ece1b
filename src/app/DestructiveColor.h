#pragma once

#include <QColor>

class QAbstractButton;

namespace zelvora {

// The red of actions that destroy data (a delete button, a delete menu item), light on dark
// backgrounds and deep on light ones, so it reads as text on either (4.5:1 at least).
class DestructiveColor {
public:
    static QColor on(const QColor& background);
    // Draws the button's title in that red, following its window's palette.
    static void apply(QAbstractButton* button);
};

} // namespace zelvora
