/*
 * Computes the typing dots' vertical offsets and the looping animation phase.
 */
#include "assistant/TypingIndicator.h"

#include <cmath>
#include <numbers>

namespace zelvora {

std::array<double, 3> TypingIndicator::dotOffsets(double animationOffset)
{
    std::array<double, 3> offsets{};
    for (int i = 0; i < 3; ++i)
        offsets[i] = std::sin(animationOffset + 0.8 * i) * 4.0;
    return offsets;
}

double TypingIndicator::offsetAt(double elapsedSeconds)
{
    // Negative time is clamped to 0. Example: 2.25 s gives 0.75 s into the period, phase 0.5,
    // offset π.
    const double phase = std::fmod(std::max(0.0, elapsedSeconds), periodSeconds) / periodSeconds;
    return phase * 2.0 * std::numbers::pi;
}

} // namespace zelvora
