#include "assistant/OpenAIManager.h"

#include "assistant/AIReplyMapping.h"
#include "assistant/OpenRouterService.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QJsonDocument>

namespace zelvora {

QList<AIModelEntry> OpenAIManager::catalogue()
{
    return {
        {QStringLiteral("gpt-4o"), QStringLiteral("GPT-4o")},
        {QStringLiteral("gpt-4o-mini"), QStringLiteral("GPT-4o mini")},
        {QStringLiteral("gpt-4-turbo"), QStringLiteral("GPT-4 Turbo")},
        {QStringLiteral("gpt-3.5-turbo"), QStringLiteral("GPT-3.5 Turbo")},
    };
}

OpenAIManager::OpenAIManager(AIClientDependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_baseURL(m_deps.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()))
    , m_currentModel(catalogue().first().first)
{
    // The key is loaded on first use (hasAPIKey); the saved model is restored when it is known.
    const QString saved = m_deps.settingsStore().stringValue(selectedModelKey());
    for (const AIModelEntry& entry : catalogue()) {
        if (entry.first == saved)
            m_currentModel = saved;
    }
}

void OpenAIManager::debugLog(const QString& text) const
{
    if (enableDebugLogging)
        logLine(QStringLiteral("📝 [OpenAIManager] ") + text);
}

void OpenAIManager::waitForRateLimit()
{
    const std::shared_ptr<Clock> clock = m_deps.clockOrSystem();
    double wait = 0.0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_lastRequestTime)
            return;
        const double elapsed = clock->monotonicSeconds() - *m_lastRequestTime;
        if (elapsed >= minTimeBetweenRequests)
            return;
        wait = minTimeBetweenRequests - elapsed;
    }
    debugLog(QStringLiteral("⏱️ Rate limiting: Waiting %1s before next request").arg(wait, 0, 'f', 2));
    clock->sleepFor(wait);
}

HttpRequest OpenAIManager::makeRequest(const QString& key, const QByteArray& body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_baseURL;
    request.timeoutMs = m_deps.requestTimeoutMs;
    request.headers = {
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer " + key.toUtf8()},
    };
    request.body = body;
    return request;
}

AIServiceReply OpenAIManager::sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                                          const std::optional<QString>& transcript,
                                          const std::optional<QString>& project)
{
    QString key;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
    }
    if (key.isEmpty()) {
        debugLog(QStringLiteral("❌ No OpenAI API key found"));
        return AIServiceReply::failure(AIServiceError::apiKeyMissing());
    }
    waitForRateLimit();
    const QString model = getCurrentModel();
    debugLog(project ? QStringLiteral("🔄 Sending request to OpenAI with full transcript for project: ") + *project
                     : QStringLiteral("🔄 Sending request to OpenAI with full transcript"));
    const QByteArray body = QJsonDocument(OpenRouterService::chatRequestBody(model, message, history, transcript))
                                .toJson(QJsonDocument::Compact);
    {
        std::lock_guard lock(m_mutex);
        m_lastRequestTime = m_deps.clockOrSystem()->monotonicSeconds();
    }
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, body));
    return AIReplyMapping::map(response, &AIReplyMapping::chatCompletionsAnswer,
                               [this](const QString& line) { debugLog(line); }, QStringLiteral("OpenAI"));
}

bool OpenAIManager::setAPIKey(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_apiKey = key;
    }
    debugLog(QStringLiteral("🔑 Setting new OpenAI API key"));
    return m_deps.keychainManager().storeOpenAIKeyWithFallback(key);
}

bool OpenAIManager::hasAPIKey()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_apiKey)
            return !m_apiKey->isEmpty();
    }
    const std::optional<QString> stored = m_deps.keychainManager().getOpenAIKeyWithFallback();
    if (!stored)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_apiKey = stored;
    }
    debugLog(QStringLiteral("🔑 Retrieved OpenAI API key from storage"));
    return !stored->isEmpty();
}

bool OpenAIManager::testAPIKey()
{
    QString key;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
    }
    if (key.isEmpty())
        return false;
    const QByteArray body = QJsonDocument(OpenRouterService::keyTestBody(getCurrentModel())).toJson(QJsonDocument::Compact);
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, body));
    if (response.transportError) {
        debugLog(QStringLiteral("❌ API key test failed: ") + response.errorString);
        return false;
    }
    return response.statusCode >= 200 && response.statusCode <= 299;
}

void OpenAIManager::setModel(const QString& id)
{
    for (const AIModelEntry& entry : catalogue()) {
        if (entry.first == id) {
            {
                std::lock_guard lock(m_mutex);
                m_currentModel = id;
            }
            m_deps.settingsStore().setValue(selectedModelKey(), id);
            debugLog(QStringLiteral("✅ Set OpenAI model to: ") + id);
            return;
        }
    }
    debugLog(QStringLiteral("⚠️ Invalid model ID: ") + id);
}

QString OpenAIManager::getCurrentModel() const
{
    std::lock_guard lock(m_mutex);
    return m_currentModel;
}

} // namespace zelvora
