/*
 * Forwards keyring calls to an inner backend, but each call first parks in waitWhileHeld while the
 * test holds it. One mutex and one condition variable serve both the parked calls and the test
 * thread watching them. hold, release and waitForWaitingCall coordinate only through the held flag
 * and the waiting count.
 */
#include "support/BlockingKeychainBackend.h"

#include <chrono>

namespace zelvora::testing {

BlockingKeychainBackend::BlockingKeychainBackend(std::shared_ptr<KeychainBackend> inner, int longestWaitMs)
    : m_inner(std::move(inner))
    , m_longestWaitMs(longestWaitMs)
{
}

void BlockingKeychainBackend::waitWhileHeld()
{
    // Counts itself as waiting and wakes waitForWaitingCall before it blocks. The wait ends on
    // release or after m_longestWaitMs, whichever comes first, and the count drops either way.
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::milliseconds(m_longestWaitMs), [this] { return !m_held; });
    --m_waiting;
    m_changed.notify_all();
}

KeychainResult BlockingKeychainBackend::store(const QString& service, const QString& account, const QByteArray& secret)
{
    waitWhileHeld();
    return m_inner->store(service, account, secret);
}

KeychainResult BlockingKeychainBackend::read(const QString& service, const QString& account, QByteArray& secret)
{
    waitWhileHeld();
    return m_inner->read(service, account, secret);
}

KeychainResult BlockingKeychainBackend::remove(const QString& service, const QString& account)
{
    waitWhileHeld();
    return m_inner->remove(service, account);
}

void BlockingKeychainBackend::hold()
{
    std::lock_guard lock(m_mutex);
    m_held = true;
}

void BlockingKeychainBackend::release()
{
    std::lock_guard lock(m_mutex);
    m_held = false;
    // notify_all wakes every parked call, since each one checks m_held again.
    m_changed.notify_all();
}

int BlockingKeychainBackend::waitingCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

bool BlockingKeychainBackend::waitForWaitingCall(int timeoutMs) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_waiting > 0; });
}

} // namespace zelvora::testing
