#pragma once

#include "playback/PlaybackScheduler.h"

#include <QObject>

#include <QHash>

class QTimer;

namespace zelvora {

// The real scheduler: one single-shot QTimer per scheduled piece of work, owned by this object,
// so nothing runs after it is gone.
class TimerScheduler final : public QObject, public PlaybackScheduler {
    Q_OBJECT
public:
    explicit TimerScheduler(QObject* parent = nullptr);
    ~TimerScheduler() override;

    Handle schedule(double seconds, std::function<void()> work) override;
    void cancel(Handle handle) override;

private:
    QHash<Handle, QTimer*> m_timers;
    Handle m_next = 1;
};

} // namespace zelvora
