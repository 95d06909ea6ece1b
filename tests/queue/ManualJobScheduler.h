#pragma once

#include "queue/JobScheduler.h"
#include "support/FakeClock.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>

namespace zelvora::testing {

// Scheduled work runs only when the test moves the fake clock past its time, in time order;
// the clock shows each piece of work's own time while it runs.
class ManualJobScheduler final : public JobScheduler {
public:
    explicit ManualJobScheduler(FakeClock& clock)
        : m_clock(clock)
    {
    }

    Handle schedule(double seconds, QObject* context, std::function<void()> work) override
    {
        const Handle handle = m_next++;
        m_tasks.emplace(handle, Task{m_clock.monotonicSeconds() + seconds, context, std::move(work)});
        return handle;
    }
    void cancel(Handle handle) override { m_tasks.erase(handle); }

    // Moves the clock forward, running what falls due (and what that schedules) on the way; posted
    // GUI-thread work is delivered after each piece.
    void advance(double seconds)
    {
        const double target = m_clock.monotonicSeconds() + seconds;
        for (;;) {
            auto next = m_tasks.end();
            for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
                if (it->second.due <= target + 1e-9 && (next == m_tasks.end() || it->second.due < next->second.due))
                    next = it;
            }
            if (next == m_tasks.end())
                break;
            Task task = std::move(next->second);
            m_tasks.erase(next);
            if (task.due > m_clock.monotonicSeconds())
                m_clock.advance(task.due - m_clock.monotonicSeconds());
            if (task.context)
                task.work();
            deliverPosted();
        }
        if (target > m_clock.monotonicSeconds())
            m_clock.advance(target - m_clock.monotonicSeconds());
        deliverPosted();
    }

    std::size_t pendingCount() const { return m_tasks.size(); }

    static void deliverPosted()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::sendPostedEvents();
    }

private:
    struct Task {
        double due = 0.0;
        QPointer<QObject> context;
        std::function<void()> work;
    };
    FakeClock& m_clock;
    std::map<Handle, Task> m_tasks;
    Handle m_next = 1;
};

} // namespace zelvora::testing
