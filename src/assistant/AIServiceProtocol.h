#pragma once

#include "assistant/AIServiceError.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace zelvora {

class APIKeyCache;

// One earlier message of the conversation, as a backend sees it.
struct ChatHistoryItem {
    QString text;
    bool isUser = false;
};

// The outcome of a question: the reply text, an AIServiceError, or another kind of failure
// (described by its text).
struct AIServiceReply {
    std::optional<QString> text;
    std::optional<AIServiceError> error;
    std::optional<QString> otherError;

    bool ok() const { return text.has_value(); }
    static AIServiceReply success(QString reply) { return {std::move(reply), std::nullopt, std::nullopt}; }
    static AIServiceReply failure(AIServiceError e) { return {std::nullopt, std::move(e), std::nullopt}; }
    static AIServiceReply otherFailure(QString description) { return {std::nullopt, std::nullopt, std::move(description)}; }
};

using AIModelEntry = QPair<QString, QString>; // (id, name)

// A chat backend. sendMessage and testAPIKey block the calling thread for the exchange, so
// callers run them off the GUI thread. Implementations guard their own fields, so the GUI may
// ask for the key or the model while a send is running.
class AIServiceProtocol {
public:
    virtual ~AIServiceProtocol() = default;

    virtual AIServiceReply sendMessage(const QString& message, const QList<ChatHistoryItem>& history,
                                       const std::optional<QString>& transcript,
                                       const std::optional<QString>& project) = 0;
    // Uses the key and stores it securely; true when the secure store accepted it. Waits for the
    // keyring, so callers run it off the GUI thread.
    virtual bool setAPIKey(const QString& key) = 0;
    // Whether a key is held; never waits for the keyring.
    virtual bool hasAPIKey() = 0;
    // The process's memory of this backend's key, when the backend keeps its key there: until it
    // has loaded, hasAPIKey does not know yet, and its keyChanged tells when the answer may change.
    virtual APIKeyCache* keyCache() const { return nullptr; }
    // Sends a minimal request with the current key and model; never fails, only answers.
    virtual bool testAPIKey() = 0;
    virtual QList<AIModelEntry> getAvailableModels() const = 0;
    virtual void setModel(const QString& id) = 0;
    virtual QString getCurrentModel() const = 0;
};

} // namespace zelvora
