#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace zelvora::testing {

// Runs the event loop (after `drain`, when given) until the condition holds or the time is up;
// returns the condition. Events are always processed at least once, so what is already posted
// has been delivered when it returns.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000,
                      const std::function<void()>& drain = {})
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (drain)
            drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition())
            return true;
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(1);
    }
}

// The same with a drain step, which runs before each round (for example, waiting for a queue).
inline bool waitUntil(const std::function<bool()>& condition, const std::function<void()>& drain, int timeoutMs = 10000)
{
    return waitUntil(condition, timeoutMs, drain);
}

} // namespace zelvora::testing
