#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zelvora {

// A stream of values that replays its current value to every new subscriber. Subscribers are
// called on the sender's thread, outside the subject's lock, so a handler may send or cancel.
// After `finish` no further value is delivered and late subscribers receive only the completion.
template <typename T>
class CurrentValueSubject {
public:
    using Token = unsigned long long;
    using ValueHandler = std::function<void(const T&)>;
    using CompletionHandler = std::function<void()>;

    explicit CurrentValueSubject(std::optional<T> initial = std::nullopt)
        : m_value(std::move(initial))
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

    Token subscribe(ValueHandler onValue, CompletionHandler onFinish = {})
    {
        std::optional<T> replay;
        bool finished = false;
        Token token = 0;
        {
            std::lock_guard lock(m_mutex);
            finished = m_finished;
            if (!finished) {
                token = m_next++;
                m_subscribers.emplace(token, std::make_shared<Subscriber>(Subscriber{onValue, onFinish}));
            }
            replay = m_value;
        }
        if (finished) {
            if (onFinish)
                onFinish();
            return 0;
        }
        if (replay && onValue)
            onValue(*replay);
        return token;
    }

    void cancel(Token token)
    {
        std::lock_guard lock(m_mutex);
        m_subscribers.erase(token);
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

    void finish()
    {
        std::map<Token, std::shared_ptr<Subscriber>> targets;
        {
            std::lock_guard lock(m_mutex);
            if (m_finished)
                return;
            m_finished = true;
            targets.swap(m_subscribers);
        }
        for (auto& [token, subscriber] : targets) {
            if (subscriber->onFinish)
                subscriber->onFinish();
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
    std::optional<T> m_value;
    std::map<Token, std::shared_ptr<Subscriber>> m_subscribers;
    Token m_next = 1;
    bool m_finished = false;
};

} // namespace zelvora
