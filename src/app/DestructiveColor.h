#pragma once

#include <QColor>

namespace zelvora {

// The red of actions that destroy data (a delete button, a delete menu item), light on dark
// backgrounds and deep on light ones, so it reads as text on either (4.5:1 at least).
class DestructiveColor {
public:
    static QColor on(const QColor& background);
};

} // namespace zelvora
