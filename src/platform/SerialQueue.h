#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace zelvora {

// A serial work queue: one worker thread runs posted work in order. `sync` runs work and waits
// for its result; called from work already running on this queue it runs inline, so re-entry never
// deadlocks.
class SerialQueue {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // True when the calling code runs on this queue's worker.
    bool isCurrent() const;

    void post(std::function<void()> work);

    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (isCurrent())
            return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto future = task.get_future();
        post([&task] { task(); });
        return future.get();
    }

    // Waits until everything posted so far has run (never call it from the queue itself).
    void drain();

private:
    void run();

    QString m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace zelvora
