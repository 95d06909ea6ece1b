#pragma once

namespace zelvora {

// The rules of the divider between the video and the panel below it, apart from any widget.
class DividerRules {
public:
    static constexpr double minimumPosition = 100.0; // the video area never gets lower than this
    static constexpr double dragThreshold = 10.0;    // a drag starts after this many points
    static constexpr double height = 20.0;

    struct Appearance {
        double lineHeight = 1.0;
        double lineOpacity = 0.3;
        double markOpacity = 0.6;
        double gripScale = 1.0;
        bool operator==(const Appearance&) const = default;
    };

    // Whether a pointer that moved this far from where it was pressed is dragging.
    static bool dragStarts(double dx, double dy);
    // The position after one drag change: the grabbed point stays under the pointer, and the
    // position never goes under the minimum. A translation that is not finite changes nothing.
    static double positionAfterDrag(double position, double translationY);
    static Appearance appearance(bool isDragging, bool isHovering);
};

} // namespace zelvora
