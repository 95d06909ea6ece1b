/*
 * Computes the workspace's geometry from its arguments and the class constants alone, keeping no
 * state. Non-finite inputs give the default, no change, or 0.
 */
#include "workspace/WorkspaceLayout.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

double WorkspaceLayout::initialDividerPosition(std::optional<double> windowHeight)
{
    if (!windowHeight || !std::isfinite(*windowHeight))
        return defaultDividerPosition;
    // Example: a height of 400 gives 160, raised to 200; a height of 1000 gives 400.
    return std::max(*windowHeight * 0.4, 200.0);
}

std::optional<double> WorkspaceLayout::constrainedDividerPosition(double stackHeight, double position)
{
    if (!std::isfinite(stackHeight) || !std::isfinite(position))
        return std::nullopt;
    double result = position;
    // Example: stack 500, position 400 leaves a panel of 30, so the position becomes 500 - 100 -
    // 20 - 50 = 330.
    if (stackHeight - result - dividerHeight - reservedHeight < minimumPanelHeight)
        result = stackHeight - minimumPanelHeight - dividerHeight - reservedHeight;
    // Example: stack 200 would give 30, which is raised to 100. The divider's minimum wins over
    // the panel's.
    if (result < minimumDividerPosition)
        result = minimumDividerPosition;
    // Returns none when nothing changed, so callers can skip moving the divider.
    if (result == position)
        return std::nullopt;
    return result;
}

double WorkspaceLayout::panelHeight(double height, double position)
{
    return std::max(height - position - dividerHeight - reservedHeight, minimumPanelHeight);
}

double WorkspaceLayout::tabContentHeight(double panelHeight)
{
    const double rest = panelHeight - tabRowHeight;
    // Example: a panel of 300 gives 260; a panel of 150 would give 110, so 200.
    return rest > minimumTabContentHeight ? rest : minimumTabContentHeight;
}

double WorkspaceLayout::skipBackwardTarget(double currentTime)
{
    const double now = std::isfinite(currentTime) ? currentTime : 0.0;
    return std::max(0.0, now - skipInterval);
}

double WorkspaceLayout::skipForwardTarget(double currentTime, double duration)
{
    const double now = std::isfinite(currentTime) ? currentTime : 0.0;
    const double target = now + skipInterval;
    // An unknown or zero duration leaves the target unclamped.
    if (!std::isfinite(duration) || duration <= 0.0)
        return target;
    return std::min(target, duration);
}

} // namespace zelvora
