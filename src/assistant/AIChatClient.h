#pragma once

#include "assistant/AIClientDependencies.h"
#include "assistant/AIServiceProtocol.h"
#include "projects/KeychainManager.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <memory>
#include <mutex>

namespace zelvora {

struct HttpRequest;
struct HttpResponse;

// What the chat clients share: the key (read from its provider's key cache, so every client of a
// provider sends the key last saved), the model, the gap between chat requests, the POST to the
// endpoint and the key test. A client supplies its name, its provider, its headers and its bodies.
class AIChatClient : public AIServiceProtocol {
public:
    static constexpr double minTimeBetweenRequests = 1.0; // seconds

    QUrl baseURL() const { return m_baseURL; }
    // Waits until the minimum gap since the last chat request has passed.
    void waitForRateLimit();
    bool enableDebugLogging = true;

    AIServiceReply sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                               const std::optional<QString>& transcript, const std::optional<QString>& project) override;
    bool setAPIKey(const QString& key) override;
    // Whether the key cache knows a key; starts its first read when none ran yet.
    bool hasAPIKey() override;
    bool testAPIKey() override;
    APIKeyCache* keyCache() const override { return m_keys; }
    void setModel(const QString& id) override;
    QString getCurrentModel() const override;

protected:
    AIChatClient(AIClientDependencies dependencies, KeychainManager::APIProvider provider, const QString& logTag,
                 const QString& serviceName, const QUrl& baseURL, const QString& initialModel);

    // The name used in log lines and error texts ("Claude", "OpenAI", "OpenRouter").
    QString serviceName() const { return m_serviceName; }
    virtual QString selectedModelSettingsKey() const = 0;
    virtual QList<QPair<QByteArray, QByteArray>> authHeaders(const QString& key) const = 0;
    virtual QJsonObject chatBody(const QString& model, const QString& message, const QList<ChatHistoryItem>& history,
                                 const std::optional<QString>& transcript) const = 0;
    virtual QJsonObject keyTestRequestBody(const QString& model) const = 0;
    // Picks the answer text out of a successful reply.
    virtual std::optional<QString> answerText(const QJsonDocument& reply) const = 0;
    // Hooks around a chat request, for extra log lines.
    virtual void beforeChatRequest(const std::optional<QString>& /*transcript*/) {}
    virtual void afterChatReply(const AIServiceReply& /*reply*/) {}
    // Called after an id outside the catalogue was refused.
    virtual void onUnknownModel(const QString& /*id*/) {}

    void debugLog(const QString& text) const;
    const AIClientDependencies& deps() const { return m_deps; }
    APIKeyCache& keys() const { return *m_keys; }
    // Makes `saved` the current model when the catalogue knows it.
    void restoreModel(const QString& saved);
    // Makes `id` the current model and saves it in the settings.
    void useModel(const QString& id);
    // Does the same with `replacement`, unless the current model's id contains `family`;
    // tells whether it switched.
    bool switchModelUnlessIn(const QString& family, const QString& replacement);

private:
    HttpRequest makeRequest(const QString& key, const QJsonObject& body) const;

    AIClientDependencies m_deps;
    std::shared_ptr<APIKeyCache> m_ownKeys;
    APIKeyCache* m_keys = nullptr;
    QString m_logTag;
    QString m_serviceName;
    QUrl m_baseURL;
    mutable std::mutex m_mutex;
    QString m_currentModel;
    std::optional<double> m_lastRequestTime; // monotonic seconds
};

} // namespace zelvora
