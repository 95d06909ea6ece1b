#pragma once

#include "platform/HttpClient.h"
#include "projects/APIKeyLookup.h"
#include "transcription/ServiceError.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace zelvora {

class SettingsStore;

// Where the client finds and stores the user's AssemblyAI key (the keyring through the settings
// subsystem's key manager, wired at composition time). Either function may be empty.
struct AssemblyAIKeyAccess {
    std::function<APIKeyLookup()> loadKey;
    std::function<bool(const QString&)> storeKey;
};

// Client of the AssemblyAI transcription service (REST API v2): upload of an extracted audio
// file, transcript request and status checks. Calls block the calling thread (run them off the
// GUI thread); the async status check runs on the global thread pool.
class AssemblyAIService {
public:
    template <typename T>
    struct Result {
        std::optional<T> value;
        ServiceError error;
        bool ok() const { return value.has_value(); }
    };

    // Settings key of the service's address; the default is the real service.
    static QString baseUrlSettingsKey() { return QStringLiteral("Zelvora.assemblyAIBaseURL"); }
    static QString defaultBaseAddress() { return QStringLiteral("https://api.assemblyai.com"); }
    // The service's upload limit for one local file (2.2 GB).
    static constexpr qint64 defaultMaxUploadBytes = 2'200'000'000LL;
    // Audio files smaller than this hold no usable speech.
    static constexpr qint64 suspiciouslySmallBytes = 1000;

    // The v2 base URL from the setting (address + "/v2").
    static QUrl configuredBaseUrl(const SettingsStore& settings);

    // Key access used by clients made without explicit access; set once at start-up.
    static void setDefaultKeyAccess(AssemblyAIKeyAccess access);
    static AssemblyAIKeyAccess defaultKeyAccess();

    // A client on the configured address with the default key access.
    AssemblyAIService();
    AssemblyAIService(QUrl baseUrl, AssemblyAIKeyAccess keyAccess, HttpClient* http = nullptr,
                      qint64 maxUploadBytes = defaultMaxUploadBytes);

    QUrl baseUrl() const { return m_baseUrl; }
    // Reads the key when it was not read yet (blocking, like the requests).
    bool hasAPIKey();

    // Uses the key for this client and stores it in the keyring. Nothing is written in plain text:
    // when the keyring refuses it, the key lives in this client only.
    void storeAPIKey(const QString& key);

    // Uploads the file (streamed, memory stays flat) and requests its transcript; the result is
    // the new transcript's id.
    Result<QString> uploadAudio(const QString& filePath, CancelFlag cancel = {});
    Result<QString> requestTranscript(const QString& audioUrl, CancelFlag cancel = {});
    // The service's transcript object for the id. A transcript the service reports as failed
    // comes back as an error whose `serviceMessage` holds the service's text.
    Result<QJsonObject> checkTranscriptStatus(const QString& transcriptId, CancelFlag cancel = {});
    // The same check on a pool thread, which also reads the key (the keyring may wait behind a
    // prompt, and this is called from the GUI thread). A bad id or address completes on the
    // calling thread before this returns.
    void checkTranscriptStatusAsync(const QString& transcriptId, std::function<void(Result<QJsonObject>)> completion);

    // Ids received from the service go into URL paths: letters, digits, "-" and "_" only.
    static bool isValidTranscriptId(const QString& id);

private:
    void reloadKey(bool duringStatusCheck);
    HttpClient& http() const;
    Result<QJsonObject> runTranscriptReplyChecks(const HttpResponse& response, bool statusCheck) const;

    QUrl m_baseUrl;
    QString m_apiKey;
    AssemblyAIKeyAccess m_keyAccess;
    HttpClient* m_http = nullptr;
    qint64 m_maxUploadBytes = defaultMaxUploadBytes;
};

} // namespace zelvora
