#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvora {

// The error a stream may end with.
struct StreamError {
    QString domain;
    int code = 0;
    QString description;

    friend bool operator==(const StreamError&, const StreamError&) = default;
};

// A stream of values that remembers its current value. Subscribers are called on the sender's
// thread, outside the subject's lock, so a handler may send, cancel or subscribe again.
//
// By default a new subscriber first receives the current value and, when the stream has already
// ended, its completion: a caller never misses how a quick run ended. With `Replay::none` the
// subject is a plain pass-through of what is sent while subscribed (late subscribers still get
// the completion). After `finish` no further value is delivered.
template <typename T>
class CurrentValueSubject {
public:
    enum class Replay { latest, none };

    using Token = unsigned long long;
    using ValueHandler = std::function<void(const T&)>;
    // Called once when the stream ends; the error is set when it ended with a failure.
    using CompletionHandler = std::function<void(const std::optional<StreamError>&)>;

    explicit CurrentValueSubject(std::optional<T> initial = std::nullopt)
        : CurrentValueSubject(Replay::latest, std::move(initial))
    {
    }

    explicit CurrentValueSubject(Replay replay, std::optional<T> initial = std::nullopt)
        : m_replay(replay)
        , m_value(std::move(initial))
    {
    }

    std::optional<T> value() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    bool isFinished() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }

    std::optional<StreamError> error() const
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    Token subscribe(ValueHandler onValue, CompletionHandler onFinish = {})
    {
        std::optional<T> replay;
        bool finished = false;
        std::optional<StreamError> error;
        Token token = 0;
        {
            std::lock_guard lock(m_mutex);
            finished = m_finished;
            error = m_error;
            if (m_replay == Replay::latest)
                replay = m_value;
            if (!finished) {
                token = m_next++;
                m_subscribers.emplace(token, std::make_shared<Subscriber>(Subscriber{onValue, onFinish}));
            }
        }
        if (replay && onValue)
            onValue(*replay);
        if (finished && onFinish)
            onFinish(error);
        return token;
    }

    // For a subscriber that only needs to know that the stream ended.
    Token subscribe(ValueHandler onValue, std::function<void()> onFinish)
    {
        return subscribe(std::move(onValue), [onFinish = std::move(onFinish)](const std::optional<StreamError>&) {
            if (onFinish)
                onFinish();
        });
    }

    // Ends one subscription. When a cancel hook is set, it runs too (the work behind the stream
    // stops when its subscriber goes away).
    void cancel(Token token)
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_mutex);
            if (m_subscribers.erase(token) == 0)
                return;
            hook = m_cancelHook;
        }
        if (hook)
            hook();
    }

    void setCancelHook(std::function<void()> hook)
    {
        std::lock_guard lock(m_mutex);
        m_cancelHook = std::move(hook);
    }

    void send(const T& value)
    {
        std::vector<std::pair<Token, std::shared_ptr<Subscriber>>> targets;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_value = value;
            targets.assign(m_subscribers.begin(), m_subscribers.end());
        }
        for (auto& [token, subscriber] : targets) {
            if (isSubscribed(token) && subscriber->onValue)
                subscriber->onValue(value);
        }
    }

    void finish(std::optional<StreamError> error = std::nullopt)
    {
        std::map<Token, std::shared_ptr<Subscriber>> targets;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_finished = true;
            m_error = error;
            targets.swap(m_subscribers);
        }
        for (auto& [token, subscriber] : targets) {
            if (subscriber->onFinish)
                subscriber->onFinish(error);
        }
    }

    std::size_t subscriberCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers.size();
    }

private:
    struct Subscriber {
        ValueHandler onValue;
        CompletionHandler onFinish;
    };

    bool isSubscribed(Token token) const
    {
        std::lock_guard lock(m_mutex);
        return m_subscribers.count(token) != 0;
    }

    mutable std::mutex m_mutex;
    const Replay m_replay;
    std::optional<T> m_value;
    std::optional<StreamError> m_error;
    std::map<Token, std::shared_ptr<Subscriber>> m_subscribers;
    std::function<void()> m_cancelHook;
    Token m_next = 1;
    bool m_finished = false;
};

} // namespace zelvora
