/*
 * Debounces actions per key with one single-shot timer per key, owned by the manager and kept in
 * m_debounceTimers. debounce cleans the delay and forwards calls from other threads to the GUI
 * thread; schedule replaces the key's pending timer with a new one.
 */
#include "projects/UIDebounceManager.h"

#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace zelvora {

UIDebounceManager& UIDebounceManager::shared()
{
    // Created with new and not deleted; moved to the application's thread if an application exists
    // at first use.
    static UIDebounceManager* manager = [] {
        auto* created = new UIDebounceManager;
        // Timers belong to the GUI thread, where the actions run.
        if (auto* app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *manager;
}

UIDebounceManager::UIDebounceManager(QObject* parent)
    : QObject(parent)
{
}

UIDebounceManager::~UIDebounceManager() = default;

void UIDebounceManager::debounce(const QString& key, std::optional<double> delay, std::function<void()> action)
{
    double seconds = delay.value_or(defaultDelay);
    // A negative, infinite or NaN delay becomes 0.5 s; zero is kept.
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = defaultDelay;
    if (!isGuiThread()) {
        // The QPointer drops the request if the manager is gone before the GUI thread runs it.
        QPointer<UIDebounceManager> self(this);
        runOnGuiThread(this, [self, key, seconds, action = std::move(action)]() mutable {
            if (self)
                self->schedule(key, seconds, std::move(action));
        });
        return;
    }
    schedule(key, seconds, std::move(action));
}

void UIDebounceManager::schedule(const QString& key, double delay, std::function<void()> action)
{
    // Stopping the old timer means its action never runs.
    if (QTimer* pending = m_debounceTimers.take(key)) {
        pending->stop();
        pending->deleteLater();
    }
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Capped at 24 hours so the int interval cannot overflow; 0.25 s becomes 250 ms.
    const double milliseconds = std::min(delay * 1000.0, 24.0 * 3600.0 * 1000.0);
    timer->setInterval(static_cast<int>(std::lround(milliseconds)));
    connect(timer, &QTimer::timeout, this, [this, key, timer, action = std::move(action)] {
        // Removes the entry only while it still names this timer.
        if (m_debounceTimers.value(key) == timer)
            m_debounceTimers.remove(key);
        timer->deleteLater();
        if (action)
            action();
    });
    m_debounceTimers.insert(key, timer);
    timer->start();
}

bool UIDebounceManager::isPending(const QString& key) const
{
    return m_debounceTimers.contains(key);
}

int UIDebounceManager::pendingCount() const
{
    return static_cast<int>(m_debounceTimers.size());
}

} // namespace zelvora
