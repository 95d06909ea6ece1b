/*
 * Routes each request the FakeHttpServer passes in: an upload returns a URL, a transcript request
 * creates a queued id, and each status check of a known id moves that id through the script to its
 * final state. handle first counts the request, then lets the override answer, then requires the
 * exact API key before routing. All state sits under m_mutex because handle runs on the server
 * thread while the test reads counters and sets the script from its own.
 */
#include "FakeAssemblyAIServer.h"

#include <QJsonDocument>

namespace zelvora::testing {

namespace {

QJsonObject word(const char* text, double start, double end)
{
    return QJsonObject{{QStringLiteral("text"), QString::fromUtf8(text)},
                       {QStringLiteral("start"), start},
                       {QStringLiteral("end"), end},
                       {QStringLiteral("confidence"), 0.98}};
}

FakeHttpResponse errorReply(int status, const QString& message)
{
    return FakeHttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("error"), message}}).toJson(QJsonDocument::Compact), status);
}

} // namespace

QJsonArray FakeAssemblyAIServer::defaultWords()
{
    return QJsonArray{word("Hello", 250, 610), word("there.", 650, 1200), word("How", 1500, 1700),
                      word("are", 1720, 1900), word("you?", 1950, 2480)};
}

// m_server is the last member, so it is built after the key, mutex and maps its handler touches,
// and destroyed first, which stops the server thread before they go away.
FakeAssemblyAIServer::FakeAssemblyAIServer(QString apiKey)
    : m_apiKey(std::move(apiKey))
    , m_server([this](const FakeHttpRequest& request) { return handle(request); })
{
}

QUrl FakeAssemblyAIServer::baseUrl() const
{
    return QUrl(m_server.baseUrl().toString() + QStringLiteral("/v2"));
}

void FakeAssemblyAIServer::setScript(Script script)
{
    std::lock_guard lock(m_mutex);
    m_script = std::move(script);
}

void FakeAssemblyAIServer::setOverride(std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> override)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(override);
}

void FakeAssemblyAIServer::registerTranscript(const QString& id)
{
    std::lock_guard lock(m_mutex);
    m_pollsById.insert(id, 0);
}

int FakeAssemblyAIServer::uploadCount() const
{
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

int FakeAssemblyAIServer::transcriptRequestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_transcriptRequests;
}

int FakeAssemblyAIServer::statusCheckCount() const
{
    std::lock_guard lock(m_mutex);
    return m_statusChecks;
}

qint64 FakeAssemblyAIServer::lastUploadSize() const
{
    std::lock_guard lock(m_mutex);
    return m_lastUploadSize;
}

FakeHttpResponse FakeAssemblyAIServer::handle(const FakeHttpRequest& request)
{
    // The lock is held for the whole call, the override included, so an override must not call
    // this object's locked getters or setters or it deadlocks.
    std::lock_guard lock(m_mutex);
    const QByteArray path = request.path();
    // Counting happens before the override and the key check, so requests that are overridden or
    // rejected with 401 still count.
    if (request.method == "POST" && path == "/v2/upload") {
        ++m_uploads;
        m_lastUploadSize = request.bodySize;
    } else if (request.method == "POST" && path == "/v2/transcript") {
        ++m_transcriptRequests;
    } else if (request.method == "GET" && path.startsWith("/v2/transcript/")) {
        ++m_statusChecks;
    }
    if (m_override) {
        if (std::optional<FakeHttpResponse> response = m_override(request))
            return *response;
    }
    // The header must equal the key byte for byte, with no scheme prefix; a missing header reads
    // as empty and is rejected.
    if (request.header("Authorization") != m_apiKey.toUtf8())
        return errorReply(401, QStringLiteral("Authentication error, API token missing/invalid"));

    if (request.method == "POST" && path == "/v2/upload") {
        if (request.bodySize == 0)
            return errorReply(400, QStringLiteral("Upload is empty"));
        // The URL carries the upload count, so the first upload gives .../file-1 and the second
        // .../file-2; a rejected empty upload still raises the count.
        return FakeHttpResponse::json(
            QJsonDocument(QJsonObject{{QStringLiteral("upload_url"),
                                       QStringLiteral("https://cdn.assemblyai.com/upload/file-%1").arg(m_uploads)}})
                .toJson());
    }
    if (request.method == "POST" && path == "/v2/transcript") {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        // When bodies are not kept the body is empty while bodySize is not, so the audio_url check
        // is skipped and any non-empty request is accepted.
        const bool bodyKept = !request.body.isEmpty() || request.bodySize == 0;
        if (bodyKept && !body.value(QStringLiteral("audio_url")).isString())
            return errorReply(400, QStringLiteral("audio_url is required"));
        // The counter is zero-padded to 12 digits after a fixed prefix, e.g. m_nextId 1 gives an
        // id ending in 000000000001, and then moves to 2.
        const QString id = QStringLiteral("5551722-f677-48a6-9287-%1").arg(m_nextId++, 12, 10, QLatin1Char('0'));
        m_pollsById.insert(id, 0);
        return FakeHttpResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("id"), id},
                                                                {QStringLiteral("status"), QStringLiteral("queued")},
                                                                {QStringLiteral("text"), QJsonValue::Null},
                                                                {QStringLiteral("words"), QJsonValue::Null},
                                                                {QStringLiteral("error"), QJsonValue::Null}})
                                          .toJson());
    }
    if (request.method == "GET" && path.startsWith("/v2/transcript/")) {
        const QString id = QString::fromUtf8(path.mid(int(qstrlen("/v2/transcript/"))));
        if (!m_pollsById.contains(id))
            return errorReply(404, QStringLiteral("Transcript not found"));
        // Reads the poll number, then stores it plus one, so with pendingStatuses
        // ["queued","processing"] polls 0 and 1 answer those and poll 2 onward answer the final
        // state.
        const int poll = m_pollsById.value(id);
        m_pollsById[id] = poll + 1;
        QJsonObject reply{{QStringLiteral("id"), id}, {QStringLiteral("audio_duration"), 3}};
        if (poll < m_script.pendingStatuses.size()) {
            reply.insert(QStringLiteral("status"), m_script.pendingStatuses.at(poll));
            reply.insert(QStringLiteral("text"), QJsonValue::Null);
        } else if (m_script.finalStatus == QLatin1String("error")) {
            reply.insert(QStringLiteral("status"), QStringLiteral("error"));
            reply.insert(QStringLiteral("error"), m_script.errorMessage);
        } else {
            reply.insert(QStringLiteral("status"), m_script.finalStatus);
            reply.insert(QStringLiteral("text"), m_script.text);
            reply.insert(QStringLiteral("words"), m_script.words);
            reply.insert(QStringLiteral("utterances"), m_script.utterances);
            reply.insert(QStringLiteral("error"), QJsonValue::Null);
        }
        return FakeHttpResponse::json(QJsonDocument(reply).toJson());
    }
    return errorReply(404, QStringLiteral("Not found"));
}

} // namespace zelvora::testing
