/*
 * Keeps observers in a map from increasing tokens to a name and a shared handler. post copies the
 * matching handlers under the mutex and calls them only after releasing it, so a handler can add,
 * remove or post without deadlocking. NotificationObservation ties one token to an object's
 * lifetime and removes it on destruction, on reset or on move-assignment.
 */
#include "platform/NotificationCenter.h"

#include <vector>

namespace zelvora {

NotificationCenter& NotificationCenter::shared()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler)
{
    std::lock_guard lock(m_mutex);
    // Tokens start at 1 and only grow, so 0, the value an empty observation holds, never names an
    // observer.
    const Token token = m_next++;
    m_observers.emplace(token, Entry{name, std::make_shared<Handler>(std::move(handler))});
    return token;
}

void NotificationCenter::removeObserver(Token token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo)
{
    // Handlers are held by shared_ptr, so each copy stays callable even if its observer is removed
    // during delivery.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [token, entry] : m_observers) {
            if (entry.name == name)
                targets.emplace_back(token, entry.handler);
        }
    }
    // Observers added by a handler during this post are not in targets, so they miss this
    // notification.
    const Notification notification{name, userInfo};
    for (const auto& [token, handler] : targets) {
        {
            // An observer removed by an earlier handler of this same post is not called.
            std::lock_guard lock(m_mutex);
            if (m_observers.find(token) == m_observers.end())
                continue;
        }
        (*handler)(notification);
    }
}

NotificationObservation::NotificationObservation(NotificationCenter& center, const QString& name,
                                                 NotificationCenter::Handler handler)
    : m_center(&center)
    , m_token(center.addObserver(name, std::move(handler)))
{
}

NotificationObservation::~NotificationObservation()
{
    reset();
}

NotificationObservation::NotificationObservation(NotificationObservation&& other) noexcept
    : m_center(other.m_center)
    , m_token(other.m_token)
{
    // The moved-from object is emptied so that its destructor removes nothing.
    other.m_center = nullptr;
    other.m_token = 0;
}

NotificationObservation& NotificationObservation::operator=(NotificationObservation&& other) noexcept
{
    if (this != &other) {
        reset();
        m_center = other.m_center;
        m_token = other.m_token;
        other.m_center = nullptr;
        other.m_token = 0;
    }
    return *this;
}

void NotificationObservation::reset()
{
    if (m_center)
        m_center->removeObserver(m_token);
    m_center = nullptr;
    m_token = 0;
}

} // namespace zelvora
