/*
 * Delays every keyring call by a time that can be changed, then hands it to an inner backend, and
 * notes which calls arrived on the GUI thread.
 */
#include "support/SlowKeychainBackend.h"

#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace zelvora::testing {

SlowKeychainBackend::SlowKeychainBackend(std::shared_ptr<KeychainBackend> inner, int delayMs)
    : m_inner(std::move(inner))
    , m_delayMs(delayMs)
{
}

void SlowKeychainBackend::enter(const char* what, const QString& service)
{
    ++m_calls;
    // The GUI-thread check is made only while an application object exists; without one, the call
    // is counted but not recorded.
    if (QCoreApplication::instance() && isGuiThread()) {
        std::lock_guard lock(m_mutex);
        m_guiThreadCalls << QString::fromLatin1(what) + QLatin1Char(' ') + service;
    }
    // The delay is read on each call, so setDelay takes effect from the next call, and the sleep
    // runs outside the mutex.
    QThread::msleep(static_cast<unsigned long>(m_delayMs.load()));
}

KeychainResult SlowKeychainBackend::store(const QString& service, const QString& account, const QByteArray& secret)
{
    enter("store", service);
    return m_inner->store(service, account, secret);
}

KeychainResult SlowKeychainBackend::read(const QString& service, const QString& account, QByteArray& secret)
{
    enter("read", service);
    return m_inner->read(service, account, secret);
}

KeychainResult SlowKeychainBackend::remove(const QString& service, const QString& account)
{
    enter("remove", service);
    return m_inner->remove(service, account);
}

QStringList SlowKeychainBackend::guiThreadCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_guiThreadCalls;
}

} // namespace zelvora::testing
