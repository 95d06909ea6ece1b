/*
 * Implements the shared half of the chat clients (key lookup, model choice, request spacing and
 * the HTTP exchange), while subclasses supply the provider's headers, bodies and answer parsing.
 * The constructor picks a key cache and starts loading it. sendMessage then checks the key, waits
 * out the gap since the previous chat request, builds and sends a POST, and maps the response
 * through AIReplyMapping with the subclass's answerText. The current model and the last request
 * time are guarded by one mutex, and settings writes happen outside it.
 */
#include "assistant/AIChatClient.h"

#include "assistant/AIReplyMapping.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/APIKeyCache.h"

#include <map>

namespace zelvora {

namespace {

// The clients of one provider over one key manager share one cache, so none of them keeps an
// older copy of the key than the others.
std::shared_ptr<APIKeyCache> cacheOver(KeychainManager& keychain, KeychainManager::APIProvider provider)
{
    // The mutex guards the registry, so two clients constructed at once get the same cache.
    static std::mutex mutex;
    // Keyed by key manager address and provider; weak pointers let a cache die with its last
    // client, after which the next call creates a fresh one.
    static std::map<std::pair<KeychainManager*, int>, std::weak_ptr<APIKeyCache>> caches;
    std::lock_guard lock(mutex);
    std::weak_ptr<APIKeyCache>& entry = caches[{&keychain, static_cast<int>(provider)}];
    std::shared_ptr<APIKeyCache> cache = entry.lock();
    if (!cache) {
        cache = std::make_shared<APIKeyCache>(keychain, provider);
        entry = cache;
    }
    return cache;
}

} // namespace

AIChatClient::AIChatClient(AIClientDependencies dependencies, KeychainManager::APIProvider provider, const QString& logTag,
                           const QString& serviceName, const QUrl& baseURL, const QString& initialModel)
    : m_deps(std::move(dependencies))
    , m_logTag(logTag)
    , m_serviceName(serviceName)
    , m_baseURL(baseURL)
    , m_currentModel(initialModel)
{
    // Key source order: an injected cache (not owned), the cache shared over the given key manager
    // (co-owned through m_ownKeys), else the provider's process-wide cache.
    if (m_deps.keys) {
        m_keys = m_deps.keys;
    } else if (m_deps.keychain) {
        m_ownKeys = cacheOver(*m_deps.keychain, provider);
        m_keys = m_ownKeys.get();
    } else {
        m_keys = &APIKeyCache::shared(provider);
    }
    // The keyring is read off this thread; the key is known by the time it is needed.
    m_keys->load();
}

void AIChatClient::debugLog(const QString& text) const
{
    if (enableDebugLogging)
        logLine(QStringLiteral("📝 [") + m_logTag + QStringLiteral("] ") + text);
}

void AIChatClient::restoreModel(const QString& saved)
{
    // An id the catalogue lacks leaves the model unchanged; nothing is written to the settings
    // here.
    for (const AIModelEntry& entry : getAvailableModels()) {
        if (entry.first == saved) {
            std::lock_guard lock(m_mutex);
            m_currentModel = saved;
        }
    }
}

void AIChatClient::useModel(const QString& id)
{
    {
        std::lock_guard lock(m_mutex);
        m_currentModel = id;
    }
    // The settings store is written after the lock is released, so it is never called while the
    // mutex is held.
    m_deps.settingsStore().setValue(selectedModelSettingsKey(), id);
}

bool AIChatClient::switchModelUnlessIn(const QString& family, const QString& replacement)
{
    {
        std::lock_guard lock(m_mutex);
        // Substring test: with family claude-3 and current model claude-3-opus nothing changes and
        // false is returned; the check and the assignment share one lock.
        if (m_currentModel.contains(family))
            return false;
        m_currentModel = replacement;
    }
    m_deps.settingsStore().setValue(selectedModelSettingsKey(), replacement);
    return true;
}

void AIChatClient::waitForRateLimit()
{
    const std::shared_ptr<Clock> clock = m_deps.clockOrSystem();
    double wait = 0.0;
    {
        std::lock_guard lock(m_mutex);
        // No wait before the first chat request.
        if (!m_lastRequestTime)
            return;
        const double elapsed = clock->monotonicSeconds() - *m_lastRequestTime;
        if (elapsed >= minTimeBetweenRequests)
            return;
        // Example: last request at 10.0 s and now 10.4 s give an elapsed 0.4, so the thread sleeps
        // 0.6 s.
        wait = minTimeBetweenRequests - elapsed;
    }
    debugLog(QStringLiteral("⏱️ Rate limiting: Waiting %1s before next request").arg(wait, 0, 'f', 2));
    // Sleeps outside the lock, so getCurrentModel and other callers are not blocked meanwhile.
    clock->sleepFor(wait);
}

HttpRequest AIChatClient::makeRequest(const QString& key, const QJsonObject& body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_baseURL;
    request.timeoutMs = m_deps.requestTimeoutMs;
    // Content-Type comes first, then the subclass's authentication headers are appended.
    request.headers = {{"Content-Type", "application/json"}};
    request.headers += authHeaders(key);
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

AIServiceReply AIChatClient::sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                                         const std::optional<QString>& transcript,
                                         const std::optional<QString>& project)
{
    const APIKeyLookup lookup = m_keys->waitForKey();
    // An unreadable keyring and an absent key give distinct errors, so the caller can tell them
    // apart.
    if (lookup.isUnreadable()) {
        debugLog(QStringLiteral("❌ The ") + m_serviceName + QStringLiteral(" API key could not be read from the keyring"));
        return AIServiceReply::failure(AIServiceError::apiKeyUnreadable());
    }
    const QString key = lookup.key();
    if (key.isEmpty()) {
        debugLog(QStringLiteral("❌ No ") + m_serviceName + QStringLiteral(" API key found"));
        return AIServiceReply::failure(AIServiceError::apiKeyMissing());
    }
    waitForRateLimit();
    beforeChatRequest(transcript);
    // The model is read once under the lock; a switch during the request affects only the next
    // one.
    const QString model = getCurrentModel();
    debugLog(project ? QStringLiteral("🔄 Sending request to ") + m_serviceName
                           + QStringLiteral(" with full transcript for project: ") + *project
                     : QStringLiteral("🔄 Sending request to ") + m_serviceName + QStringLiteral(" with full transcript"));
    const HttpRequest request = makeRequest(key, chatBody(model, message, history, transcript));
    {
        std::lock_guard lock(m_mutex);
        // Stamped after the wait and just before sending, so the gap is measured between request
        // starts; key tests never stamp it.
        m_lastRequestTime = m_deps.clockOrSystem()->monotonicSeconds();
    }
    // The call returns the full response, so this method blocks the calling thread for the whole
    // exchange.
    const HttpResponse response = m_deps.httpClient().send(request);
    const AIServiceReply reply = AIReplyMapping::map(
        response, [this](const QJsonDocument& document) { return answerText(document); },
        [this](const QString& line) { debugLog(line); }, m_serviceName);
    afterChatReply(reply);
    return reply;
}

bool AIChatClient::setAPIKey(const QString& key)
{
    debugLog(QStringLiteral("🔑 Setting new ") + m_serviceName + QStringLiteral(" API key"));
    // Returns whether the cache managed to store the key.
    return m_keys->storeNow(key).ok();
}

bool AIChatClient::hasAPIKey()
{
    m_keys->load();
    return m_keys->hasKey();
}

bool AIChatClient::testAPIKey()
{
    const APIKeyLookup lookup = m_keys->waitForKey();
    // An unreadable keyring is only logged here; the test goes on with whatever key the lookup
    // gives.
    if (lookup.isUnreadable())
        debugLog(QStringLiteral("❌ API key test: the key could not be read from the keyring"));
    const QString key = lookup.key();
    if (key.isEmpty())
        return false;
    // The key test neither waits for the rate limit nor records a request time.
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, keyTestRequestBody(getCurrentModel())));
    if (response.transportError) {
        debugLog(QStringLiteral("❌ API key test failed: ") + response.errorString);
        return false;
    }
    // Any 2xx status counts as a valid key; a 401, for example, returns false.
    return response.statusCode >= 200 && response.statusCode <= 299;
}

void AIChatClient::setModel(const QString& id)
{
    // An unknown id leaves model and settings unchanged and is handed to onUnknownModel.
    for (const AIModelEntry& entry : getAvailableModels()) {
        if (entry.first == id) {
            useModel(id);
            debugLog(QStringLiteral("✅ Set ") + m_serviceName + QStringLiteral(" model to: ") + id);
            return;
        }
    }
    debugLog(QStringLiteral("⚠️ Invalid model ID: ") + id);
    onUnknownModel(id);
}

QString AIChatClient::getCurrentModel() const
{
    // Returns a copy under the lock, since other threads may switch the model.
    std::lock_guard lock(m_mutex);
    return m_currentModel;
}

} // namespace zelvora
