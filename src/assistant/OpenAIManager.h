#pragma once

#include "assistant/AIChatClient.h"

namespace zelvora {

// A backend that calls an OpenAI chat-completions endpoint directly with the user's own OpenAI
// key. It sends the same request as the OpenRouter client, without the referer header.
class OpenAIManager : public AIChatClient {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.openAIBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://api.openai.com"); }
    static QString endpointPath() { return QStringLiteral("/v1/chat/completions"); }
    static QString selectedModelKey() { return QStringLiteral("openai_selected_model"); }

    static QList<AIModelEntry> catalogue();

    explicit OpenAIManager(AIClientDependencies dependencies = {});

    QList<AIModelEntry> getAvailableModels() const override { return catalogue(); }

protected:
    QString selectedModelSettingsKey() const override { return selectedModelKey(); }
    QList<QPair<QByteArray, QByteArray>> authHeaders(const QString& key) const override;
    QJsonObject chatBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                         const std::optional<QString>& transcript) const override;
    QJsonObject keyTestRequestBody(const QString& model) const override;
    std::optional<QString> answerText(const QJsonDocument& reply) const override;
};

} // namespace zelvora
