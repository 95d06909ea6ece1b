/*
 * Test clock whose time is a fixed start plus an elapsed counter that only sleepFor and advance
 * move, with every requested sleep recorded for later checks.
 */
#pragma once

#include "platform/Clock.h"

#include <mutex>
#include <vector>

namespace zelvora::testing {

// A clock that only moves when told to: sleeping advances it at once and is recorded.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : m_now(std::move(start))
    {
    }

    QDateTime now() const override
    {
        std::lock_guard lock(m_mutex);
        return m_now.addMSecs(static_cast<qint64>(m_elapsed * 1000.0));
    }
    double monotonicSeconds() const override
    {
        std::lock_guard lock(m_mutex);
        // Starts at 1000 seconds and rises one-for-one with the elapsed time.
        return 1000.0 + m_elapsed;
    }
    void sleepFor(double seconds) override
    {
        std::lock_guard lock(m_mutex);
        m_sleeps.push_back(seconds);
        // Every request is recorded, but only positive ones move time; advance, unlike sleepFor,
        // records nothing and also accepts negative steps.
        if (seconds > 0)
            m_elapsed += seconds;
    }

    void advance(double seconds)
    {
        std::lock_guard lock(m_mutex);
        m_elapsed += seconds;
    }
    std::vector<double> sleeps() const
    {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }

private:
    mutable std::mutex m_mutex;
    QDateTime m_now;
    double m_elapsed = 0.0;
    std::vector<double> m_sleeps;
};

} // namespace zelvora::testing
