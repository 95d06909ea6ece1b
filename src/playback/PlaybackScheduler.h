#pragma once

#include <functional>

namespace zelvora {

// Runs work on the GUI thread after a delay; the player's clean-up and retries wait through it, so
// tests can run them at a moment of their choosing.
class PlaybackScheduler {
public:
    using Handle = int;

    virtual ~PlaybackScheduler() = default;
    // Schedules `work` to run once, `seconds` from now, on the GUI thread.
    virtual Handle schedule(double seconds, std::function<void()> work) = 0;
    // Prevents a run that has not started; unknown or finished handles are ignored.
    virtual void cancel(Handle handle) = 0;
};

} // namespace zelvora
