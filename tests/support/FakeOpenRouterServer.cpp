/*
 * Answers the chat-completions route of a FakeHttpServer either from a responder function, which
 * wins when set, or from a scripted list of replies taken in order with the last one repeating.
 * The static helpers build 200 answers and error replies in the service's JSON shape, and read a
 * request's JSON body and role messages for assertions.
 */
#include "support/FakeOpenRouterServer.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace zelvora::testing {

FakeOpenRouterServer::FakeOpenRouterServer()
    : m_server([this](const FakeHttpRequest& request) { return respond(request); })
{
}

QString FakeOpenRouterServer::baseAddress() const
{
    return m_server.baseUrl().toString();
}

QString FakeOpenRouterServer::endpoint() const
{
    return baseAddress() + QStringLiteral("/api/v1/chat/completions");
}

FakeHttpResponse FakeOpenRouterServer::answer(const QString& content)
{
    const QJsonObject reply{
        {QStringLiteral("id"), QStringLiteral("gen-1")},
        {QStringLiteral("object"), QStringLiteral("chat.completion")},
        {QStringLiteral("choices"),
         QJsonArray{QJsonObject{{QStringLiteral("index"), 0},
                                {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                        {QStringLiteral("content"), content}}},
                                {QStringLiteral("finish_reason"), QStringLiteral("stop")}}}},
    };
    return FakeHttpResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

FakeHttpResponse FakeOpenRouterServer::error(int status, const QString& message)
{
    // The HTTP status is also written as the error's "code" field.
    const QJsonObject reply{{QStringLiteral("error"), QJsonObject{{QStringLiteral("message"), message}, {QStringLiteral("code"), status}}}};
    return FakeHttpResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact), status);
}

void FakeOpenRouterServer::script(QList<FakeHttpResponse> replies)
{
    std::lock_guard lock(m_mutex);
    m_replies = std::move(replies);
    // A new script restarts at its first reply.
    m_next = 0;
}

void FakeOpenRouterServer::setResponder(std::function<FakeHttpResponse(const FakeHttpRequest&, const QJsonObject&)> responder)
{
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

// A body that is not JSON, or was not kept, yields an empty object.
QJsonObject FakeOpenRouterServer::body(const FakeHttpRequest& request) { return QJsonDocument::fromJson(request.body).object(); }

QString FakeOpenRouterServer::message(const FakeHttpRequest& request, const QString& role)
{
    // Returns the content of the first message with that role, or an empty string if none matches.
    for (const QJsonValue& value : body(request).value(QStringLiteral("messages")).toArray()) {
        if (value.toObject().value(QStringLiteral("role")).toString() == role)
            return value.toObject().value(QStringLiteral("content")).toString();
    }
    return {};
}

FakeHttpResponse FakeOpenRouterServer::respond(const FakeHttpRequest& request)
{
    // The query string is ignored; any other method or path gets a plain-text 404.
    if (request.method != "POST" || request.path() != "/api/v1/chat/completions")
        return FakeHttpResponse::text("not found", 404);
    std::function<FakeHttpResponse(const FakeHttpRequest&, const QJsonObject&)> responder;
    {
        std::lock_guard lock(m_mutex);
        responder = m_responder;
        if (!responder) {
            if (m_replies.isEmpty())
                return error(500, QStringLiteral("no script"));
            // The index is clamped to the last reply, e.g. with three replies the fourth and later
            // requests all get the third, while m_next keeps counting.
            const FakeHttpResponse reply = m_replies.at(std::min<int>(m_next, m_replies.size() - 1));
            ++m_next;
            return reply;
        }
    }
    // The responder runs outside the lock, so it may call script or setResponder itself.
    return responder(request, body(request));
}

} // namespace zelvora::testing
