/*
 * Performs blocking HTTP by running a private QNetworkAccessManager and QEventLoop on the calling
 * thread for each call. Both send and download go through perform. perform first refuses calls
 * made after shutDown and URLs that fail isPermittedUrl, then opens any upload and destination
 * files and spins the loop until the reply finishes. An inactivity timer and a 25 ms poll of the
 * cancel and shut-down flags abort the reply from inside the loop. A download's QSaveFile is
 * committed only for a complete 2xx reply.
 */
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace zelvora {

// Names compare case-insensitively and the first match wins; a missing header gives an empty
// array, the same as an empty value.
QByteArray HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HttpClient& HttpClient::shared()
{
    static HttpClient client;
    // Once there is an application object: its quitting shuts the client down.
    if (!client.m_quitHooked.load()) {
        // The exchange lets only one caller connect the quit handler, even when several threads
        // get here at once. Before an application object exists nothing is hooked, and a later
        // call tries again.
        if (QCoreApplication* app = QCoreApplication::instance(); app && !client.m_quitHooked.exchange(true))
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { client.shutDown(); });
    }
    return client;
}

bool HttpClient::isPermittedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

HttpResponse HttpClient::send(const HttpRequest& request, ProgressHandler uploadProgress, CancelFlag cancel)
{
    return perform(request, QString(), {}, std::move(uploadProgress), std::move(cancel));
}

HttpResponse HttpClient::download(const HttpRequest& request, const QString& destinationPath, ProgressHandler progress,
                                  CancelFlag cancel)
{
    return perform(request, destinationPath, std::move(progress), {}, std::move(cancel));
}

void HttpClient::shutDown()
{
    m_shutDown.store(true);
}

HttpResponse HttpClient::perform(const HttpRequest& request, const QString& destinationPath, ProgressHandler progress,
                                 ProgressHandler uploadProgress, CancelFlag cancel)
{
    HttpResponse response;
    if (m_shutDown.load()) {
        response.transportError = true;
        response.cancelled = true;
        response.errorString = QStringLiteral("The request was cancelled");
        return response;
    }
    if (!isPermittedUrl(request.url)) {
        response.transportError = true;
        response.errorString = QStringLiteral("Refused to contact %1: only HTTPS addresses are allowed")
                                   .arg(request.url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery));
        return response;
    }

    QNetworkRequest netRequest(request.url);
    // NoLessSafeRedirectPolicy follows redirects, but never from HTTPS to HTTP; the manual policy
    // hands back the 3xx reply itself.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                            request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                    : QNetworkRequest::ManualRedirectPolicy);
    for (const auto& [name, value] : request.headers)
        netRequest.setRawHeader(name, value);

    std::unique_ptr<QFile> uploadFile;
    if (!request.bodyFilePath.isEmpty()) {
        uploadFile = std::make_unique<QFile>(request.bodyFilePath);
        if (!uploadFile->open(QIODevice::ReadOnly)) {
            response.transportError = true;
            response.errorString = QStringLiteral("Cannot read %1: %2").arg(request.bodyFilePath, uploadFile->errorString());
            return response;
        }
        netRequest.setHeader(QNetworkRequest::ContentLengthHeader, uploadFile->size());
    }

    std::unique_ptr<QSaveFile> output;
    if (!destinationPath.isEmpty()) {
        // Missing parent folders are created first; QSaveFile writes to a temporary file and
        // replaces the destination only on commit.
        QDir().mkpath(QFileInfo(destinationPath).absolutePath());
        output = std::make_unique<QSaveFile>(destinationPath);
        if (!output->open(QIODevice::WriteOnly)) {
            response.transportError = true;
            response.errorString = QStringLiteral("Cannot write %1: %2").arg(destinationPath, output->errorString());
            return response;
        }
    }

    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    const bool hasBody = uploadFile || !request.body.isEmpty() || request.method == "POST" || request.method == "PUT";
    if (uploadFile)
        reply = manager.sendCustomRequest(netRequest, request.method, uploadFile.get());
    else if (hasBody)
        reply = manager.sendCustomRequest(netRequest, request.method, request.body);
    else
        reply = manager.sendCustomRequest(netRequest, request.method);

    // The lambdas below capture these locals by reference. That holds because each is connected
    // with &loop as context, which is destroyed with this frame.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QTimer cancelPoll;
    bool storeToFile = false;
    bool writeFailed = false;

    auto isStatusSuccess = [reply] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };

    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timeout, &QTimer::timeout, &loop, [&] {
        response.timedOut = true;
        reply->abort();
    });
    // The caller's flag and the client's shut-down both end the request.
    QObject::connect(&cancelPoll, &QTimer::timeout, &loop, [&] {
        if ((cancel && cancel->load()) || m_shutDown.load()) {
            response.cancelled = true;
            reply->abort();
        }
    });
    // The 25 ms poll bounds how long a cancel or a shut-down takes to abort the reply.
    cancelPoll.start(25);
    if (output) {
        // Chunks go to the file only while the status is 2xx; an error reply's body stays in
        // memory so the caller can read it. An aborted reply is no longer open.
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            storeToFile = isStatusSuccess();
            if (!reply->isOpen())
                return;
            const QByteArray chunk = reply->readAll();
            if (storeToFile) {
                if (output->write(chunk) != chunk.size())
                    writeFailed = true;
            } else {
                response.body += chunk;
            }
            timeout.start(request.timeoutMs); // time-out counts from the last data received
        });
    }
    // Any download or upload progress also restarts the time-out, so timeoutMs limits silence, not
    // total duration. With 60000 ms, a long download that keeps receiving data never times out.
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64 total) {
        timeout.start(request.timeoutMs);
        if (progress)
            progress(done, total);
    });
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 done, qint64 total) {
        timeout.start(request.timeoutMs);
        if (uploadProgress)
            uploadProgress(done, total);
    });
    timeout.start(request.timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    // An aborted reply is closed; reading it would only print a warning.
    const QByteArray rest = reply->isOpen() ? reply->readAll() : QByteArray();
    // Bytes left in the reply follow the same rule as in readyRead: to the file for a 2xx reply,
    // otherwise into the body.
    if (output && isStatusSuccess()) {
        if (output->write(rest) != rest.size())
            writeFailed = true;
    } else {
        response.body += rest;
    }

    // Cancellation takes precedence over a time-out, and a time-out over a network error. An error
    // that came with an HTTP status, such as 404, is not a transport error, so the caller sees
    // that status and its body.
    if (response.cancelled) {
        response.transportError = true;
        response.errorString = QStringLiteral("The request was cancelled");
    } else if (response.timedOut) {
        response.transportError = true;
        response.errorString = QStringLiteral("The request timed out");
    } else if (reply->error() != QNetworkReply::NoError && response.statusCode == 0) {
        response.transportError = true;
        response.errorString = reply->errorString();
    }
    const bool complete = !response.transportError && reply->error() == QNetworkReply::NoError;
    reply->deleteLater();

    // Commits only a complete 2xx reply whose writes all succeeded; otherwise the temporary file
    // is dropped and any earlier file at the destination stays. A write failure is reported only
    // when no transport error was set before.
    if (output) {
        if (complete && isStatusSuccess() && !writeFailed) {
            if (!output->commit()) {
                response.transportError = true;
                response.errorString = QStringLiteral("Cannot write %1: %2").arg(destinationPath, output->errorString());
            }
        } else {
            output->cancelWriting();
            if (writeFailed && !response.transportError) {
                response.transportError = true;
                response.errorString = QStringLiteral("Cannot write %1").arg(destinationPath);
            }
        }
    }
    return response;
}

} // namespace zelvora
