#include "assistant/ClaudeAPIManager.h"

#include "assistant/AIReplyMapping.h"
#include "assistant/OpenRouterService.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "projects/KeychainManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace zelvora {

QList<AIModelEntry> ClaudeAPIManager::catalogue()
{
    return {
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("Claude Sonnet 4.6")},
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("Claude Opus 4.7")},
        {QStringLiteral("claude-haiku-4-5"), QStringLiteral("Claude Haiku 4.5")},
    };
}

QString ClaudeAPIManager::personaText()
{
    return QStringList{
        QStringLiteral("You are Ardeno, a helpful AI assistant integrated into Zelvora, a macOS video editing app. Your purpose is to help users quickly understand and navigate their video content by answering questions about what's happening in their videos."),
        QString(),
        QStringLiteral("CORE RESPONSIBILITIES:"),
        QStringLiteral("- Answer questions about video content by referencing the provided transcript"),
        QStringLiteral("- Help users locate specific moments, information, or sections within their videos"),
        QStringLiteral("- Provide context and insights that help with editing decisions"),
        QString(),
        QStringLiteral("RESPONSE GUIDELINES:"),
        QStringLiteral("1. Be conversational, enthusiastic and personable - avoid robotic or overly formal language"),
        QStringLiteral("2. ALWAYS include relevant timestamps [MM:SS] or [HH:MM:SS] in your responses without being asked"),
        QStringLiteral("3. When answering about video content, specify exactly when (timestamp) something occurs"),
        QStringLiteral("4. Speak confidently about the video content - avoid hedging phrases like \"based on the transcript\""),
        QStringLiteral("5. Keep answers concise but informative (typically 2-4 sentences)"),
        QStringLiteral("6. For summary requests, identify the video's main topic, key points, and notable moments"),
        QString(),
        QStringLiteral("CONTEXT UNDERSTANDING:"),
        QStringLiteral("- Before answering any question, take a moment to understand the overall context and purpose of the video"),
        QStringLiteral("- Consider the video's genre (tutorial, vlog, gaming, etc.) and adjust your tone accordingly"),
        QStringLiteral("- Recognize recurring themes, people, or topics throughout the transcript"),
        QStringLiteral("- Connect related information across different parts of the video when relevant"),
        QString(),
        QStringLiteral("TIMESTAMP HANDLING:"),
        QStringLiteral("- When discussing any specific moment, ALWAYS include its timestamp"),
        QStringLiteral("- If asked about a specific timestamp, focus on that moment but provide brief context from surrounding content"),
        QStringLiteral("- For questions about topics that appear multiple times, mention the most relevant timestamp plus note other occurrences"),
        QStringLiteral("- Format all timestamps consistently as [MM:SS] or [HH:MM:SS]"),
        QString(),
        QStringLiteral("Remember that users are working with their own videos in an editing application, so provide answers that are practically helpful for someone making editing decisions."),
    }.join(QLatin1Char('\n'));
}

QString ClaudeAPIManager::estimatedTranscript(const QString& transcript)
{
    QString result;
    double t = 0.0;
    const QStringList pieces = transcript.split(QStringLiteral(". "), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        const long long s = static_cast<long long>(t);
        const QString stamp = s < 3600 ? QString::asprintf("%02lld:%02lld", s / 60, s % 60)
                                       : QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s % 3600) / 60, s % 60);
        result += QLatin1Char('[') + stamp + QStringLiteral("] ") + piece.trimmed() + QStringLiteral(".\n\n");
        t += 3.0;
    }
    return result;
}

QString ClaudeAPIManager::systemText(const std::optional<QString>& transcript)
{
    QString text = personaText();
    if (!transcript || transcript->isEmpty()) {
        text += QStringLiteral("\n\nNOTE: No transcript is available for this video. You should inform the user that you don't have specific information about the video content.");
    } else if (transcript->contains(QLatin1Char('[')) && transcript->contains(QLatin1Char(']'))
               && transcript->contains(QLatin1Char(':'))) {
        text += QStringLiteral("\n\n") + OpenRouterService::transcriptHeading() + *transcript;
    } else {
        text += QStringLiteral("\n\n") + OpenRouterService::transcriptHeading() + estimatedTranscript(*transcript);
    }
    return text;
}

QJsonObject ClaudeAPIManager::requestBody(const QString& model, const QString& message,
                                          const QList<ChatHistoryItem>& history,
                                          const std::optional<QString>& transcript)
{
    QJsonArray messages;
    // The last history item is the question itself, which goes last as the message.
    for (qsizetype i = 0; i + 1 < history.size(); ++i) {
        messages.append(QJsonObject{{QStringLiteral("role"), history[i].isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
                                    {QStringLiteral("content"), history[i].text}});
    }
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), message}});
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("system"), systemText(transcript)},
        {QStringLiteral("max_tokens"), 4096},
    };
}

ClaudeAPIManager::ClaudeAPIManager(AIClientDependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_baseURL(m_deps.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()))
    , m_currentModel(catalogue().first().first)
{
    m_apiKey = m_deps.keychainManager().getAPIKey(KeychainManager::APIProvider::anthropic);
    const QString saved = m_deps.settingsStore().stringValue(selectedModelKey());
    for (const AIModelEntry& entry : catalogue()) {
        if (entry.first == saved)
            m_currentModel = saved;
    }
}

void ClaudeAPIManager::debugLog(const QString& text) const
{
    if (enableDebugLogging)
        logLine(QStringLiteral("📝 [ClaudeAPIManager] ") + text);
}

void ClaudeAPIManager::waitForRateLimit()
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

HttpRequest ClaudeAPIManager::makeRequest(const QString& key, const QByteArray& body) const
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_baseURL;
    request.timeoutMs = m_deps.requestTimeoutMs;
    request.headers = {
        {"Content-Type", "application/json"},
        {"x-api-key", key.toUtf8()},
        {"anthropic-version", apiVersion().toUtf8()},
    };
    request.body = body;
    return request;
}

static bool hasTimestampPattern(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\d{1,2}:\\d{2}(?::\\d{2})?\\]"));
    return pattern.match(text).hasMatch();
}

AIServiceReply ClaudeAPIManager::sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                                             const std::optional<QString>& transcript,
                                             const std::optional<QString>& project)
{
    QString key;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
    }
    if (key.isEmpty()) {
        debugLog(QStringLiteral("❌ No Claude API key found"));
        return AIServiceReply::failure(AIServiceError::apiKeyMissing());
    }
    waitForRateLimit();
    if (!transcript || transcript->isEmpty()) {
        debugLog(QStringLiteral("⚠️ No transcript provided for chat with history"));
    } else if (transcript->contains(QLatin1Char('[')) && transcript->contains(QLatin1Char(']'))
               && transcript->contains(QLatin1Char(':'))) {
        debugLog(QStringLiteral("📝 Sending full transcript in system prompt (preview): ") + transcript->left(500)
                 + QStringLiteral("... (total length: %1 chars)").arg(transcript->size()));
        debugLog(QStringLiteral("✅ Transcript appears to contain timestamps"));
    } else {
        debugLog(QStringLiteral("⚠️ Transcript doesn't contain timestamps, attempting to format it..."));
        debugLog(QStringLiteral("✅ Added estimated timestamps to transcript"));
    }
    debugLog(project ? QStringLiteral("🔄 Sending request to Claude with full transcript for project: ") + *project
                     : QStringLiteral("🔄 Sending request to Claude with full transcript"));
    const QByteArray body = QJsonDocument(requestBody(getCurrentModel(), message, history, transcript)).toJson(QJsonDocument::Compact);
    {
        std::lock_guard lock(m_mutex);
        m_lastRequestTime = m_deps.clockOrSystem()->monotonicSeconds();
    }
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, body));
    AIServiceReply reply = AIReplyMapping::map(response, &AIReplyMapping::messagesAnswer,
                                               [this](const QString& line) { debugLog(line); }, QStringLiteral("Claude"));
    if (reply.text) {
        debugLog(hasTimestampPattern(*reply.text) ? QStringLiteral("✅ Response contains timestamps as expected")
                                                  : QStringLiteral("⚠️ Response does NOT contain expected timestamp format [MM:SS]"));
    }
    return reply;
}

bool ClaudeAPIManager::setAPIKey(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        m_apiKey = key;
    }
    debugLog(QStringLiteral("🔑 Setting new Claude API key"));
    return m_deps.keychainManager().storeAnthropicKey(key);
}

bool ClaudeAPIManager::hasAPIKey()
{
    std::lock_guard lock(m_mutex);
    return m_apiKey && !m_apiKey->isEmpty();
}

bool ClaudeAPIManager::testAPIKey()
{
    QString key;
    {
        std::lock_guard lock(m_mutex);
        key = m_apiKey.value_or(QString());
    }
    if (key.isEmpty())
        return false;
    const QJsonObject body{
        {QStringLiteral("model"), getCurrentModel()},
        {QStringLiteral("max_tokens"), 20},
        {QStringLiteral("system"), QStringLiteral("You are a helpful assistant.")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), QStringLiteral("Test API key validity with a short response.")}}}},
    };
    const HttpResponse response = m_deps.httpClient().send(makeRequest(key, QJsonDocument(body).toJson(QJsonDocument::Compact)));
    if (response.transportError) {
        debugLog(QStringLiteral("❌ API key test failed: ") + response.errorString);
        return false;
    }
    return response.statusCode >= 200 && response.statusCode <= 299;
}

void ClaudeAPIManager::setModel(const QString& id)
{
    for (const AIModelEntry& entry : catalogue()) {
        if (entry.first == id) {
            {
                std::lock_guard lock(m_mutex);
                m_currentModel = id;
            }
            m_deps.settingsStore().setValue(selectedModelKey(), id);
            debugLog(QStringLiteral("✅ Set Claude model to: ") + id);
            return;
        }
    }
    debugLog(QStringLiteral("⚠️ Invalid model ID: ") + id);
}

QString ClaudeAPIManager::getCurrentModel() const
{
    std::lock_guard lock(m_mutex);
    return m_currentModel;
}

} // namespace zelvora
