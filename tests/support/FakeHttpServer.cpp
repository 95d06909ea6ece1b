/*
 * Runs a minimal HTTP/1.1 server on a private QThread: the constructor starts the thread and a
 * QTcpServer on a free loopback port, and each accepted socket gets a Connection that buffers
 * bytes until the head and the whole body, by Content-Length or chunked encoding, have arrived.
 * The Connection then hands the parsed request to FakeHttpServer::handle, which logs it and runs
 * the user handler on the server thread, and writes the reply with Connection: close, so each
 * socket carries one exchange. The mutex guards the handler, the request log and the keep-bodies
 * flag shared with the test thread.
 */
#include "FakeHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <future>

namespace zelvora::testing {

QByteArray FakeHttpRequest::header(const QByteArray& name) const
{
    // Names compare case-insensitively and the first match wins; an absent header yields an empty
    // array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray FakeHttpRequest::path() const
{
    // Cuts at the first '?', e.g. "/v2/x?a=1" gives "/v2/x"; a target without one is returned
    // whole.
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

FakeHttpResponse FakeHttpResponse::json(const QByteArray& body, int status)
{
    FakeHttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

FakeHttpResponse FakeHttpResponse::text(const QByteArray& body, int status)
{
    FakeHttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain; charset=utf-8")));
    return r;
}

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One connection: collects a request, answers it, closes.
class Connection : public QObject {
public:
    // The Connection is a child of its socket, and the socket deletes itself after disconnecting,
    // so both go away together.
    Connection(QTcpSocket* socket, FakeHttpServer* owner)
        : QObject(socket)
        , m_socket(socket)
        , m_owner(owner)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onData(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void onData()
    {
        // The socket is drained even after the answer, so extra bytes from the client are
        // discarded rather than left pending.
        const QByteArray data = m_socket->readAll();
        if (m_answered)
            return;
        if (!m_headersDone) {
            m_buffer += data;
            const int end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            parseHead(m_buffer.left(end));
            const QByteArray rest = m_buffer.mid(end + 4);
            m_buffer.clear();
            m_headersDone = true;
            consumeBody(rest);
        } else {
            consumeBody(data);
        }
        if (bodyComplete())
            answer();
    }

    void parseHead(const QByteArray& head)
    {
        // Lines are split on '\n' and trimmed, which also drops each '\r'; a line with no colon,
        // or with the colon first, is skipped.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        m_request.method = first.value(0);
        m_request.target = first.value(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_request.headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
        }
        // A missing Content-Length reads as 0, so a request with neither it nor chunking is
        // complete as soon as the head ends.
        m_contentLength = m_request.header("Content-Length").toLongLong();
        m_chunked = m_request.header("Transfer-Encoding").toLower().contains("chunked");
    }

    void consumeBody(const QByteArray& data)
    {
        if (m_chunked) {
            m_chunkBuffer += data;
            decodeChunks();
            return;
        }
        m_request.bodySize += data.size();
        if (m_owner->keepBodies())
            m_request.body += data;
    }

    void decodeChunks()
    {
        for (;;) {
            const int lineEnd = m_chunkBuffer.indexOf("\r\n");
            if (lineEnd < 0)
                return;
            bool ok = false;
            // The size line is hex with any ';' extension ignored, e.g. "1a;x=y" gives 26; an
            // unparsable line stops decoding and the request never completes.
            const qint64 size = m_chunkBuffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return;
            if (size == 0) {
                // The zero-size chunk ends the body at once; trailers and the final CRLF are not
                // waited for.
                m_chunkedDone = true;
                return;
            }
            // Waits until the chunk data and its trailing CRLF are both buffered, e.g. size 5
            // after a 1-byte size line needs 1+2+5+2 = 10 bytes.
            if (m_chunkBuffer.size() < lineEnd + 2 + size + 2)
                return;
            const QByteArray chunk = m_chunkBuffer.mid(lineEnd + 2, size);
            m_request.bodySize += chunk.size();
            if (m_owner->keepBodies())
                m_request.body += chunk;
            m_chunkBuffer.remove(0, lineEnd + 2 + size + 2);
        }
    }

    bool bodyComplete() const
    {
        if (!m_headersDone)
            return false;
        if (m_chunked)
            return m_chunkedDone;
        // Using >= lets bytes past Content-Length still count as complete.
        return m_request.bodySize >= m_contentLength;
    }

    void answer()
    {
        // Set before handling so later data never starts a second answer.
        m_answered = true;
        const FakeHttpResponse response = m_owner->handle(m_request);
        // The socket is held through QPointer and is also the timer's context, so a socket closed
        // by the client during a delay ends the send quietly.
        auto send = [socket = QPointer<QTcpSocket>(m_socket), response] {
            if (!socket)
                return;
            if (response.dropConnection) {
                socket->abort();
                return;
            }
            QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
            bool hasType = false;
            for (const auto& [name, value] : response.headers) {
                out += name + ": " + value + "\r\n";
                hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
            }
            if (!hasType)
                out += "Content-Type: application/octet-stream\r\n";
            // Content-Length is always derived from the body and Connection: close is always
            // added, after the response's own headers.
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            out += "Connection: close\r\n\r\n";
            out += response.body;
            socket->write(out);
            socket->disconnectFromHost();
        };
        if (response.delayMs > 0)
            QTimer::singleShot(response.delayMs, m_socket, send);
        else
            send();
    }

    QTcpSocket* m_socket;
    FakeHttpServer* m_owner;
    FakeHttpRequest m_request;
    QByteArray m_buffer;
    QByteArray m_chunkBuffer;
    qint64 m_contentLength = 0;
    bool m_chunked = false;
    bool m_chunkedDone = false;
    bool m_headersDone = false;
    bool m_answered = false;
};

} // namespace

FakeHttpServer::FakeHttpServer(Handler handler)
    : m_handler(std::move(handler))
    , m_thread(std::make_unique<QThread>())
{
    m_thread->start();
    std::promise<quint16> portPromise;
    auto portFuture = portPromise.get_future();
    auto* server = new QTcpServer();
    server->moveToThread(m_thread.get());
    // Runs queued on the server thread so the listener and its socket signals live there; port 0
    // lets the system pick a free port.
    QMetaObject::invokeMethod(server, [this, server, &portPromise] {
        QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                new Connection(socket, this);
        });
        server->listen(QHostAddress::LocalHost, 0);
        portPromise.set_value(server->serverPort());
    });
    // Blocks until the lambda has listened and set the port, which is why the promise may be
    // captured by reference.
    m_port = portFuture.get();
    // The server has no parent; it is deleted once the thread finishes, which the destructor
    // brings about with quit and wait.
    QObject::connect(m_thread.get(), &QThread::finished, server, &QObject::deleteLater);
}

FakeHttpServer::~FakeHttpServer()
{
    m_thread->quit();
    m_thread->wait();
}

QUrl FakeHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

void FakeHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeHttpServer::setKeepBodies(bool keep)
{
    std::lock_guard lock(m_mutex);
    m_keepBodies = keep;
}

bool FakeHttpServer::keepBodies() const
{
    std::lock_guard lock(m_mutex);
    return m_keepBodies;
}

QList<FakeHttpRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int FakeHttpServer::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_requests.size());
}

FakeHttpResponse FakeHttpServer::handle(FakeHttpRequest request)
{
    // The handler is copied under the lock and run without it, so a handler may call requests() or
    // setHandler without deadlocking; the request is logged even when no handler is set.
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        handler = m_handler;
    }
    if (!handler)
        return FakeHttpResponse::text("no handler", 404);
    return handler(request);
}

} // namespace zelvora::testing
