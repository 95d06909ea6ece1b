#pragma once

#include "platform/KeychainBackend.h"

#include <QList>

#include <memory>
#include <mutex>

namespace zelvora::testing {

// A keyring whose next reads fail as scripted (one scripted status per read, in order), as a
// keyring does while it is locked, not yet running, or its unlock prompt is dismissed; every
// other call, and every read after the script, goes to an inner backend. Counts the reads.
class ScriptedReadKeychainBackend final : public KeychainBackend {
public:
    explicit ScriptedReadKeychainBackend(std::shared_ptr<KeychainBackend> inner);

    KeychainResult store(const QString& service, const QString& account, const QByteArray& secret) override;
    KeychainResult read(const QString& service, const QString& account, QByteArray& secret) override;
    KeychainResult remove(const QString& service, const QString& account) override;

    // The next reads answer these statuses (never Success), one each.
    void failNextReads(const QList<KeychainResult::Status>& statuses);
    int reads() const;

private:
    std::shared_ptr<KeychainBackend> m_inner;
    mutable std::mutex m_mutex;
    QList<KeychainResult::Status> m_script;
    int m_reads = 0;
};

} // namespace zelvora::testing
