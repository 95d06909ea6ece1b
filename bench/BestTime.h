#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace zelvora::bench {

// The best of `runs` timings of `work`, in milliseconds.
inline double milliseconds(const std::function<void()>& work, int runs = 5)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

} // namespace zelvora::bench
