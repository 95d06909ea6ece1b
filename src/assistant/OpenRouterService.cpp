/*
 * Builds OpenRouter chat-completions requests and configures the shared chat client for them. The
 * static builders are public and are also used by the OpenAI client. A request carries the fixed
 * persona prompt, an optional transcript message, the given history and the question, in that
 * order. Model choice is tied to two families named by id prefix. setServiceType and
 * onUnknownModel move the current model to a family default.
 */
#include "assistant/OpenRouterService.h"

#include "assistant/AIReplyMapping.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>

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

// Maps each id to its text before the first slash, for example "anthropic/claude-3-opus" to
// "anthropic". An id without a slash would map to itself.
QMap<QString, QString> OpenRouterService::modelProviders()
{
    QMap<QString, QString> providers;
    for (const AIModelEntry& entry : catalogue())
        providers.insert(entry.first, entry.first.section(QLatin1Char('/'), 0, 0));
    return providers;
}

QString OpenRouterService::personaPrompt()
{
    // The empty strings become blank lines once joined with newlines.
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
    // A missing or empty transcript adds no message at all, rather than an empty system message.
    if (transcript && !transcript->isEmpty())
        messages.append(chatMessage(QStringLiteral("system"), transcriptHeading() + *transcript));
    // History keeps its given order; any item not from the user is sent with the assistant role.
    for (const ChatHistoryItem& item : history)
        messages.append(chatMessage(item.isUser ? QStringLiteral("user") : QStringLiteral("assistant"), item.text));
    // The question always comes last. With a transcript and two history items, messages holds five
    // entries: system, system, user/assistant, user/assistant, then user.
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
    // A minimal body: one user message, no system prompt or temperature, and max_tokens 20 to keep
    // the test reply cheap.
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         QJsonArray{chatMessage(QStringLiteral("user"), QStringLiteral("Test API key validity with a short response."))}},
        {QStringLiteral("max_tokens"), 20},
    };
}

OpenRouterService::OpenRouterService(AIClientDependencies dependencies)
    : AIChatClient(dependencies, KeychainManager::APIProvider::openRouter, QStringLiteral("OpenRouterService"),
                   QStringLiteral("OpenRouter"), dependencies.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()),
                   defaultClaudeModel())
{
    // Only a stored string is restored. A missing value or one of another type keeps the default
    // Claude model.
    const QVariant saved = deps().settingsStore().value(selectedModelKey());
    if (saved.typeId() == QMetaType::QString)
        restoreModel(saved.toString());
    debugLog(QStringLiteral("🔄 OpenRouterService initialized, model: ") + getCurrentModel());
}

void OpenRouterService::setServiceType(AIServiceType type)
{
    if (type == AIServiceType::openAI) {
        // openAI selects the "openai" family; every other service type selects the "anthropic"
        // family. The log line appears only when the model actually changed.
        if (switchModelUnlessIn(QStringLiteral("openai"), defaultOpenAIModel()))
            debugLog(QStringLiteral("🔄 Switched to OpenAI model: ") + defaultOpenAIModel() + QStringLiteral(" for GPT service type"));
    } else {
        if (switchModelUnlessIn(QStringLiteral("anthropic"), defaultClaudeModel()))
            debugLog(QStringLiteral("🔄 Switched to Claude model: ") + defaultClaudeModel() + QStringLiteral(" for Claude service type"));
    }
}

void OpenRouterService::onUnknownModel(const QString& id)
{
    // Matches anywhere in the id, not only as a prefix. An id naming neither family leaves the
    // current model untouched here.
    if (id.contains(QLatin1String("anthropic"))) {
        useModel(defaultClaudeModel());
        debugLog(QStringLiteral("✅ Set default Claude model: ") + defaultClaudeModel());
    } else if (id.contains(QLatin1String("openai"))) {
        useModel(defaultOpenAIModel());
        debugLog(QStringLiteral("✅ Set default OpenAI model: ") + defaultOpenAIModel());
    }
}

QList<QPair<QByteArray, QByteArray>> OpenRouterService::authHeaders(const QString& key) const
{
    return {
        {"Authorization", "Bearer " + key.toUtf8()},
        {"HTTP-Referer", "Zelvora/1.0"},
    };
}

QJsonObject OpenRouterService::chatBody(const QString& model, const QString& message,
                                        const QList<ChatHistoryItem>& history,
                                        const std::optional<QString>& transcript) const
{
    // Delegates to the static builder, so this client and the OpenAI client send identical bodies.
    return chatRequestBody(model, message, history, transcript);
}

QJsonObject OpenRouterService::keyTestRequestBody(const QString& model) const
{
    return keyTestBody(model);
}

std::optional<QString> OpenRouterService::answerText(const QJsonDocument& reply) const
{
    return AIReplyMapping::chatCompletionsAnswer(reply);
}

} // namespace zelvora
