#pragma once

#include "playback/PlaybackScheduler.h"

#include <QList>

#include <algorithm>

namespace zelvora::testing {

// A scheduler on a pretend clock: work runs only when the test advances time past its moment.
class FakePlaybackScheduler final : public PlaybackScheduler {
public:
    Handle schedule(double seconds, std::function<void()> work) override
    {
        const Handle handle = m_next++;
        m_items.append({handle, m_now + seconds, std::move(work)});
        return handle;
    }
    void cancel(Handle handle) override
    {
        m_items.erase(std::remove_if(m_items.begin(), m_items.end(), [&](const Item& item) { return item.handle == handle; }),
                      m_items.end());
    }

    // Moves the clock on, running what falls due in the order of its moments.
    void advance(double seconds)
    {
        const double target = m_now + seconds;
        for (;;) {
            auto due = std::min_element(m_items.begin(), m_items.end(),
                                        [](const Item& a, const Item& b) { return a.due < b.due; });
            if (due == m_items.end() || due->due > target + 1e-9)
                break;
            Item item = *due;
            m_items.erase(due);
            m_now = std::max(m_now, item.due);
            item.work();
        }
        m_now = target;
    }
    int pendingCount() const { return static_cast<int>(m_items.size()); }
    QList<double> pendingDelays() const
    {
        QList<double> delays;
        for (const Item& item : m_items)
            delays << item.due - m_now;
        return delays;
    }

private:
    struct Item {
        Handle handle;
        double due;
        std::function<void()> work;
    };
    QList<Item> m_items;
    double m_now = 0.0;
    Handle m_next = 1;
};

} // namespace zelvora::testing
