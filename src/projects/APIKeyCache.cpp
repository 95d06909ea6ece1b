#include "projects/APIKeyCache.h"

#include "platform/GuiThread.h"
#include "platform/Log.h"
#include "platform/SerialQueue.h"

#include <QCoreApplication>
#include <QPointer>

#include <array>

namespace zelvora {

namespace {

void cacheLog(LogKind kind, const QString& text)
{
    log(kind, QStringLiteral("[APIKeyCache] ") + text, {}, false);
}

} // namespace

APIKeyCache& APIKeyCache::shared(Provider provider)
{
    // Kept for the life of the process: a keyring call still waiting behind a prompt when the
    // application quits is never joined.
    static const std::array<APIKeyCache*, 4> caches = [] {
        auto queue = std::make_shared<SerialQueue>(QStringLiteral("keyring"));
        auto keychain = []() -> KeychainManager& { return KeychainManager::shared(); };
        return std::array<APIKeyCache*, 4>{
            new APIKeyCache(keychain, Provider::assemblyAI, queue),
            new APIKeyCache(keychain, Provider::anthropic, queue),
            new APIKeyCache(keychain, Provider::openAI, queue),
            new APIKeyCache(keychain, Provider::openRouter, queue),
        };
    }();
    return *caches[static_cast<size_t>(provider)];
}

APIKeyCache::APIKeyCache(KeychainManager& keychain, Provider provider, std::shared_ptr<SerialQueue> queue, QObject* parent)
    : QObject(parent)
    , m_keychain([&keychain]() -> KeychainManager& { return keychain; })
    , m_provider(provider)
    , m_queue(queue ? std::move(queue) : std::make_shared<SerialQueue>(QStringLiteral("keyring")))
{
}

APIKeyCache::APIKeyCache(std::function<KeychainManager&()> keychain, Provider provider, std::shared_ptr<SerialQueue> queue)
    : m_keychain(std::move(keychain))
    , m_provider(provider)
    , m_queue(std::move(queue))
{
    // Its announcements go out on the GUI thread, whichever thread first asked for it.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

APIKeyCache::~APIKeyCache()
{
    // Work already posted refers to this cache: it runs to its end first.
    if (!m_queue->isCurrent())
        m_queue->drain();
}

// MARK: - Memory

bool APIKeyCache::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

bool APIKeyCache::lastReadFailed() const
{
    std::lock_guard lock(m_mutex);
    return m_lastReadFailed;
}

std::optional<QString> APIKeyCache::key() const
{
    std::lock_guard lock(m_mutex);
    return m_key;
}

bool APIKeyCache::hasKey() const
{
    std::lock_guard lock(m_mutex);
    return m_key && !m_key->isEmpty();
}

void APIKeyCache::setKnown(std::optional<QString> key)
{
    {
        std::lock_guard lock(m_mutex);
        m_key = std::move(key);
        m_loaded = true;
        m_lastReadFailed = false;
    }
    m_loadedChanged.notify_all();
}

void APIKeyCache::announce()
{
    QPointer<APIKeyCache> self(this);
    runOnGuiThread([self] {
        if (self)
            emit self->keyChanged();
    });
}

void APIKeyCache::noteGuiThreadWait(const char* what) const
{
    if (QCoreApplication::instance() && isGuiThread())
        cacheLog(LogKind::Failure, QStringLiteral("The GUI thread waited for the keyring (%1 of the %2 key)")
                                       .arg(QString::fromLatin1(what), KeychainManager::providerName(m_provider)));
}

// MARK: - Reads

void APIKeyCache::load()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_loaded || m_readsPending > 0)
            return;
        ++m_readsPending;
    }
    m_queue->post([this] { readOnQueue(false); });
}

void APIKeyCache::reload()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_readsPending;
    }
    m_queue->post([this] { readOnQueue(true); });
}

void APIKeyCache::readOnQueue(bool force)
{
    // A save or delete that ran first already made the key known.
    if (force || !isLoaded()) {
        const KeychainManager::KeyRead read = m_keychain().readAPIKey(m_provider);
        const QString name = KeychainManager::providerName(m_provider);
        if (read.known()) {
            setKnown(read.key);
            cacheLog(LogKind::Key, QStringLiteral("%1 API key %2").arg(name, read.key && !read.key->isEmpty()
                                                                                 ? QStringLiteral("loaded")
                                                                                 : QStringLiteral("not stored")));
            announce();
        } else {
            // Not "no key": the key stays as it was (unknown before a first answer) and the next
            // use reads again.
            {
                std::lock_guard lock(m_mutex);
                m_lastReadFailed = true;
            }
            cacheLog(LogKind::Warning,
                     QStringLiteral("%1 API key could not be read from the keyring; it is read again when next needed").arg(name));
        }
    }
    {
        std::lock_guard lock(m_mutex);
        --m_readsPending;
        ++m_readsEnded;
    }
    m_loadedChanged.notify_all();
}

APIKeyLookup APIKeyCache::waitForKey()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_loaded)
            return APIKeyLookup(m_key);
        if (m_queue->isCurrent()) {
            ++m_readsPending;
            lock.unlock();
            readOnQueue(false);
            lock.lock();
            return m_loaded ? APIKeyLookup(m_key) : APIKeyLookup::unreadable();
        }
    }
    noteGuiThreadWait("a read");
    std::unique_lock lock(m_mutex);
    // The outcome of the read under way, or of a new one.
    const unsigned long ended = m_readsEnded;
    if (m_readsPending == 0) {
        ++m_readsPending;
        lock.unlock();
        m_queue->post([this] { readOnQueue(false); });
        lock.lock();
    }
    m_loadedChanged.wait(lock, [this, ended] { return m_loaded || m_readsEnded != ended; });
    return m_loaded ? APIKeyLookup(m_key) : APIKeyLookup::unreadable();
}

// MARK: - Saves and deletes

KeychainManager::StoreResult APIKeyCache::storeOnQueue(const QString& key)
{
    const KeychainManager::StoreResult result = m_keychain().storeKey(m_provider, key);
    // A refused key leaves the one known before; a key kept for this session is the one in use.
    if (result.ok()) {
        setKnown(key);
        announce();
    }
    return result;
}

bool APIKeyCache::removeOnQueue()
{
    const bool deleted = m_keychain().deleteKey(m_provider);
    // When the keyring refused, what it still holds is what the memory holds (unchanged when it
    // cannot be read either).
    if (deleted) {
        setKnown(std::nullopt);
    } else if (const KeychainManager::KeyRead read = m_keychain().readAPIKey(m_provider); read.known()) {
        setKnown(read.key);
    } else {
        return false;
    }
    announce();
    return deleted;
}

void APIKeyCache::store(const QString& key, QObject* context, std::function<void(KeychainManager::StoreResult)> done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    m_queue->post([this, key, guard, hasContext, done = std::move(done)] {
        const KeychainManager::StoreResult result = storeOnQueue(key);
        if (!done)
            return;
        runOnGuiThread([guard, hasContext, done, result] {
            if (!hasContext || guard)
                done(result);
        });
    });
}

void APIKeyCache::remove(QObject* context, std::function<void(bool)> done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    m_queue->post([this, guard, hasContext, done = std::move(done)] {
        const bool deleted = removeOnQueue();
        if (!done)
            return;
        runOnGuiThread([guard, hasContext, done, deleted] {
            if (!hasContext || guard)
                done(deleted);
        });
    });
}

KeychainManager::StoreResult APIKeyCache::storeNow(const QString& key)
{
    noteGuiThreadWait("a save");
    return m_queue->sync([this, &key] { return storeOnQueue(key); });
}

bool APIKeyCache::removeNow()
{
    noteGuiThreadWait("a delete");
    return m_queue->sync([this] { return removeOnQueue(); });
}

} // namespace zelvora
