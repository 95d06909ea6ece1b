#pragma once

#include "assistant/AIClientDependencies.h"
#include "assistant/AIServiceProtocol.h"

#include <mutex>

namespace zelvora {

struct HttpRequest;

// A backend that calls an OpenAI chat-completions endpoint directly with the user's own OpenAI
// key. It sends the same request as the OpenRouter client, without the referer header.
class OpenAIManager : public AIServiceProtocol {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.openAIBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://api.openai.com"); }
    static QString endpointPath() { return QStringLiteral("/v1/chat/completions"); }
    static QString selectedModelKey() { return QStringLiteral("openai_selected_model"); }
    static constexpr double minTimeBetweenRequests = 1.0; // seconds

    static QList<AIModelEntry> catalogue();

    explicit OpenAIManager(AIClientDependencies dependencies = {});

    QUrl baseURL() const { return m_baseURL; }
    void waitForRateLimit();
    bool enableDebugLogging = true;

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
    HttpRequest makeRequest(const QString& key, const QByteArray& body) const;

    AIClientDependencies m_deps;
    QUrl m_baseURL;
    mutable std::mutex m_mutex;
    std::optional<QString> m_apiKey;
    QString m_currentModel;
    std::optional<double> m_lastRequestTime; // monotonic seconds
};

} // namespace zelvora
