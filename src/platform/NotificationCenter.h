#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zelvora {

struct Notification {
    QString name;
    QVariantMap userInfo;
};

// Process-wide notifications by name. Delivery is synchronous on the poster's thread and
// re-entrant: a handler may post or add and remove observers.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = quint64;

    static NotificationCenter& shared();

    Token addObserver(const QString& name, Handler handler);
    void removeObserver(Token token);
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Entry {
        QString name;
        std::shared_ptr<Handler> handler;
    };
    std::mutex m_mutex;
    std::map<Token, Entry> m_observers;
    Token m_next = 1;
};

// Removes its observer when destroyed, so an owner's handler never outlives it.
class NotificationObservation {
public:
    NotificationObservation() = default;
    NotificationObservation(NotificationCenter& center, const QString& name, NotificationCenter::Handler handler);
    ~NotificationObservation();
    NotificationObservation(NotificationObservation&& other) noexcept;
    NotificationObservation& operator=(NotificationObservation&& other) noexcept;
    NotificationObservation(const NotificationObservation&) = delete;
    NotificationObservation& operator=(const NotificationObservation&) = delete;

    void reset();

private:
    NotificationCenter* m_center = nullptr;
    NotificationCenter::Token m_token = 0;
};

} // namespace zelvora
