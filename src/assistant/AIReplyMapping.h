#pragma once

#include "assistant/AIServiceProtocol.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>

#include <functional>

namespace zelvora {

// The status policy every chat client shares: 2xx carries the answer; 401 means a missing key,
// 429 a rate limit; other 4xx carry the service's message ("context length" in it means the
// transcript is too long); anything else is an unexpected status; a failed exchange is a
// network error.
class AIReplyMapping {
public:
    using Extractor = std::function<std::optional<QString>(const QJsonDocument&)>;
    using LogFunction = std::function<void(const QString&)>;

    // `label` names the service in the structure-failure line ("OpenRouter", "OpenAI", "Claude").
    static AIServiceReply map(const HttpResponse& response, const Extractor& extractAnswer, const LogFunction& log,
                              const QString& label);

    // "choices"[0]."message"."content" as a string.
    static std::optional<QString> chatCompletionsAnswer(const QJsonDocument& document);
    // "content"[0] with "type" "text": its "text".
    static std::optional<QString> messagesAnswer(const QJsonDocument& document);
};

} // namespace zelvora
