#pragma once

#include "assistant/AIClientDependencies.h"
#include "assistant/AIServiceProtocol.h"
#include "assistant/AIServiceType.h"

#include <QJsonObject>
#include <QMap>

#include <mutex>

namespace zelvora {

struct HttpRequest;

// The live chat backend: OpenRouter's chat-completions API, serving Claude and GPT models under
// provider-qualified ids. Each question goes out whole (persona prompt, transcript, recent
// history, question); nothing is streamed.
class OpenRouterService : public AIServiceProtocol {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.openRouterBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://openrouter.ai"); }
    static QString endpointPath() { return QStringLiteral("/api/v1/chat/completions"); }
    static QString selectedModelKey() { return QStringLiteral("openrouter_selected_model"); }
    static QString defaultClaudeModel() { return QStringLiteral("anthropic/claude-3-7-sonnet"); }
    static QString defaultOpenAIModel() { return QStringLiteral("openai/gpt-4o"); }
    static constexpr double minTimeBetweenRequests = 1.0; // seconds
    static constexpr int requestTimeoutMs = 60000;

    static QList<AIModelEntry> catalogue();
    static QMap<QString, QString> modelProviders();
    // The fixed persona system prompt (14 lines).
    static QString personaPrompt();
    // The heading put before the transcript in the second system message.
    static QString transcriptHeading();
    // The chat-completions body: model, messages, max_tokens 1000, temperature 0.7.
    static QJsonObject chatRequestBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                                       const std::optional<QString>& transcript);
    static QJsonObject keyTestBody(const QString& model);

    explicit OpenRouterService(AIClientDependencies dependencies = {});

    QUrl baseURL() const { return m_baseURL; }
    // Moves the current model into the family, unless it already belongs to it.
    void setServiceType(AIServiceType type);
    // Waits until the minimum gap since the last chat request has passed.
    void waitForRateLimit();

    AIServiceReply sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                               const std::optional<QString>& transcript, const std::optional<QString>& project) override;
    bool setAPIKey(const QString& key) override;
    bool hasAPIKey() override;
    bool testAPIKey() override;
    QList<AIModelEntry> getAvailableModels() const override { return catalogue(); }
    void setModel(const QString& id) override;
    QString getCurrentModel() const override;

private:
    void debugLog(const QString& text) const;
    void saveModel(const QString& id);
    HttpRequest makeRequest(const QString& key, const QJsonObject& body) const;

    AIClientDependencies m_deps;
    QUrl m_baseURL;
    mutable std::mutex m_mutex;
    std::optional<QString> m_apiKey;
    QString m_currentModel;
    std::optional<double> m_lastRequestTime; // monotonic seconds
};

} // namespace zelvora
