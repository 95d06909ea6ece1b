#pragma once

#include <array>

namespace zelvora {

// The three dots shown while a reply is pending. Each dot moves by sin(offset + 0.8 × index) × 4
// points (down is positive); the offset runs from 0 to 2π every 1.5 s.
class TypingIndicator {
public:
    static constexpr double periodSeconds = 1.5;
    static constexpr double dotSize = 8.0;
    static constexpr double dotSpacing = 4.0;

    static std::array<double, 3> dotOffsets(double animationOffset);
    // The animation offset after `elapsedSeconds` of a linear, repeating animation.
    static double offsetAt(double elapsedSeconds);
};

} // namespace zelvora
