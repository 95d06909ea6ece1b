/*
 * Plain functions behind the divider: whether a press has become a drag, where a drag leaves it,
 * and how it looks while hovered or dragged.
 */
#include "playback/DividerRules.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

bool DividerRules::dragStarts(double dx, double dy)
{
    return std::hypot(dx, dy) >= dragThreshold;
}

double DividerRules::positionAfterDrag(double position, double translationY)
{
    // A position that is not finite falls back to the minimum, so NaN gives 100.
    if (!std::isfinite(position))
        return minimumPosition;
    if (!std::isfinite(translationY))
        return std::max(minimumPosition, position);
    return std::max(minimumPosition, position + translationY);
}

DividerRules::Appearance DividerRules::appearance(bool isDragging, bool isHovering)
{
    Appearance look;
    if (isDragging || isHovering) {
        look.lineHeight = 2.0;
        look.lineOpacity = 0.7;
        look.markOpacity = 0.9;
    }
    look.gripScale = isDragging ? 1.1 : (isHovering ? 1.05 : 1.0);
    return look;
}

} // namespace zelvora
