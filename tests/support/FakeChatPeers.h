/*
 * Static builders that serialize fixed chat reply bodies as compact JSON for a fake server to
 * return. The chat-completion forms carry one or more choices, the message form carries a content
 * array of blocks such as textBlock produces, and the two error builders wrap a message in each
 * service's error object; ids, model names, token counts and finish or stop reasons are constants.
 */
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace zelvora::testing {

// Reply bodies in the shapes the services' own SDK type definitions give: OpenAI-style chat
// completions (OpenRouter and OpenAI) and Anthropic messages.
struct FakeChatPeers {
    static QByteArray chatCompletion(const QString& content)
    {
        // The message holds the content with a null refusal and sits in a single choice at index 0
        // that finished with "stop".
        const QJsonObject message{{"role", "assistant"}, {"content", content}, {"refusal", QJsonValue::Null}};
        const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", "stop"}, {"logprobs", QJsonValue::Null}};
        return QJsonDocument(QJsonObject{
                                 {"id", "chatcmpl-1"},
                                 {"object", "chat.completion"},
                                 {"created", 1765500000},
                                 {"model", "anthropic/claude-3-7-sonnet"},
                                 {"choices", QJsonArray{choice}},
                                 {"usage", QJsonObject{{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}},
                             })
            .toJson(QJsonDocument::Compact);
    }
    static QByteArray chatCompletionWithChoices(const QJsonArray& choices)
    {
        // Only id, object and choices are written, and the choices array goes in as given, so it
        // may be empty or hold any shape.
        return QJsonDocument(QJsonObject{{"id", "chatcmpl-1"}, {"object", "chat.completion"}, {"choices", choices}})
            .toJson(QJsonDocument::Compact);
    }
    static QByteArray chatCompletionError(const QString& message, const QString& type = QStringLiteral("invalid_request_error"))
    {
        // The type defaults to "invalid_request_error"; param and code are always null.
        return QJsonDocument(QJsonObject{{"error", QJsonObject{{"message", message}, {"type", type}, {"param", QJsonValue::Null}, {"code", QJsonValue::Null}}}})
            .toJson(QJsonDocument::Compact);
    }
    static QByteArray anthropicMessage(const QJsonArray& content)
    {
        return QJsonDocument(QJsonObject{
                                 {"id", "msg_1"},
                                 {"type", "message"},
                                 {"role", "assistant"},
                                 {"model", "claude-sonnet-4-6"},
                                 {"content", content},
                                 {"stop_reason", "end_turn"},
                                 {"stop_sequence", QJsonValue::Null},
                                 {"usage", QJsonObject{{"input_tokens", 10}, {"output_tokens", 5}}},
                             })
            .toJson(QJsonDocument::Compact);
    }
    static QJsonObject textBlock(const QString& text) { return QJsonObject{{"type", "text"}, {"text", text}}; }
    static QByteArray anthropicError(const QString& type, const QString& message)
    {
        // The error object is nested under a top-level "type": "error", beside a fixed request id.
        return QJsonDocument(QJsonObject{{"type", "error"}, {"error", QJsonObject{{"type", type}, {"message", message}}}, {"request_id", "req_1"}})
            .toJson(QJsonDocument::Compact);
    }
};

} // namespace zelvora::testing
