#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>

class QThread;

namespace zelvora::testing {

struct FakeHttpRequest {
    QByteArray method;
    QByteArray target; // path with query, as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;     // empty when the server keeps no bodies
    qint64 bodySize = 0; // bytes received

    QByteArray header(const QByteArray& name) const;
    QByteArray path() const; // target without the query
};

struct FakeHttpResponse {
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;         // wait before answering
    bool dropConnection = false; // close the socket without any reply

    static FakeHttpResponse json(const QByteArray& body, int status = 200);
    static FakeHttpResponse text(const QByteArray& body, int status = 200);
};

// A small HTTP/1.1 server on 127.0.0.1 with its own thread, for testing the cloud clients
// against their real wire format. The handler runs on the server thread.
class FakeHttpServer {
public:
    using Handler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

    explicit FakeHttpServer(Handler handler = {});
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    QUrl baseUrl() const; // "http://127.0.0.1:<port>"
    quint16 port() const { return m_port; }

    void setHandler(Handler handler);
    // Bodies are kept by default; turn off to receive large uploads without holding them.
    void setKeepBodies(bool keep);

    QList<FakeHttpRequest> requests() const;
    int requestCount() const;

    // Internal: called from the server thread.
    FakeHttpResponse handle(FakeHttpRequest request);
    bool keepBodies() const;

private:
    mutable std::mutex m_mutex;
    Handler m_handler;
    QList<FakeHttpRequest> m_requests;
    bool m_keepBodies = true;
    quint16 m_port = 0;
    std::unique_ptr<QThread> m_thread;
};

} // namespace zelvora::testing
