#pragma once

#include "projects/APIKeyLookup.h"
#include "projects/KeychainManager.h"

#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace zelvora {

class SerialQueue;

// The process's memory of one provider's API key. The keyring may wait behind an unlock prompt
// for as long as the user takes, so GUI code only ever reads the key from here: the keyring is
// read on the keyring queue, and every save and delete goes through that queue and updates the
// memory when the keyring has answered. Every user of a provider's key shares one cache, so a
// replaced key is never sent by a holder of an older copy. `keyChanged` tells the views.
//
// Only a keyring that answers "no such item" makes the key known to be absent. A read that fails
// (keyring locked or not running, unlock prompt dismissed, D-Bus error) leaves the key unknown:
// the next use (`load`, `waitForKey`) reads again, and a key found then is announced like any other.
class APIKeyCache : public QObject {
    Q_OBJECT
public:
    using Provider = KeychainManager::APIProvider;

    // The process-wide cache of a provider's key, over the shared key manager. All of them do
    // their keyring work on one queue, so the keyring sees one call at a time.
    static APIKeyCache& shared(Provider provider);

    // A cache over `keychain`, doing its keyring work on `queue` (a queue of its own when null).
    APIKeyCache(KeychainManager& keychain, Provider provider, std::shared_ptr<SerialQueue> queue = {},
                QObject* parent = nullptr);
    ~APIKeyCache() override;

    Provider provider() const { return m_provider; }

    // --- Memory only: these never touch the keyring and may be called on any thread.
    // Whether the keyring has answered a read (or a save or delete made the key known).
    bool isLoaded() const;
    // Whether the last read failed; while the key is not loaded, the next use reads again.
    bool lastReadFailed() const;
    // The key; none while it is not known yet and when none is stored.
    std::optional<QString> key() const;
    // Whether a key that is not empty is known.
    bool hasKey() const;

    // Starts a read on the keyring queue unless the key is known or a read is under way (so after
    // a failed read, it reads again); never waits.
    void load();
    // Reads the keyring again on the queue (the key may have been changed outside); never waits.
    void reload();

    // A save or a delete on the keyring queue; `done` runs on the GUI thread with the outcome
    // (not at all once `context` is gone). The memory changes only when the keyring took the
    // change; a key the keyring could not take is held for this session only, as the key manager
    // does.
    void store(const QString& key, QObject* context = nullptr,
               std::function<void(KeychainManager::StoreResult)> done = {});
    void remove(QObject* context = nullptr, std::function<void(bool deleted)> done = {});

    // --- Blocking forms, for worker threads: a client about to send, a job, a sheet's worker.
    // Called on the GUI thread they would freeze the window for as long as the keyring takes;
    // such a wait is logged as a fault.
    // The known key; else the outcome of a read (one under way, or a new one). A read that failed
    // answers "unreadable", never "absent", and the next call reads again.
    APIKeyLookup waitForKey();
    KeychainManager::StoreResult storeNow(const QString& key);
    bool removeNow();

signals:
    // On the GUI thread: after a read answered, and after every save or delete. A failed read
    // changes nothing a view shows (the key stays unknown) and is not announced.
    void keyChanged();

private:
    // The shared caches reach the shared key manager only on the keyring queue: making it may
    // already read the keyring (an old plain-text key is moved into it).
    APIKeyCache(std::function<KeychainManager&()> keychain, Provider provider, std::shared_ptr<SerialQueue> queue);

    // Runs one read counted in m_readsPending.
    void readOnQueue(bool force);
    KeychainManager::StoreResult storeOnQueue(const QString& key);
    bool removeOnQueue();
    void setKnown(std::optional<QString> key);
    void announce();
    void noteGuiThreadWait(const char* what) const;

    std::function<KeychainManager&()> m_keychain;
    Provider m_provider;
    std::shared_ptr<SerialQueue> m_queue;
    mutable std::mutex m_mutex;
    std::condition_variable m_loadedChanged;
    int m_readsPending = 0;          // reads posted and not yet ended
    unsigned long m_readsEnded = 0;  // reads ended, answered or failed: wakes the waiters
    bool m_loaded = false;
    bool m_lastReadFailed = false;
    std::optional<QString> m_key;    // none while not loaded
};

} // namespace zelvora
