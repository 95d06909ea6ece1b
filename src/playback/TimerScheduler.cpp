/*
 * Runs delayed work through one single-shot QTimer per call, each owned by this object and filed
 * under a handle counted up from 1. A firing timer removes its own entry before it runs the work,
 * and cancel stops and discards the timer filed under a handle.
 */
#include "playback/TimerScheduler.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zelvora {

TimerScheduler::TimerScheduler(QObject* parent)
    : QObject(parent)
{
}

TimerScheduler::~TimerScheduler() = default;

PlaybackScheduler::Handle TimerScheduler::schedule(double seconds, std::function<void()> work)
{
    const Handle handle = m_next++;
    // Seconds become whole milliseconds between 0 and one day: 2.5 becomes 2500, −1 becomes 0, and
    // NaN or infinity run at once.
    const double ms = std::isfinite(seconds) ? std::clamp(seconds * 1000.0, 0.0, 86400000.0) : 0.0;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The entry is removed before the work runs, so cancelling this handle from inside the work
    // does nothing; deleteLater is used because the timer is still emitting timeout.
    connect(timer, &QTimer::timeout, this, [this, handle, timer, work = std::move(work)] {
        m_timers.remove(handle);
        timer->deleteLater();
        work();
    });
    m_timers.insert(handle, timer);
    timer->start(static_cast<int>(std::lround(ms)));
    return handle;
}

void TimerScheduler::cancel(Handle handle)
{
    // take removes the entry, so a handle that has already fired, been cancelled or was never
    // issued is simply ignored.
    if (QTimer* timer = m_timers.take(handle)) {
        timer->stop();
        timer->deleteLater();
    }
}

} // namespace zelvora
