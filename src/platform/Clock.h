#pragma once

#include <QDateTime>

#include <memory>

namespace zelvora {

// Time as services see it. Caches, cooldowns, polling delays and retries read the clock and wait
// through it, so tests can replace both with an instant fake.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Seconds on a clock that never goes back (for elapsed-time checks).
    virtual double monotonicSeconds() const = 0;
    // Blocks the calling thread for the given number of seconds.
    virtual void sleepFor(double seconds) = 0;

    // The real clock, shared by default.
    static std::shared_ptr<Clock> system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    double monotonicSeconds() const override;
    void sleepFor(double seconds) override;
};

} // namespace zelvora
