#include "app/DestructiveColor.h"

namespace zelvora {

QColor DestructiveColor::on(const QColor& background)
{
    return background.lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb0, 0x12, 0x12);
}

} // namespace zelvora
