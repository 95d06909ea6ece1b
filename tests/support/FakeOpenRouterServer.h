#pragma once

#include "support/FakeHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>

namespace zelvora::testing {

// The OpenRouter chat-completions endpoint on 127.0.0.1: answers POST /api/v1/chat/completions
// with scripted replies in the service's wire format. Without a script it answers 500.
class FakeOpenRouterServer {
public:
    FakeOpenRouterServer();

    QString baseAddress() const; // "http://127.0.0.1:<port>": the address a client takes as its base
    QString endpoint() const;    // the chat-completions endpoint itself

    // A 200 reply whose first choice carries `content` as the model's answer.
    static FakeHttpResponse answer(const QString& content);
    // A reply with the service's error object {"error":{"message":…}}.
    static FakeHttpResponse error(int status, const QString& message);

    // Replies in order, one per request; the last one repeats.
    void script(QList<FakeHttpResponse> replies);
    // Or a function of the request (e.g. of the user message).
    void setResponder(std::function<FakeHttpResponse(const FakeHttpRequest&, const QJsonObject& body)> responder);

    QList<FakeHttpRequest> requests() const { return m_server.requests(); }
    int requestCount() const { return m_server.requestCount(); }
    // The JSON body of a request.
    static QJsonObject body(const FakeHttpRequest& request);
    // The "content" of the message with the given role.
    static QString message(const FakeHttpRequest& request, const QString& role);

private:
    FakeHttpResponse respond(const FakeHttpRequest& request);

    mutable std::mutex m_mutex;
    QList<FakeHttpResponse> m_replies;
    int m_next = 0;
    std::function<FakeHttpResponse(const FakeHttpRequest&, const QJsonObject&)> m_responder;
    FakeHttpServer m_server;
};

} // namespace zelvora::testing
