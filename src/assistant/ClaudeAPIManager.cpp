/*
 * Builds and checks the requests a chat client sends to the Anthropic messages API, on top of the
 * shared AIChatClient flow. A chat body carries the earlier turns as user and assistant messages,
 * with the new question last. Its system text is the fixed persona plus the transcript. A
 * transcript lacking any of '[', ']' and ':' first gets estimated stamps three seconds apart, and
 * an empty or absent one is replaced by a note. The overrides supply the key headers, the bodies
 * and reply parsing, while the before and after hooks only write debug logs.
 */
#include "assistant/ClaudeAPIManager.h"

#include "assistant/AIReplyMapping.h"
#include "assistant/OpenRouterService.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QRegularExpression>

namespace zelvora {

// Three selectable models as id and display name pairs; the constructor takes the first entry's id
// as its default model.
QList<AIModelEntry> ClaudeAPIManager::catalogue()
{
    return {
        {QStringLiteral("claude-sonnet-4-6"), QStringLiteral("Claude Sonnet 4.6")},
        {QStringLiteral("claude-opus-4-7"), QStringLiteral("Claude Opus 4.7")},
        {QStringLiteral("claude-haiku-4-5"), QStringLiteral("Claude Haiku 4.5")},
    };
}

// The lines are joined with newlines, so each empty QString entry becomes a blank line between
// sections; systemText appends the transcript or the no-transcript note after this text.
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
    // Splitting on ". " drops the separator, so a period is added back to each piece below; with
    // SkipEmptyParts an empty transcript yields an empty result.
    const QStringList pieces = transcript.split(QStringLiteral(". "), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        // Whole seconds of the running offset, shown as MM:SS under an hour and HH:MM:SS from 3600
        // on; four pieces get [00:00], [00:03], [00:06] and [00:09], and the 1201st piece gets
        // [01:00:00].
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
        // A transcript holding '[', ']' and ':' anywhere is taken as already stamped and sent
        // unchanged after the shared heading; the three characters need not form a stamp together.
        text += QStringLiteral("\n\n") + OpenRouterService::transcriptHeading() + *transcript;
    } else {
        // Any other text is passed through estimatedTranscript, so plain sentences reach the model
        // with stamps it can quote.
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
        // Roles follow isUser: a history of user, assistant, user sends the first two turns and
        // leaves out the third, whose place goes to message below. An empty or one-item history
        // sends only the question.
        messages.append(QJsonObject{{QStringLiteral("role"), history[i].isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
                                    {QStringLiteral("content"), history[i].text}});
    }
    messages.append(QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), message}});
    // The system text sits at the top level of the body, not in messages, and max_tokens caps the
    // reply at 4096 tokens.
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages},
        {QStringLiteral("system"), systemText(transcript)},
        {QStringLiteral("max_tokens"), 4096},
        {QStringLiteral("temperature"), 0.7},
    };
}

// The endpoint comes from the dependencies, built from the base URL settings key, the default base
// address and the messages path; the catalogue's first id is the starting model.
ClaudeAPIManager::ClaudeAPIManager(AIClientDependencies dependencies)
    : AIChatClient(dependencies, KeychainManager::APIProvider::anthropic, QStringLiteral("ClaudeAPIManager"),
                   QStringLiteral("Claude"), dependencies.endpointOr(baseUrlSettingsKey(), defaultBaseAddress(), endpointPath()),
                   catalogue().first().first)
{
    // The model id saved under selectedModelKey in the settings store is then handed to
    // restoreModel.
    restoreModel(deps().settingsStore().stringValue(selectedModelKey()));
}

// The key travels as UTF-8 in x-api-key, next to an anthropic-version header carrying
// apiVersion().
QList<QPair<QByteArray, QByteArray>> ClaudeAPIManager::authHeaders(const QString& key) const
{
    return {
        {"x-api-key", key.toUtf8()},
        {"anthropic-version", apiVersion().toUtf8()},
    };
}

QJsonObject ClaudeAPIManager::chatBody(const QString& model, const QString& message,
                                       const QList<ChatHistoryItem>& history,
                                       const std::optional<QString>& transcript) const
{
    return requestBody(model, message, history, transcript);
}

// A one-turn request with a fixed prompt, no transcript and a 20-token cap, so testing a key costs
// only a very short reply.
QJsonObject ClaudeAPIManager::keyTestRequestBody(const QString& model) const
{
    return QJsonObject{
        {QStringLiteral("model"), model},
        {QStringLiteral("max_tokens"), 20},
        {QStringLiteral("system"), QStringLiteral("You are a helpful assistant.")},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                {QStringLiteral("content"), QStringLiteral("Test API key validity with a short response.")}}}},
    };
}

// Reply parsing is shared with other messages-API clients through AIReplyMapping.
std::optional<QString> ClaudeAPIManager::answerText(const QJsonDocument& reply) const
{
    return AIReplyMapping::messagesAnswer(reply);
}

// Logs which of the three systemText branches the transcript takes, using the same tests; the
// stamped branch logs its first 500 characters and the total length.
void ClaudeAPIManager::beforeChatRequest(const std::optional<QString>& transcript)
{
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
}

// Matches one or two digits, a colon and two digits, with an optional second colon and two digits,
// all in brackets: [1:23], [01:23] and [1:02:03] match, while [123:45] and a bare 1:23 do not. The
// regex is built once, on first call.
static bool hasTimestampPattern(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("\\[\\d{1,2}:\\d{2}(?::\\d{2})?\\]"));
    return pattern.match(text).hasMatch();
}

// Only replies that carry text are checked, and the outcome is just logged; the reply itself is
// left unchanged.
void ClaudeAPIManager::afterChatReply(const AIServiceReply& reply)
{
    if (reply.text) {
        debugLog(hasTimestampPattern(*reply.text) ? QStringLiteral("✅ Response contains timestamps as expected")
                                                  : QStringLiteral("⚠️ Response does NOT contain expected timestamp format [MM:SS]"));
    }
}

} // namespace zelvora
