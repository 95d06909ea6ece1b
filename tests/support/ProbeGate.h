#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace zelvora::testing {

// A gate for a media-probe hook: while held, a call waits at the gate, as a probe does on a slow
// or remote disk. A call made on the GUI thread is recorded and never waits, and no call waits
// longer than `longestWaitMs`, so a probe made on the wrong thread fails the test instead of
// hanging it. Every call's thread is kept.
class ProbeGate {
public:
    explicit ProbeGate(int longestWaitMs = 3000)
        : m_longestWaitMs(longestWaitMs)
    {
    }

    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }

    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }

    // The hook's part: records the call and waits while the gate is held.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_threads.push_back(QThread::currentThread());
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            return;
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait_for(lock, std::chrono::milliseconds(m_longestWaitMs), [this] { return !m_held; });
        --m_waiting;
    }

    int calls() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(m_threads.size());
    }

    // Whether any call came from `thread` (the GUI thread, in the tests).
    bool calledOn(QThread* thread) const
    {
        std::lock_guard lock(m_mutex);
        for (QThread* t : m_threads) {
            if (t == thread)
                return true;
        }
        return false;
    }

    // Waits (without an event loop) until `count` calls are waiting at the gate.
    bool waitForWaiting(int count, int timeoutMs = 5000) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_waiting >= count; });
    }

    int waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    int m_longestWaitMs;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
    std::vector<QThread*> m_threads;
};

} // namespace zelvora::testing
