/*
 * Client for the AssemblyAI transcription API: it uploads a local audio file, requests a
 * transcript of the uploaded audio and fetches that transcript's status. uploadAudio checks the
 * key, the address and the file, and sends the file body from its path through HttpClient. On
 * success it goes straight on to requestTranscript, which returns the new transcript id.
 * checkTranscriptStatus fetches the transcript object by that id. Both JSON replies pass through
 * runTranscriptReplyChecks, which turns transport, HTTP, parse and service failures into a
 * ServiceError. The key is loaded lazily through an AssemblyAIKeyAccess pair and held in m_apiKey;
 * a process-wide default pair under a mutex serves the default constructor.
 */
#include "transcription/AssemblyAIService.h"

#include "platform/Log.h"
#include "platform/SettingsStore.h"
#include "platform/WaitingWork.h"
#include "projects/APIKeyCache.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QStringDecoder>

#include <mutex>

namespace zelvora {

namespace {

const QString kDomain = QStringLiteral("AssemblyAIService");

// Guards defaultAccessStorage between setDefaultKeyAccess and defaultKeyAccess. The function-local
// static is created on first call.
std::mutex& defaultAccessMutex()
{
    static std::mutex mutex;
    return mutex;
}

AssemblyAIKeyAccess& defaultAccessStorage()
{
    // The user's key in the keyring, through the process's one AssemblyAI key cache (never a
    // plain-text copy): a save through any client is what every other client sends.
    static AssemblyAIKeyAccess access{
        [] { return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).waitForKey(); },
        [](const QString& key) { return APIKeyCache::shared(KeychainManager::APIProvider::assemblyAI).storeNow(key).ok(); }};
    return access;
}

void aaLog(const QString& text)
{
    logLine(QStringLiteral("AssemblyAI - ") + text);
}

void keyLog(const QString& text)
{
    logLine(QStringLiteral("AssemblyAIService: ") + text);
}

ServiceError makeError(int code, const QString& description)
{
    // Codes such as 401, 404 or 413 are chosen here from the failure found, not taken from a
    // reply.
    return ServiceError{kDomain, code, description, {}};
}

ServiceError transportError(const HttpResponse& response)
{
    // The HTTP layer's own error, passed on as it came.
    const int code = response.cancelled ? -999 : response.timedOut ? -1001 : -1;
    // cancelled is tested before timedOut, so a reply with both flags set gets -999.
    return ServiceError{QStringLiteral("HttpClient"), code, response.errorString, {}};
}

ServiceError jsonError(const QJsonParseError& error)
{
    return ServiceError{QStringLiteral("JSON"), 3840, error.errorString(), {}};
}

// The reply body as text for error messages: "No data" without a body, "No response body" when
// it is not valid UTF-8.
QString bodyText(const QByteArray& body)
{
    if (body.isEmpty())
        return QStringLiteral("No data");
    // A body with any invalid UTF-8 sequence yields the fixed text instead of a partly decoded
    // one.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return QStringLiteral("No response body");
    return text;
}

std::optional<QString> decodeUtf8(const QByteArray& body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QUrl> requestUrl(const QUrl& base, const QString& path)
{
    const QUrl url(base.toString(QUrl::FullyEncoded) + path, QUrl::StrictMode);
    if (!url.isValid() || !HttpClient::isPermittedUrl(url))
        return std::nullopt;
    return url;
}

} // namespace

QUrl AssemblyAIService::configuredBaseUrl(const SettingsStore& settings)
{
    QString address = settings.stringValue(baseUrlSettingsKey(), defaultBaseAddress()).trimmed();
    if (address.isEmpty())
        address = defaultBaseAddress();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return QUrl(address + QStringLiteral("/v2"));
}

void AssemblyAIService::setDefaultKeyAccess(AssemblyAIKeyAccess access)
{
    std::lock_guard lock(defaultAccessMutex());
    // Only clients built after this call see the change: each client copies the pair when it is
    // constructed.
    defaultAccessStorage() = std::move(access);
}

AssemblyAIKeyAccess AssemblyAIService::defaultKeyAccess()
{
    std::lock_guard lock(defaultAccessMutex());
    // Returned by value, so the caller holds its own copy once the lock is released.
    return defaultAccessStorage();
}

AssemblyAIService::AssemblyAIService()
    : AssemblyAIService(configuredBaseUrl(SettingsStore::shared()), defaultKeyAccess())
{
}

AssemblyAIService::AssemblyAIService(QUrl baseUrl, AssemblyAIKeyAccess keyAccess, HttpClient* http,
                                     qint64 maxUploadBytes)
    : m_baseUrl(std::move(baseUrl))
    , m_keyAccess(std::move(keyAccess))
    , m_http(http)
    , m_maxUploadBytes(maxUploadBytes)
{
    // The key is read when a request needs it: a client is also made on the GUI thread (a status
    // check), and the keyring may wait behind an unlock prompt.
}

HttpClient& AssemblyAIService::http() const
{
    // Without an injected client, the shared HttpClient is used.
    return m_http ? *m_http : HttpClient::shared();
}

void AssemblyAIService::storeAPIKey(const QString& key)
{
    // The key is set in memory first, so this instance uses it even if storing fails.
    m_apiKey = key;
    // A missing storeKey function counts as a failed store.
    const bool stored = m_keyAccess.storeKey && m_keyAccess.storeKey(key);
    if (stored)
        keyLog(QStringLiteral("API key stored successfully"));
    else
        keyLog(QStringLiteral("Failed to store API key; it is kept for this session only"));
}

bool AssemblyAIService::hasAPIKey()
{
    reloadKey(false);
    return !m_apiKey.isEmpty();
}

void AssemblyAIService::reloadKey(bool duringStatusCheck)
{
    // Loads at most until a key is held: once m_apiKey is non-empty, from storeAPIKey or an
    // earlier load, it is never reread. Without a loadKey function nothing happens.
    if (!m_apiKey.isEmpty() || !m_keyAccess.loadKey)
        return;
    const APIKeyLookup key = m_keyAccess.loadKey();
    if (!key.key().isEmpty()) {
        m_apiKey = key.key();
        // duringStatusCheck changes only the log wording. A plain "not found" is not logged during
        // a status check.
        keyLog(duringStatusCheck ? QStringLiteral("API key retrieved during status check")
                                 : QStringLiteral("API key retrieved successfully"));
    } else if (key.isUnreadable()) {
        keyLog(QStringLiteral("The API key could not be read from the keyring"));
    } else if (!duringStatusCheck) {
        keyLog(QStringLiteral("No API key found in keychain or fallback storage"));
    }
}

bool AssemblyAIService::isValidTranscriptId(const QString& id)
{
    // 1 to 128 letters, digits, underscores or hyphens, so the id adds no '/', '?' or '%' when it
    // is appended to the URL path.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return pattern.match(id).hasMatch();
}

AssemblyAIService::Result<QString> AssemblyAIService::uploadAudio(const QString& filePath, CancelFlag cancel)
{
    reloadKey(false);
    // The checks run cheapest first: key, address, file existence, size, then the file header.
    if (m_apiKey.isEmpty())
        return {std::nullopt, makeError(401, QStringLiteral("API key not set"))};
    const std::optional<QUrl> url = requestUrl(m_baseUrl, QStringLiteral("/upload"));
    if (!url) {
        aaLog(QStringLiteral("❌ Upload address is not a valid HTTPS address: ") + m_baseUrl.toDisplayString());
        return {std::nullopt, makeError(400, QStringLiteral("Invalid upload URL"))};
    }

    aaLog(QStringLiteral("🔍 [CRITICAL] Uploading audio file: ") + filePath);
    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile())
        return {std::nullopt, makeError(404, QStringLiteral("Audio file not found: ") + filePath)};
    const qint64 size = info.size();
    aaLog(QStringLiteral("📊 [CRITICAL] File size: %1 bytes").arg(size));
    if (info.birthTime().isValid())
        aaLog(QStringLiteral("📊 File created: ") + info.birthTime().toString(Qt::ISODate));
    if (size == 0)
        return {std::nullopt, makeError(400, QStringLiteral("Audio file is empty (0 bytes)"))};
    // A file over m_maxUploadBytes fails with 413 before any network traffic.
    if (size > m_maxUploadBytes)
        return {std::nullopt,
                makeError(413, QStringLiteral("Audio file is too large to upload (%1 bytes; the service accepts at most "
                                              "%2 bytes)")
                                   .arg(size)
                                   .arg(m_maxUploadBytes))};

    // Only the header is read here; the body is streamed from the file by the HTTP layer.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt, ServiceError{QStringLiteral("File"), static_cast<int>(file.error()), file.errorString(), {}}};
    // Twelve bytes are read, but only the first four are examined, and only when all twelve came
    // back.
    const QByteArray head = file.read(12);
    file.close();
    if (size < suspiciouslySmallBytes)
        aaLog(QStringLiteral("⚠️ [CRITICAL] Audio file is suspiciously small (%1 bytes)").arg(size));
    aaLog(QStringLiteral("🔍 [MULTI-TRACK DEBUG] File extension: ") + info.suffix().toLower());
    if (head.size() >= 12) {
        const QByteArray magic = head.left(4);
        bool ascii = true;
        // The header is logged only if all four bytes are ASCII, which keeps raw binary out of the
        // log.
        for (const char c : magic)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        if (ascii) {
            aaLog(QStringLiteral("🔍 [MULTI-TRACK DEBUG] File header: ") + QString::fromLatin1(magic));
            if (magic == "RIFF")
                aaLog(QStringLiteral("✅ [MULTI-TRACK DEBUG] Valid WAV header found"));
            else
                aaLog(QStringLiteral("⚠️ [MULTI-TRACK DEBUG] File is not a standard WAV file"));
        }
    }

    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    // The key is sent as the bare Authorization value, with no scheme prefix.
    request.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("audio/wav")),
                       qMakePair(QByteArray("Authorization"), m_apiKey.toUtf8())};
    request.bodyFilePath = filePath;
    request.timeoutMs = 120000; // without any progress
    aaLog(QStringLiteral("🔄 Sending upload request to: ") + url->toDisplayString());
    // send returns the completed response; passing cancel on lets the caller stop a long upload.
    const HttpResponse response = http().send(request, {}, cancel);

    if (response.transportError) {
        aaLog(QStringLiteral("❌ Upload failed: ") + response.errorString);
        return {std::nullopt, transportError(response)};
    }
    aaLog(QStringLiteral("📊 Upload HTTP status: %1").arg(response.statusCode));
    // Any status of 400 or above becomes an error carrying that status and the body text.
    if (response.statusCode >= 400)
        return {std::nullopt, makeError(response.statusCode, QStringLiteral("Upload error: %1 - %2")
                                                                 .arg(response.statusCode)
                                                                 .arg(bodyText(response.body)))};
    if (response.body.isEmpty())
        return {std::nullopt, makeError(500, QStringLiteral("No data received from upload"))};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, jsonError(parseError)};
    // For a document that is not an object, object() gives an empty object, so reading
    // "upload_url" before the isObject test is harmless.
    const QJsonValue uploadUrl = document.object().value(QStringLiteral("upload_url"));
    if (!document.isObject() || !uploadUrl.isString())
        return {std::nullopt, makeError(500, QStringLiteral("Invalid upload response format: missing upload_url"))};
    aaLog(QStringLiteral("✅ Upload complete, upload URL: ") + uploadUrl.toString());
    // A successful upload returns a transcript id, not the upload URL: the transcript request
    // follows at once with the same cancel flag.
    return requestTranscript(uploadUrl.toString(), cancel);
}

AssemblyAIService::Result<QString> AssemblyAIService::requestTranscript(const QString& audioUrl, CancelFlag cancel)
{
    reloadKey(false);
    const std::optional<QUrl> url = requestUrl(m_baseUrl, QStringLiteral("/transcript"));
    if (!url)
        return {std::nullopt, makeError(400, QStringLiteral("Invalid URL"))};

    QJsonObject body;
    body.insert(QStringLiteral("audio_url"), audioUrl);
    // The speech model is always requested as "best".
    body.insert(QStringLiteral("speech_model"), QStringLiteral("best"));
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {qMakePair(QByteArray("Content-Type"), QByteArray("application/json")),
                       qMakePair(QByteArray("Authorization"), m_apiKey.toUtf8())};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeoutMs = 60000;
    aaLog(QStringLiteral("📝 Transcript request body: ") + QString::fromUtf8(request.body));
    aaLog(QStringLiteral("🔄 Sending transcript request to: ") + url->toDisplayString());

    // false selects the request-style logging, which also lists the reply headers.
    const Result<QJsonObject> checked = runTranscriptReplyChecks(http().send(request, {}, cancel), false);
    if (!checked.ok())
        return {std::nullopt, checked.error};
    // toString gives an empty string when "id" is not a string, and the id check rejects it
    // because at least one character is required.
    const QString id = checked.value->value(QStringLiteral("id")).toString();
    if (!isValidTranscriptId(id)) {
        aaLog(QStringLiteral("❌ [CRITICAL] Transcript id in the reply is not a valid id"));
        return {std::nullopt, makeError(500, QStringLiteral("Invalid transcript ID in response"))};
    }
    return {id, {}};
}

AssemblyAIService::Result<QJsonObject> AssemblyAIService::checkTranscriptStatus(const QString& transcriptId,
                                                                                CancelFlag cancel)
{
    // true keeps a missing key out of the "not found" log and words the success line for a status
    // check.
    reloadKey(true);
    if (m_apiKey.isEmpty()) {
        aaLog(QStringLiteral("[CRITICAL] ⚠️ API key missing during status check"));
        return {std::nullopt, makeError(401, QStringLiteral("API key not set"))};
    }
    if (!isValidTranscriptId(transcriptId)) {
        aaLog(QStringLiteral("❌ [CRITICAL] Refusing to check a malformed transcript id"));
        return {std::nullopt, makeError(400, QStringLiteral("Invalid transcript ID"))};
    }
    const std::optional<QUrl> url = requestUrl(m_baseUrl, QStringLiteral("/transcript/") + transcriptId);
    if (!url)
        return {std::nullopt, makeError(400, QStringLiteral("Invalid URL"))};
    aaLog(QStringLiteral("[CRITICAL] Checking status at: ") + url->toDisplayString());

    HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.headers = {qMakePair(QByteArray("Authorization"), m_apiKey.toUtf8())};
    request.timeoutMs = 30000;
    return runTranscriptReplyChecks(http().send(request, {}, cancel), true);
}

void AssemblyAIService::checkTranscriptStatusAsync(const QString& transcriptId,
                                                   std::function<void(Result<QJsonObject>)> completion)
{
    if (!isValidTranscriptId(transcriptId)) {
        if (completion)
            completion({std::nullopt, makeError(400, QStringLiteral("Invalid transcript ID"))});
        return;
    }
    // The same id and address checks as checkTranscriptStatus, run here so that a bad id is
    // reported without starting any work.
    if (!requestUrl(m_baseUrl, QStringLiteral("/transcript/") + transcriptId)) {
        if (completion)
            completion({std::nullopt, makeError(400, QStringLiteral("Invalid URL"))});
        return;
    }
    // The task gets a copy of this client, loaded key included, so it does not depend on this
    // object staying alive. An injected HttpClient pointer is copied too, and that client must
    // outlive the task. A key the copy loads stays in the copy.
    AssemblyAIService copy = *this;
    runWaitingWork([copy, transcriptId, completion]() mutable {
        Result<QJsonObject> result = copy.checkTranscriptStatus(transcriptId);
        if (completion)
            completion(std::move(result));
    });
}

AssemblyAIService::Result<QJsonObject> AssemblyAIService::runTranscriptReplyChecks(const HttpResponse& response,
                                                                                  bool statusCheck) const
{
    // Checks run in this order: transport failure, HTTP status, empty body, JSON parse, object
    // shape, the service's "error" field, and finally a string "id".
    if (response.transportError) {
        aaLog((statusCheck ? QStringLiteral("[CRITICAL] Status check error: ") : QStringLiteral("❌ Request error: ")) +
              response.errorString);
        return {std::nullopt, transportError(response)};
    }
    if (statusCheck) {
        aaLog(QStringLiteral("[CRITICAL] Status check HTTP code: %1").arg(response.statusCode));
    } else {
        aaLog(QStringLiteral("📊 Transcript request HTTP status: %1").arg(response.statusCode));
        QStringList headerTexts;
        for (const auto& [name, value] : response.headers)
            headerTexts << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value);
        aaLog(QStringLiteral("📊 Reply headers: ") + headerTexts.join(QStringLiteral(", ")));
    }
    if (response.statusCode >= 400) {
        const QString text = bodyText(response.body);
        if (statusCheck)
            aaLog(QStringLiteral("[CRITICAL] Status check error response: ") + text);
        return {std::nullopt,
                makeError(response.statusCode, QStringLiteral("API Error: %1 - %2").arg(response.statusCode).arg(text))};
    }
    // Both branches return the same error; the status check only adds a log line.
    if (response.body.isEmpty()) {
        if (statusCheck) {
            aaLog(QStringLiteral("[CRITICAL] No data in status check response"));
            return {std::nullopt, makeError(500, QStringLiteral("No data received"))};
        }
        return {std::nullopt, makeError(500, QStringLiteral("No data received"))};
    }

    aaLog(QStringLiteral("📊 Reply size: %1 bytes").arg(response.body.size()));
    // The preview is logged only when the body is valid UTF-8.
    if (const std::optional<QString> text = decodeUtf8(response.body))
        aaLog(QStringLiteral("🔍 Reply preview: ") + text->left(200) + QStringLiteral("..."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return {std::nullopt, jsonError(parseError)};
    if (!document.isObject())
        return {std::nullopt, makeError(500, QStringLiteral("Invalid response format"))};
    const QJsonObject object = document.object();

    // Gives a member's string value, or "missing" when it is absent or not a string.
    auto describe = [&object](const QString& key) {
        const QJsonValue value = object.value(key);
        return value.isString() ? value.toString() : QStringLiteral("missing");
    };
    const QJsonArray words = object.value(QStringLiteral("words")).toArray();
    QStringList firstWords;
    // At most three word texts are collected, for the log line only.
    for (int i = 0; i < words.size() && i < 3; ++i)
        firstWords << words.at(i).toObject().value(QStringLiteral("text")).toString();
    aaLog(QStringLiteral("🔍 Transcript object: %1 members, id: %2, status: %3, text length: %4, words: %5 (%6)")
              .arg(object.size())
              .arg(describe(QStringLiteral("id")), describe(QStringLiteral("status")))
              .arg(object.value(QStringLiteral("text")).isString()
                       ? QString::number(object.value(QStringLiteral("text")).toString().size())
                       : QStringLiteral("missing"))
              .arg(object.value(QStringLiteral("words")).isArray() ? QString::number(words.size())
                                                                    : QStringLiteral("missing"))
              .arg(firstWords.join(QLatin1Char(' '))));

    const QJsonValue error = object.value(QStringLiteral("error"));
    // A string "error" member fails the reply even with a status below 400. The raw message is
    // also kept in serviceMessage.
    if (error.isString()) {
        aaLog(QStringLiteral("❌ [CRITICAL] Service reported an error: ") + error.toString());
        ServiceError failure = makeError(500, QStringLiteral("API Error: ") + error.toString());
        failure.serviceMessage = error.toString();
        return {std::nullopt, failure};
    }

    const QJsonValue text = object.value(QStringLiteral("text"));
    // Blank text and a status other than "completed" are only logged, so an unfinished transcript
    // is still returned as a success.
    if (!text.isString() || text.toString().trimmed().isEmpty()) {
        aaLog(QStringLiteral("⚠️ Transcript text is missing or empty"));
    } else {
        const QString value = text.toString();
        aaLog(QStringLiteral("📊 Text length: %1 (trimmed %2), preview: %3...")
                  .arg(value.size())
                  .arg(value.trimmed().size())
                  .arg(value.left(100)));
    }
    const QJsonValue status = object.value(QStringLiteral("status"));
    if (!status.isString() || status.toString() != QLatin1String("completed"))
        aaLog(QStringLiteral("📊 Transcript status: ") + (status.isString() ? status.toString() : QStringLiteral("unknown")));

    // A string "id" is the one member a reply must have to pass.
    if (!object.value(QStringLiteral("id")).isString())
        return {std::nullopt, makeError(500, QStringLiteral("Transcript ID missing in response"))};
    return {object, {}};
}

} // namespace zelvora
