#pragma once

#include "assistant/AIChatClient.h"
#include "assistant/AIServiceType.h"

#include <QMap>

namespace zelvora {

// The live chat backend: OpenRouter's chat-completions API, serving Claude and GPT models under
// provider-qualified ids. Each question goes out whole (persona prompt, transcript, recent
// history, question); nothing is streamed.
class OpenRouterService : public AIChatClient {
public:
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.openRouterBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://openrouter.ai"); }
    static QString endpointPath() { return QStringLiteral("/api/v1/chat/completions"); }
    static QString selectedModelKey() { return QStringLiteral("openrouter_selected_model"); }
    static QString defaultClaudeModel() { return QStringLiteral("anthropic/claude-3-7-sonnet"); }
    static QString defaultOpenAIModel() { return QStringLiteral("openai/gpt-4o"); }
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

    // Moves the current model into the family, unless it already belongs to it.
    void setServiceType(AIServiceType type);

    QList<AIModelEntry> getAvailableModels() const override { return catalogue(); }

protected:
    QString selectedModelSettingsKey() const override { return selectedModelKey(); }
    QList<QPair<QByteArray, QByteArray>> authHeaders(const QString& key) const override;
    QJsonObject chatBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                         const std::optional<QString>& transcript) const override;
    QJsonObject keyTestRequestBody(const QString& model) const override;
    std::optional<QString> answerText(const QJsonDocument& reply) const override;
    // An unknown id from a known family falls back to that family's default model.
    void onUnknownModel(const QString& id) override;
};

} // namespace zelvora
