#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

namespace zelvora {

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is streamed from this file instead of `body` (memory stays flat).
    QString bodyFilePath;
    int timeoutMs = 60000;
    bool followRedirects = true;
};

struct HttpResponse {
    int statusCode = 0; // 0 when no HTTP reply arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString errorString; // set for transport failures, refusals, time-outs and cancellation
    bool transportError = false;
    bool timedOut = false;
    bool cancelled = false;

    bool isSuccess() const { return !transportError && statusCode >= 200 && statusCode < 300; }
    QByteArray header(const QByteArray& name) const;
};

// A flag a caller sets to stop a running request.
using CancelFlag = std::shared_ptr<std::atomic_bool>;
inline CancelFlag makeCancelFlag() { return std::make_shared<std::atomic_bool>(false); }

// (bytes done, bytes in all; -1 when unknown)
using ProgressHandler = std::function<void(qint64, qint64)>;

// Blocking HTTP over QNetworkAccessManager, usable from any thread (each call runs its own
// event loop on the calling thread). Only HTTPS is allowed, except plain HTTP to a loopback host
// (the fake servers of the tests); TLS certificates are always verified.
class HttpClient {
public:
    // The process's client. It shuts down as the application quits (see shutDown).
    static HttpClient& shared();

    static bool isPermittedUrl(const QUrl& url);

    HttpResponse send(const HttpRequest& request, ProgressHandler uploadProgress = {}, CancelFlag cancel = {});

    // Streams the reply body into `destinationPath`. The file appears (atomically, replacing an old
    // one) only when the whole body of a 2xx reply arrived; otherwise nothing is stored and the
    // reply body is returned in the response.
    HttpResponse download(const HttpRequest& request, const QString& destinationPath, ProgressHandler progress = {},
                          CancelFlag cancel = {});

    // Ends every request under way as cancelled and refuses the ones that follow. The application
    // calls it as it quits: a worker waiting for a peer that holds its answer (up to the request's
    // time-out) would otherwise keep the process alive after its last window closed.
    void shutDown();
    bool isShutDown() const { return m_shutDown.load(); }

private:
    HttpResponse perform(const HttpRequest& request, const QString& destinationPath, ProgressHandler progress,
                         ProgressHandler uploadProgress, CancelFlag cancel);

    std::atomic<bool> m_shutDown{false};
    std::atomic<bool> m_quitHooked{false};
};

} // namespace zelvora
