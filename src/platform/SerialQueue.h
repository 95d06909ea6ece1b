#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace zelvora {

// A serial work queue: one worker thread runs posted work in order. `sync` runs work and waits
// for its result; called from work already running on this queue it runs inline, so re-entry never
// deadlocks.
//
// A queue stops when `stop` is called or it is destroyed. Work posted before then still runs; work
// sent afterwards is refused at once: `post` answers false and `sync` throws `Stopped`, so nobody
// waits for work that will never run.
class SerialQueue {
public:
    // Thrown by `sync` on a stopped queue: the work was not run.
    class Stopped : public std::runtime_error {
    public:
        explicit Stopped(const QString& label);
    };

    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return m_label; }

    // True when the calling code runs on this queue's worker.
    bool isCurrent() const;

    // Queues work. On a stopped queue the work is not run: it is released at once (so whatever
    // it holds, such as a promise someone waits on, is let go), a warning is logged, and the
    // answer is false.
    bool post(std::function<void()> work);

    template <typename F>
    auto sync(F&& work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (isCurrent())
            return work();
        std::packaged_task<R()> task(std::forward<F>(work));
        auto future = task.get_future();
        std::function<void()> run = [&task] { task(); };
        if (!enqueue(run))
            throw Stopped(m_label);
        return future.get();
    }

    // Waits until everything posted so far has run (never call it from the queue itself). On a
    // stopped queue: until the worker has run what was posted before the stop.
    void drain();

    // Refuses work from now on. What was posted before still runs; returns when it has (at once
    // when called from work on this queue).
    void stop();
    bool isStopped() const;

private:
    // Appends the work unless the queue has stopped; on refusal `work` is left as it was.
    bool enqueue(std::function<void()>& work);
    void run();

    QString m_label;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_stopping = false;
    std::mutex m_joinMutex; // one joiner at a time
    std::thread m_thread;
};

} // namespace zelvora
