#pragma once

#include "platform/KeychainBackend.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelvora::testing {

// A keyring that, while held, keeps every call waiting, as a keyring does while it shows an
// unlock or new-keyring prompt. Calls pass through to an inner backend once released. A call
// never waits longer than `longestWaitMs`, so a test that blocks the wrong thread fails instead
// of hanging.
class BlockingKeychainBackend final : public KeychainBackend {
public:
    explicit BlockingKeychainBackend(std::shared_ptr<KeychainBackend> inner, int longestWaitMs = 5000);

    KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) override;
    KeychainResult read(const QString& service, const QString& account, QByteArray& secret) override;
    KeychainResult remove(const QString& service, const QString& account) override;

    // Makes the following calls wait until `release`.
    void hold();
    // Lets waiting and following calls through.
    void release();
    // Calls waiting right now.
    int waitingCalls() const;
    // Waits (without an event loop) until a call is waiting; false after `timeoutMs`.
    bool waitForWaitingCall(int timeoutMs = 5000) const;

private:
    void waitWhileHeld();

    std::shared_ptr<KeychainBackend> m_inner;
    int m_longestWaitMs;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_held = false;
    int m_waiting = 0;
};

} // namespace zelvora::testing
