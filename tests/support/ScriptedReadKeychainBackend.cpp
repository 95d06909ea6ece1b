/*
 * Wraps another keyring. Reads fail from a queued list of statuses until the list runs out; every
 * further read, and every store and remove, goes unchanged to the inner backend.
 */
#include "support/ScriptedReadKeychainBackend.h"

namespace zelvora::testing {

ScriptedReadKeychainBackend::ScriptedReadKeychainBackend(std::shared_ptr<KeychainBackend> inner)
    : m_inner(std::move(inner))
{
}

KeychainResult ScriptedReadKeychainBackend::store(const QString& service, const QString& account, const QByteArray& secret)
{
    return m_inner->store(service, account, secret);
}

KeychainResult ScriptedReadKeychainBackend::read(const QString& service, const QString& account, QByteArray& secret)
{
    {
        std::lock_guard lock(m_mutex);
        // The count includes reads that the script answers.
        ++m_reads;
        if (!m_script.isEmpty())
            return KeychainResult::failure(m_script.takeFirst(), QStringLiteral("scripted keyring failure"), 1);
    }
    // This is reached after the lock is released, so a slow inner read does not hold up callers of
    // failNextReads or reads.
    return m_inner->read(service, account, secret);
}

KeychainResult ScriptedReadKeychainBackend::remove(const QString& service, const QString& account)
{
    return m_inner->remove(service, account);
}

void ScriptedReadKeychainBackend::failNextReads(const QList<KeychainResult::Status>& statuses)
{
    std::lock_guard lock(m_mutex);
    m_script += statuses;
}

int ScriptedReadKeychainBackend::reads() const
{
    std::lock_guard lock(m_mutex);
    return m_reads;
}

} // namespace zelvora::testing
