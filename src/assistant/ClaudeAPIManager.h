#pragma once

#include "assistant/AIClientDependencies.h"
#include "assistant/AIServiceProtocol.h"

#include <QJsonObject>

#include <mutex>

namespace zelvora {

struct HttpRequest;

// A backend that calls the Anthropic messages API directly with the user's own Anthropic key.
// The persona and the transcript travel in the "system" text; a transcript without time stamps
// is sent with estimated ones, three seconds per sentence. The API version it speaks takes no
// sampling temperature, so none is sent.
class ClaudeAPIManager : public AIServiceProtocol {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.anthropicBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://api.anthropic.com"); }
    static QString endpointPath() { return QStringLiteral("/v1/messages"); }
    // The messages API version whose request and reply shapes this client speaks.
    static QString apiVersion() { return QStringLiteral("2026-10-21"); }
    static QString selectedModelKey() { return QStringLiteral("claude_selected_model"); }
    static constexpr double minTimeBetweenRequests = 1.0; // seconds

    static QList<AIModelEntry> catalogue();
    static QString personaText();
    // Sentences cut at ". ", stamped three seconds apart.
    static QString estimatedTranscript(const QString& transcript);
    // The persona followed by the transcript (or the note that there is none).
    static QString systemText(const std::optional<QString>& transcript);
    static QJsonObject requestBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                                   const std::optional<QString>& transcript);

    explicit ClaudeAPIManager(AIClientDependencies dependencies = {});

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
