#pragma once

#include "FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <mutex>
#include <optional>

namespace zelvora::testing {

// A fake of the AssemblyAI v2 service on 127.0.0.1: POST /v2/upload gives {"upload_url"},
// POST /v2/transcript gives {"id","status":"queued"}, GET /v2/transcript/{id} walks through a
// scripted list of statuses and ends "completed" (with text, words and utterances, times in
// milliseconds) or "error" (with the service's message). Requests without the right
// "Authorization" header get 401. Any request can be answered differently through `setOverride`.
class FakeAssemblyAIServer {
public:
    struct Script {
        // Status words answered by the polls before the final one, in order.
        QStringList pendingStatuses;
        // Final state: "completed" or "error".
        QString finalStatus = QStringLiteral("completed");
        QString errorMessage = QStringLiteral("Audio duration is too short.");
        QString text = QStringLiteral("Hello there. How are you?");
        QJsonArray words = defaultWords();
        QJsonArray utterances;
    };

    explicit FakeAssemblyAIServer(QString apiKey = QStringLiteral("test-key-123"));

    // The address to put in the settings (no "/v2").
    QUrl address() const { return m_server.baseUrl(); }
    // The v2 base URL a client is built with.
    QUrl baseUrl() const;

    void setScript(Script script);
    // Answers a request instead of the normal behaviour when it returns a response.
    void setOverride(std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> override);
    void setKeepBodies(bool keep) { m_server.setKeepBodies(keep); }
    // Makes an id known to the status checks (a transcript requested before a restart).
    void registerTranscript(const QString& id);

    int uploadCount() const;
    int transcriptRequestCount() const;
    int statusCheckCount() const;
    qint64 lastUploadSize() const;
    QList<FakeHttpRequest> requests() const { return m_server.requests(); }

    static QJsonArray defaultWords();

private:
    FakeHttpResponse handle(const FakeHttpRequest& request);

    QString m_apiKey;
    mutable std::mutex m_mutex;
    Script m_script;
    std::function<std::optional<FakeHttpResponse>(const FakeHttpRequest&)> m_override;
    int m_uploads = 0;
    int m_transcriptRequests = 0;
    int m_statusChecks = 0;
    qint64 m_lastUploadSize = 0;
    int m_nextId = 1;
    QMap<QString, int> m_pollsById;
    FakeHttpServer m_server;
};

} // namespace zelvora::testing
