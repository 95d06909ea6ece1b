/*
 * Gives the real wall clock in UTC, a steady elapsed-seconds clock and a blocking sleep, through
 * one shared instance.
 */
#include "platform/Clock.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace zelvora {

std::shared_ptr<Clock> Clock::system()
{
    static std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

double SystemClock::monotonicSeconds() const
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepFor(double seconds)
{
    // Zero, negative, NaN or infinite waits return at once.
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace zelvora
