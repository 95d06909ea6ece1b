#include "queue/TimerJobScheduler.h"

#include <algorithm>
#include <cmath>

namespace zelvora {

JobScheduler& JobScheduler::timers()
{
    static TimerJobScheduler scheduler;
    return scheduler;
}

JobScheduler::Handle TimerJobScheduler::schedule(double seconds, QObject* context, std::function<void()> work)
{
    // A delay that is not a finite number runs on the next turn; a huge one waits a day at most.
    const double delay = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : 0.0;
    const Handle handle = m_next++;
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [this, handle, timer, work = std::move(work)] {
        m_timers.erase(handle);
        timer->deleteLater();
        work();
    });
    m_timers.emplace(handle, timer);
    timer->start(static_cast<int>(std::lround(delay * 1000.0)));
    return handle;
}

void TimerJobScheduler::cancel(Handle handle)
{
    const auto it = m_timers.find(handle);
    if (it == m_timers.end())
        return;
    if (QTimer* timer = it->second) {
        timer->stop();
        timer->deleteLater();
    }
    m_timers.erase(it);
}

} // namespace zelvora
