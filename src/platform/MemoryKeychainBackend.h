#pragma once

#include "platform/KeychainBackend.h"

#include <QMap>
#include <QPair>

#include <mutex>
#include <optional>

namespace zelvora {

// A keyring kept in memory, for tests. Every operation can be made to fail with a given result.
class MemoryKeychainBackend final : public KeychainBackend {
public:
    KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) override;
    KeychainResult read(const QString& service, const QString& account, QByteArray& secret) override;
    KeychainResult remove(const QString& service, const QString& account) override;

    // Makes every following operation answer Unavailable (true) or work again (false).
    void setUnavailable(bool unavailable);
    // Makes the next operations of one kind answer the given failure (none restores them).
    void setStoreFailure(std::optional<KeychainResult> failure);
    void setReadFailure(std::optional<KeychainResult> failure);
    void setRemoveFailure(std::optional<KeychainResult> failure);

    // Direct access to the items, bypassing any failure.
    std::optional<QByteArray> item(const QString& service, const QString& account) const;
    int itemCount() const;
    int storeCount() const;
    int removeCount() const;

private:
    using Key = QPair<QString, QString>;
    mutable std::mutex m_mutex;
    QMap<Key, QByteArray> m_items;
    bool m_unavailable = false;
    std::optional<KeychainResult> m_storeFailure;
    std::optional<KeychainResult> m_readFailure;
    std::optional<KeychainResult> m_removeFailure;
    int m_storeCount = 0;
    int m_removeCount = 0;
};

} // namespace zelvora
