#pragma once

#include "assistant/AIChatClient.h"

namespace zelvora {

// A backend that calls the Anthropic messages API directly with the user's own Anthropic key.
// The persona and the transcript travel in the "system" text; a transcript without time stamps
// is sent with estimated ones, three seconds per sentence. Replies are sampled at temperature 0.7.
class ClaudeAPIManager : public AIChatClient {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.anthropicBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://api.anthropic.com"); }
    static QString endpointPath() { return QStringLiteral("/v1/messages"); }
    // The messages API version whose request and reply shapes this client speaks.
    static QString apiVersion() { return QStringLiteral("2026-10-21"); }
    static QString selectedModelKey() { return QStringLiteral("claude_selected_model"); }

    static QList<AIModelEntry> catalogue();
    static QString personaText();
    // Sentences cut at ". ", stamped three seconds apart.
    static QString estimatedTranscript(const QString& transcript);
    // The persona followed by the transcript (or the note that there is none).
    static QString systemText(const std::optional<QString>& transcript);
    static QJsonObject requestBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                                   const std::optional<QString>& transcript);

    explicit ClaudeAPIManager(AIClientDependencies dependencies = {});

    QList<AIModelEntry> getAvailableModels() const override { return catalogue(); }

protected:
    QString selectedModelSettingsKey() const override { return selectedModelKey(); }
    QList<QPair<QByteArray, QByteArray>> authHeaders(const QString& key) const override;
    QJsonObject chatBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                         const std::optional<QString>& transcript) const override;
    QJsonObject keyTestRequestBody(const QString& model) const override;
    std::optional<QString> answerText(const QJsonDocument& reply) const override;
    void beforeChatRequest(const std::optional<QString>& transcript) override;
    void afterChatReply(const AIServiceReply& reply) override;
};

} // namespace zelvora
