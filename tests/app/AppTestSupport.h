/*
 * Test helpers. waitUntil polls a condition while pumping the event loop. LogCapture installs
 * itself as the log sink while alive, and a mutex guards its lines against concurrent appends and
 * reads.
 */
#pragma once

#include "platform/Log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <functional>
#include <mutex>

namespace zelvora::testing {

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // A condition already true returns at once. Otherwise each pass checks the timeout, then
    // handles events for up to 20 ms and sleeps 2 ms.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Captures every log line while alive.
class LogCapture {
public:
    LogCapture()
    {
        setLogSink([this](const QString& line) {
            std::lock_guard lock(m_mutex);
            m_lines.append(line);
        });
    }
    // Clears the sink so later lines no longer reach a destroyed capture.
    ~LogCapture() { setLogSink({}); }

    QStringList lines() const
    {
        std::lock_guard lock(m_mutex);
        // Returns a copy, so contains and count loop without holding the lock.
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        for (const QString& line : lines()) {
            // Substring match; count likewise counts matching lines, not occurrences within a
            // line.
            if (line.contains(text))
                return true;
        }
        return false;
    }
    int count(const QString& text) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += line.contains(text) ? 1 : 0;
        return n;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

} // namespace zelvora::testing
