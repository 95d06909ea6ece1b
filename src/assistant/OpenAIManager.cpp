/*
 * Configures the shared chat client for direct OpenAI calls. The endpoint comes from settings or
 * the default address, and the default model is the first catalogue entry. Request bodies and
 * reply parsing are borrowed from the OpenRouter client, so both send the same chat-completions
 * JSON.
 */
#include "assistant/OpenAIManager.h"

#include "assistant/AIReplyMapping.h"
#include "assistant/OpenRouterService.h"
#include "platform/SettingsStore.h"

namespace zelvora {

// Order matters: the first entry's id becomes the default model in the constructor.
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
    : AIChatClient(dependencies, KeychainManager::APIProvider::openAI, QStringLiteral("OpenAIManager"),
                   QStringLiteral("OpenAI"), dependencies.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()),
                   catalogue().first().first)
{
    // The saved model is restored when the catalogue knows it.
    restoreModel(deps().settingsStore().stringValue(selectedModelKey()));
}

QList<QPair<QByteArray, QByteArray>> OpenAIManager::authHeaders(const QString& key) const
{
    // The key is sent as UTF-8 after "Bearer ", with no other headers.
    return {{"Authorization", "Bearer " + key.toUtf8()}};
}

QJsonObject OpenAIManager::chatBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                                    const std::optional<QString>& transcript) const
{
    return OpenRouterService::chatRequestBody(model, message, history, transcript);
}

QJsonObject OpenAIManager::keyTestRequestBody(const QString& model) const
{
    return OpenRouterService::keyTestBody(model);
}

std::optional<QString> OpenAIManager::answerText(const QJsonDocument& reply) const
{
    return AIReplyMapping::chatCompletionsAnswer(reply);
}

} // namespace zelvora
