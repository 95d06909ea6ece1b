/*
 * Turns one HTTP exchange into an AIServiceReply and logs each decision through the caller's log
 * function. map checks for a transport failure first, then the status code. It parses the body as
 * JSON only on 2xx and leaves finding the answer to the extractor it is given. The two extractors
 * cover the two body shapes: a choices array of messages, and a content array of typed blocks.
 * Each extractor gives no value at the first missing or mistyped step, and map reports that as a
 * parsing failure.
 */
#include "assistant/AIReplyMapping.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonParseError>

namespace zelvora {

AIServiceReply AIReplyMapping::map(const HttpResponse& response, const Extractor& extractAnswer, const LogFunction& log,
                                   const QString& label)
{
    if (response.transportError) {
        log(QStringLiteral("❌ Network error: ") + response.errorString);
        return AIServiceReply::failure(AIServiceError::networkError(response.errorString));
    }
    const int status = response.statusCode;
    // A status of zero or below with no transport error becomes an invalid response, never an
    // unexpected status.
    if (status <= 0) {
        log(QStringLiteral("❌ Invalid response received"));
        return AIServiceReply::failure(AIServiceError::invalidResponse());
    }
    if (status >= 200 && status <= 299) {
        log(QStringLiteral("✅ Received successful response with status code: ") + QString::number(status));
        // Only the exact label "Claude" gets the body-size line; every other label skips it.
        if (label == QLatin1String("Claude"))
            log(QStringLiteral("🔍 Parsing Claude response data (%1 bytes)").arg(response.body.size()));
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
        // Malformed JSON reports the parser's own description; well-formed JSON of the wrong shape
        // is handled by the extractor check below.
        if (parseError.error != QJsonParseError::NoError) {
            const QString description = parseError.errorString();
            log(QStringLiteral("❌ Response parsing error: ") + description);
            return AIServiceReply::failure(AIServiceError::responseParsingFailed(description));
        }
        const std::optional<QString> answer = extractAnswer(document);
        // Valid JSON the extractor cannot read is still a responseParsingFailed, with the
        // invalid-response text as its detail, so the user reads "Failed to parse AI response:
        // Invalid response from the server."
        if (!answer) {
            log(QStringLiteral("❌ Could not parse %1 response structure").arg(label));
            const QString description = AIServiceError::invalidResponse().errorDescription();
            log(QStringLiteral("❌ Response parsing error: ") + description);
            return AIServiceReply::failure(AIServiceError::responseParsingFailed(description));
        }
        log(QStringLiteral("✅ Successfully extracted response text (%1 characters)").arg(answer->size()));
        return AIServiceReply::success(*answer);
    }
    // 401 and 429 are tested before the general 4xx range, so they get their own kinds whatever
    // the body holds.
    if (status == 401) {
        log(QStringLiteral("❌ Authentication error (401)"));
        return AIServiceReply::failure(AIServiceError::apiKeyMissing());
    }
    if (status == 429) {
        log(QStringLiteral("❌ Rate limit exceeded (429)"));
        return AIServiceReply::failure(AIServiceError::rateLimitExceeded());
    }
    if (status >= 400 && status <= 499) {
        // This parse keeps no error: a malformed or non-object body yields undefined values and
        // falls through to the generic "Server returned status code" text.
        const QJsonDocument document = QJsonDocument::fromJson(response.body);
        const QJsonValue error = document.isObject() ? document.object().value(QStringLiteral("error")) : QJsonValue();
        const QJsonValue message = error.isObject() ? error.toObject().value(QStringLiteral("message")) : QJsonValue();
        if (message.isString()) {
            const QString text = message.toString();
            log(QStringLiteral("❌ Client error (%1): %2").arg(status).arg(text));
            // A case-sensitive substring test. A message such as "maximum context length is 8192
            // tokens" maps to contextLengthExceeded, but "Context Length" does not.
            if (text.contains(QLatin1String("context length")))
                return AIServiceReply::failure(AIServiceError::contextLengthExceeded());
            return AIServiceReply::failure(AIServiceError::serverError(text));
        }
        const QString text = QStringLiteral("Server returned status code ") + QString::number(status);
        log(QStringLiteral("❌ ") + text);
        return AIServiceReply::failure(AIServiceError::serverError(text));
    }
    // Every remaining status lands here (1xx, 3xx, 5xx); for example, 503 gives "Unexpected status
    // code: 503".
    const QString text = QStringLiteral("Unexpected status code: ") + QString::number(status);
    log(QStringLiteral("❌ ") + text);
    return AIServiceReply::failure(AIServiceError::serverError(text));
}

// Only the first choice is read and later ones are ignored; a content that is null or not a string
// gives no answer.
std::optional<QString> AIReplyMapping::chatCompletionsAnswer(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!choices.isArray() || choices.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = choices.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    const QJsonValue message = first.toObject().value(QStringLiteral("message"));
    if (!message.isObject())
        return std::nullopt;
    const QJsonValue content = message.toObject().value(QStringLiteral("content"));
    if (!content.isString())
        return std::nullopt;
    return content.toString();
}

// Only the first block counts. If its type is not "text", or is missing (which reads as an empty
// string), there is no answer, even when a later block is text.
std::optional<QString> AIReplyMapping::messagesAnswer(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue content = document.object().value(QStringLiteral("content"));
    if (!content.isArray() || content.toArray().isEmpty())
        return std::nullopt;
    const QJsonValue first = content.toArray().first();
    if (!first.isObject())
        return std::nullopt;
    const QJsonObject block = first.toObject();
    if (block.value(QStringLiteral("type")).toString() != QLatin1String("text"))
        return std::nullopt;
    const QJsonValue text = block.value(QStringLiteral("text"));
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

} // namespace zelvora
