#include "platform/SerialQueue.h"

#include "platform/Log.h"

namespace zelvora {

namespace {
thread_local const SerialQueue* t_currentQueue = nullptr;
}

SerialQueue::Stopped::Stopped(const QString& label)
    : std::runtime_error(QStringLiteral("The work queue \"%1\" has stopped").arg(label).toStdString())
{
}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
    , m_thread([this] { run(); })
{
}

SerialQueue::~SerialQueue()
{
    if (isCurrent()) {
        // Destroyed by its own work: nothing can wait for the worker here.
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_thread.detach();
        return;
    }
    stop();
}

bool SerialQueue::isCurrent() const
{
    return t_currentQueue == this;
}

bool SerialQueue::enqueue(std::function<void()>& work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_work.push_back(std::move(work));
    }
    m_wake.notify_one();
    return true;
}

bool SerialQueue::post(std::function<void()> work)
{
    if (enqueue(work))
        return true;
    work = nullptr; // let go of what it holds now, not when the caller's frame ends
    log(LogKind::Warning, QStringLiteral("Work sent to the stopped queue \"%1\" was not run").arg(m_label));
    return false;
}

void SerialQueue::drain()
{
    try {
        sync([] {});
    } catch (const Stopped&) {
        stop(); // waits for the worker to run what it still holds
    }
}

void SerialQueue::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (isCurrent())
        return;
    std::lock_guard join(m_joinMutex);
    if (m_thread.joinable())
        m_thread.join();
}

bool SerialQueue::isStopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void SerialQueue::run()
{
    t_currentQueue = this;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_work.empty(); });
            if (m_work.empty())
                return; // stopping, and everything posted before has run
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
    }
}

} // namespace zelvora
