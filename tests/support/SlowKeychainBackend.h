#pragma once

#include "platform/KeychainBackend.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

namespace zelvora::testing {

// A keyring that takes `delayMs` to answer every call, as one waiting behind an unlock prompt
// does, and records each call made on the GUI thread: such a call is a fault whatever the timing,
// so a test can fail on it deterministically even on a loaded machine.
class SlowKeychainBackend final : public KeychainBackend {
public:
    explicit SlowKeychainBackend(std::shared_ptr<KeychainBackend> inner, int delayMs = 1000);

    KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) override;
    KeychainResult read(const QString& service, const QString& account, QByteArray& secret) override;
    KeychainResult remove(const QString& service, const QString& account) override;

    void setDelay(int delayMs) { m_delayMs = delayMs; }
    // "read <service>", "store <service>", "remove <service>" for every call made on the GUI thread.
    QStringList guiThreadCalls() const;
    int callCount() const { return m_calls; }

private:
    void enter(const char* what, const QString& service);

    std::shared_ptr<KeychainBackend> m_inner;
    std::atomic<int> m_delayMs;
    std::atomic<int> m_calls{0};
    mutable std::mutex m_mutex;
    QStringList m_guiThreadCalls;
};

} // namespace zelvora::testing
