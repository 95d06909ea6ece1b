/*
 * Fakes a chat backend for tests. It records each message with its history, transcript and
 * project, and answers with a settable reply. A mutex guards the recorded calls, keys and reply. A
 * condition variable links the sending thread with the test: sendMessage signals after recording
 * so waitForCalls can wake, and while replies are held it blocks until release grants it a turn.
 * Every key offered or tested is recorded, and whether keys are accepted and what a key test
 * returns can be set.
 */
#pragma once

#include "assistant/AIServiceProtocol.h"

#include <condition_variable>
#include <mutex>

namespace zelvora::testing {

// A chat backend that records each question and answers with a set reply. With `holdReplies`
// on, a send blocks until `release()` so a test can act while the question is in flight.
class FakeAIService final : public AIServiceProtocol {
public:
    struct Call {
        QString message;
        QList<ChatHistoryItem> history;
        std::optional<QString> transcript;
        std::optional<QString> project;
    };

    AIServiceReply sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                               const std::optional<QString>& transcript, const std::optional<QString>& project) override
    {
        std::unique_lock lock(m_mutex);
        m_calls.append(Call{message, history, transcript, project});
        m_cv.notify_all();
        // Each release lets one held send through. Because it is a counter, a release given before
        // the send arrives still lets that send pass. With holding off, the wait ends at once and
        // no release is used up.
        m_cv.wait(lock, [this] { return !m_hold || m_released > 0; });
        if (m_hold)
            --m_released;
        return m_reply;
    }
    bool setAPIKey(const QString& key) override
    {
        std::lock_guard lock(m_mutex);
        m_storedKeys.append(key);
        // A rejected key is still recorded in storedKeys but leaves the current key unchanged.
        if (!m_acceptKeys)
            return false;
        m_key = key;
        return true;
    }
    bool hasAPIKey() override
    {
        std::lock_guard lock(m_mutex);
        return !m_key.isEmpty();
    }
    bool testAPIKey() override
    {
        std::lock_guard lock(m_mutex);
        // Records the key that is current at test time, which may be empty.
        m_testedKeys.append(m_key);
        return m_testResult;
    }
    QList<AIModelEntry> getAvailableModels() const override { return m_models; }
    void setModel(const QString& id) override
    {
        std::lock_guard lock(m_mutex);
        m_model = id;
    }
    QString getCurrentModel() const override
    {
        std::lock_guard lock(m_mutex);
        return m_model;
    }

    // --- Test controls
    void setReply(AIServiceReply reply)
    {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
    }
    void holdReplies(bool hold)
    {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_released;
        m_cv.notify_all();
    }
    // True once at least count messages are recorded, false after the timeout. Sends still held
    // count as recorded.
    bool waitForCalls(int count, int timeoutMs = 5000)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_calls.size() >= count; });
    }
    QList<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void setKey(const QString& key)
    {
        std::lock_guard lock(m_mutex);
        m_key = key;
    }
    QString key() const
    {
        std::lock_guard lock(m_mutex);
        return m_key;
    }
    QStringList storedKeys() const
    {
        std::lock_guard lock(m_mutex);
        return m_storedKeys;
    }
    QStringList testedKeys() const
    {
        std::lock_guard lock(m_mutex);
        return m_testedKeys;
    }
    void setAcceptKeys(bool accept) { m_acceptKeys = accept; }
    void setTestResult(bool ok) { m_testResult = ok; }

    // Public, so a test can change the model list the fake reports.
    QList<AIModelEntry> m_models{{QStringLiteral("anthropic/claude-3-7-sonnet"), QStringLiteral("Claude 3.7 Sonnet")},
                                 {QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o")}};

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    QList<Call> m_calls;
    AIServiceReply m_reply = AIServiceReply::success(QStringLiteral("See [1:23]."));
    bool m_hold = false;
    // Releases granted and not yet used by a held send.
    int m_released = 0;
    QString m_key;
    QString m_model = QStringLiteral("anthropic/claude-3-7-sonnet");
    QStringList m_storedKeys;
    QStringList m_testedKeys;
    bool m_acceptKeys = true;
    bool m_testResult = true;
};

} // namespace zelvora::testing
