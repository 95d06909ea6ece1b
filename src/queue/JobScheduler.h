#pragma once

#include <QObject>

#include <functional>

namespace zelvora {

// Runs work on the GUI thread after a delay in seconds, unless its context object is gone first
// or the work is cancelled. The queue's timers (cancel flags, test job steps, the view model's
// refresh throttle) go through it so tests can run them on a fake clock.
class JobScheduler {
public:
    using Handle = quint64;

    virtual ~JobScheduler() = default;
    virtual Handle schedule(double seconds, QObject* context, std::function<void()> work) = 0;
    // Drops scheduled work that has not run yet; an unknown or spent handle is ignored.
    virtual void cancel(Handle handle) = 0;

    // The process's scheduler on real timers.
    static JobScheduler& timers();
};

} // namespace zelvora
