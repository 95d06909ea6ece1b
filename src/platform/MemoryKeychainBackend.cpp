/*
 * Keeps keyring items in a map keyed by service and account, behind one mutex that every method
 * takes, so tests may call it from several threads. Each keyring operation first checks the
 * unavailable switch, then its own injected failure, and only then touches the map. The inspection
 * methods skip both checks.
 */
#include "platform/MemoryKeychainBackend.h"

namespace zelvora {

namespace {
// Shared by all three operations, so an unavailable keyring answers the same way for each.
KeychainResult unavailableResult()
{
    return KeychainResult::failure(KeychainResult::Status::Unavailable, QStringLiteral("The keyring is not available"));
}
} // namespace

KeychainResult MemoryKeychainBackend::store(const QString& service, const QString& account, const QByteArray& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return unavailableResult();
    // An injected failure is returned exactly as given and stays in force until it is cleared.
    // Nothing is stored and the count does not move.
    if (m_storeFailure)
        return *m_storeFailure;
    ++m_storeCount;
    // insert replaces any secret already held for the same pair, so storing twice keeps one item
    // while storeCount reads 2.
    m_items.insert(qMakePair(service, account), secret);
    return KeychainResult::success();
}

KeychainResult MemoryKeychainBackend::read(const QString& service, const QString& account, QByteArray& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return unavailableResult();
    if (m_readFailure)
        return *m_readFailure;
    const auto it = m_items.constFind(qMakePair(service, account));
    if (it == m_items.constEnd())
        return KeychainResult::failure(KeychainResult::Status::NotFound, QStringLiteral("No such item"));
    secret = it.value();
    return KeychainResult::success();
}

KeychainResult MemoryKeychainBackend::remove(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (m_unavailable)
        return unavailableResult();
    if (m_removeFailure)
        return *m_removeFailure;
    // Counted before the lookup, so removing a missing item still adds one to removeCount while it
    // answers NotFound.
    ++m_removeCount;
    if (m_items.remove(qMakePair(service, account)) == 0)
        return KeychainResult::failure(KeychainResult::Status::NotFound, QStringLiteral("No such item"));
    return KeychainResult::success();
}

void MemoryKeychainBackend::setUnavailable(bool unavailable)
{
    std::lock_guard lock(m_mutex);
    m_unavailable = unavailable;
}

void MemoryKeychainBackend::setStoreFailure(std::optional<KeychainResult> failure)
{
    std::lock_guard lock(m_mutex);
    m_storeFailure = std::move(failure);
}

void MemoryKeychainBackend::setReadFailure(std::optional<KeychainResult> failure)
{
    std::lock_guard lock(m_mutex);
    m_readFailure = std::move(failure);
}

void MemoryKeychainBackend::setRemoveFailure(std::optional<KeychainResult> failure)
{
    std::lock_guard lock(m_mutex);
    m_removeFailure = std::move(failure);
}

// Reads the map directly, so a test can check what was stored even while failures are injected.
std::optional<QByteArray> MemoryKeychainBackend::item(const QString& service, const QString& account) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_items.constFind(qMakePair(service, account));
    if (it == m_items.constEnd())
        return std::nullopt;
    return it.value();
}

int MemoryKeychainBackend::itemCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_items.size());
}

int MemoryKeychainBackend::storeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_storeCount;
}

int MemoryKeychainBackend::removeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_removeCount;
}

} // namespace zelvora
