#pragma once

#include <optional>

namespace zelvora {

// The geometry of the project workspace, apart from any widget: the divider's starting position
// and limits, the panel's height and the skip targets. (The video surface fits the picture to its
// aspect itself.)
class WorkspaceLayout {
public:
    static constexpr double defaultDividerPosition = 300.0;
    static constexpr double dividerHeight = 20.0;
    static constexpr double reservedHeight = 50.0;   // kept free under the panel
    static constexpr double minimumPanelHeight = 100.0;
    static constexpr double minimumDividerPosition = 100.0;
    static constexpr double tabRowHeight = 40.0;
    static constexpr double minimumTabContentHeight = 200.0;
    static constexpr double skipInterval = 10.0;

    // 40% of the window's height, at least 200; 300 without a window.
    static double initialDividerPosition(std::optional<double> windowHeight);
    // The position after the clamp for a measured stack height; none when nothing changes.
    static std::optional<double> constrainedDividerPosition(double stackHeight, double position);
    // The panel slot's height under a divider at `position` in a workspace `height` high.
    static double panelHeight(double height, double position);
    // The height the tab content gets in a panel `panelHeight` high.
    static double tabContentHeight(double panelHeight);
    // The skip targets in seconds. An unknown position counts as 0; an unknown or zero duration
    // leaves the forward skip unbounded instead of sending the player to 0 or NaN.
    static double skipBackwardTarget(double currentTime);
    static double skipForwardTarget(double currentTime, double duration);
};

} // namespace zelvora
