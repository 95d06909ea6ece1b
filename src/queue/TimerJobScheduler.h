#pragma once

#include "queue/JobScheduler.h"

#include <QPointer>
#include <QTimer>

#include <map>

namespace zelvora {

// `JobScheduler` on single-shot `QTimer`s owned by the work's context object.
class TimerJobScheduler final : public JobScheduler {
public:
    Handle schedule(double seconds, QObject* context, std::function<void()> work) override;
    void cancel(Handle handle) override;

private:
    std::map<Handle, QPointer<QTimer>> m_timers;
    Handle m_next = 1;
};

} // namespace zelvora
