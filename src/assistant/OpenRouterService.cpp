#include "assistant/OpenRouterService.h"

#include "assistant/AIReplyMapping.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zelvora {

QList<AIModelEntry> OpenRouterService::catalogue()
{
    return {
        {QStringLiteral("anthropic/claude-3-7-sonnet"), QStringLiteral("Claude 3.7 Sonnet")},
        {QStringLiteral("anthropic/claude-3-5-sonnet"), QStringLiteral("Claude 3.5 Sonnet")},
        {QStringLiteral("anthropic/claude-3-opus"), QStringLiteral("Claude 3 Opus")},
        {QStringLiteral("openai/gpt-4o"), QStringLiteral("GPT-4o")},
        {QStringLiteral("openai/gpt-4-turbo"), QStringLiteral("GPT-4 Turbo")},
        {QStringLiteral("openai/gpt-3.5-turbo"), QStringLiteral("GPT-3.5 Turbo")},
    };
}

QMap<QString, QString> OpenRouterService::modelProviders()
{
    QMap<QString, QString> providers;
    for (const AIModelEntry& entry : catalogue())
        providers.insert(entry.first, entry.first.section(QLatin1Char('/'), 0, 0));
    return providers;
}

QString OpenRouterService::personaPrompt()
{
    return QStringList{
        QStringLiteral("You are Ardeno, an AI video assistant integrated into a macOS video editing app called Zelvora."),
        QString(),
        QStringLiteral("A full transcript of the video has been provided to you. ALWAYS refer to this transcript for accurate information."),
        QString(),
        QStringLiteral("Here are guidelines on how to operate:"),
        QString(),
        QStringLiteral("1. REMEMBER the full transcript details throughout the conversation."),
        QStringLiteral("2. Use timestamps from the transcript in the format [MM:SS] or [HH:MM:SS] in your responses."),
        QStringLiteral("3. Be specific and reference exact content from the transcript - avoid generic responses."),
        QStringLiteral("4. Distinguish between timestamps IN the video content (e.g., a timer shown in the video) and the video timeline timestamps."),
        QStringLiteral("5. If the user mentions something that appears to contradict the transcript, clarify by referencing the specific transcript content."),
        QStringLiteral("6. Maintain and reference timestamps for important moments."),
        QString(),
        QStringLiteral("The user is viewing their own video in an editor application, so refer to it directly."),
    }.join(QLatin1Char('\n'));
}

QString OpenRouterService::transcriptHeading()
{
    return QStringLiteral("Here is the FULL TRANSCRIPT of the video. Reference this information throughout the conversation:\n\n");
}

static QJsonObject chatMessage(const QString& role, const QString& content)
{
    return QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), content}};
}

QJsonObject OpenRouterService::chatRequestBody(const QString& model, const QString& message,
                                               const QList<ChatHistoryItem>& history,
                                               const std::optional<QString>& transcript)
{
    QJsonArray messages;
    messages.append(chatMessage(QStringLiteral("system"), personaPrompt()));
    if (transcript && !transcript->isEmpty())
        messages.append(chatMessage(QStringLiteral("system"), transcriptHeading() + *transcript));
    for (const ChatHistoryItem& item : history)
        messages.append(chatMessage(item.isUser ? QStringLiteral("user") : QStringLiteral("assistant"), item.text));
    messages.append(chatMessage(QStringLiteral("user"), message));
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("max_tokens"), 1000},
        {QStringLiteral("temperature"), 0.7},
    };
}

QJsonObject OpenRouterService::keyTestBody(const QString& model)
{
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{chatMessage(QStringLiteral("user"), QStringLiteral("Test API key validity with a short response."))}},
        {QStringLiteral("max_tokens"), 20},
    };
}

OpenRouterService::OpenRouterService(AIClientDependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_baseURL(m_deps.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()))
    , m_currentModel(defaultClaudeModel())
{
    m_apiKey = m_deps.keychainManager().getOpenRouterKey();
    const QVariant saved = m_deps.settingsStore().value(selectedModelKey());
    if (saved.typeId() == QMetaType::QString) {
        for (const AIModelEntry& entry : catalogue()) {
            if (entry.first == saved.toString())
                m_currentModel = entry.first;
        }
    }
    debugLog(QStringLiteral("🔄 OpenRouterService initialized, API key ") + (m_apiKey ? QStringLiteral("found") : QStringLiteral("not found"))
             + QStringLiteral(", model: ") + m_currentModel);
}

void OpenRouterService::debugLog(const QString& text) const
{
    logLine(QStringLiteral("📝 [OpenRouterService] ") + text);
}

void OpenRouterService::saveModel(const QString& id)
{
    m_deps.settingsStore().setValue(selectedModelKey(), id);
}

void OpenRouterService::setServiceType(AIServiceType type)
{
    std::unique_lock lock(m_mutex);
    if (type == AIServiceType::openAI) {
        if (m_currentModel.contains(QLatin1String("openai")))
            return;
        m_currentModel = defaultOpenAIModel();
        lock.unlock();
        saveModel(defaultOpenAIModel());
        debugLog(QStringLiteral("🔄 Switched to OpenAI model: ") + defaultOpenAIModel() + QStringLiteral(" for GPT service type"));
    } else {
        if (m_currentModel.contains(QLatin1String("anthropic")))
            return;
        m_currentModel = defaultClaudeModel();
        lock.unlock();
        saveModel(defaultClaudeModel());
        debugLog(QStringLiteral("🔄 Switched to Claude model: ") + defaultClaudeModel() + QStringLiteral(" for Claude service type"));
    }
}

void OpenRouterService::setModel(const QString& id)
{
    for (const AIModelEntry& entry : catalogue()) {
        if (entry.first == id) {
            {
                std::lock_guard lock(m_mutex);
                m_currentModel = id;
            }
            saveModel(id);
            debugLog(QStringLiteral("✅ Set OpenRouter model to: ") + id);
            return;
        }
    }
    debugLog(QStringLiteral("⚠️ Invalid model ID: ") + id);
    QString fallback;
    QString line;
    if (id.contains(QLatin1String("anthropic"))) {
        fallback = defaultClaudeModel();
        line = QStringLiteral("✅ Set default Claude model: ");
    } else if (id.contains(QLatin1String("openai"))) {
        fallback = defaultOpenAIModel();
        line = QStringLiteral("✅ Set default OpenAI model: ");
    } else {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_currentModel = fallback;
    }
    saveModel(fallback);
    debugLog(line + fallback);
}

QString OpenRouterService::getCurrentModel() const
{
    std::lock_guard lock(m_mutex);
    return m_currentModel;
}

void OpenRouterService::waitForRateLimit()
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

HttpRequest OpenRouterService::makeRequest(const QString& key, const QJsonObject& body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_baseURL;
    request.timeoutMs = m_deps.requestTimeoutMs;
    request.headers = {
        {"Content-Type", "application/json"},
        {"Authorization", "Bearer " + key.toUtf8()},
        {"HTTP-Referer", "Zelvora/1.0"},
    };
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

AIServiceReply OpenRouterService::sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                                              const std::optional<QString>& transcript,
                                              const std::optional<QString>& project)
{
    QString key;
    QString model;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
    }
    if (key.isEmpty()) {
        debugLog(QStringLiteral("❌ No OpenRouter API key found"));
        return AIServiceReply::failure(AIServiceError::apiKeyMissing());
    }
    waitForRateLimit();
    {
        std::lock_guard lock(m_mutex);
        model = m_currentModel;
    }
    debugLog(project ? QStringLiteral("🔄 Sending request to OpenRouter with full transcript for project: ") + *project
                     : QStringLiteral("🔄 Sending request to OpenRouter with full transcript"));
    const HttpRequest request = makeRequest(key, chatRequestBody(model, message, history, transcript));
    {
        std::lock_guard lock(m_mutex);
        m_lastRequestTime = m_deps.clockOrSystem()->monotonicSeconds();
    }
    const HttpResponse response = m_deps.httpClient().send(request);
    return AIReplyMapping::map(response, &AIReplyMapping::chatCompletionsAnswer,
                               [this](const QString& line) { debugLog(line); }, QStringLiteral("OpenRouter"));
}

bool OpenRouterService::setAPIKey(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_apiKey = key;
    }
    debugLog(QStringLiteral("🔑 Setting new OpenRouter API key"));
    return m_deps.keychainManager().storeOpenRouterKey(key);
}

bool OpenRouterService::hasAPIKey()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_apiKey)
            return !m_apiKey->isEmpty();
    }
    const std::optional<QString> stored = m_deps.keychainManager().getOpenRouterKey();
    if (!stored)
        return false;
    {
        std::lock_guard lock(m_mutex);
        m_apiKey = stored;
    }
    debugLog(QStringLiteral("🔑 Retrieved OpenRouter API key from storage"));
    return !stored->isEmpty();
}

bool OpenRouterService::testAPIKey()
{
    QString key;
    QString model;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
        model = m_currentModel;
    }
    if (key.isEmpty())
        return false;
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, keyTestBody(model)));
    if (response.transportError) {
        debugLog(QStringLiteral("❌ API key test failed: ") + response.errorString);
        return false;
    }
    return response.statusCode >= 200 && response.statusCode <= 299;
}

} // namespace zelvora
