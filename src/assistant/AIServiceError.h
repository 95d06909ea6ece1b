#pragma once

#include <QString>

namespace zelvora {

// How a chat backend fails. The wrapped error of networkError and responseParsingFailed is kept
// as its description, which is all anyone reads of it.
class AIServiceError {
public:
    enum class Kind {
        networkError,
        responseParsingFailed,
        serverError,
        apiKeyMissing,
        invalidResponse,
        rateLimitExceeded,
        contextLengthExceeded,
        // A key may be stored, but the keyring did not give it (locked, unlock prompt dismissed).
        apiKeyUnreadable,
    };

    static AIServiceError networkError(const QString& underlyingDescription);
    static AIServiceError responseParsingFailed(const QString& underlyingDescription);
    static AIServiceError serverError(const QString& message);
    static AIServiceError apiKeyMissing();
    static AIServiceError invalidResponse();
    static AIServiceError rateLimitExceeded();
    static AIServiceError contextLengthExceeded();
    static AIServiceError apiKeyUnreadable();

    Kind kind() const { return m_kind; }
    // The payload: the wrapped error's description, or the server message.
    QString detail() const { return m_detail; }
    // The user-facing text; also the localized description.
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }

    friend bool operator==(const AIServiceError& a, const AIServiceError& b)
    {
        return a.m_kind == b.m_kind && a.m_detail == b.m_detail;
    }

private:
    AIServiceError(Kind kind, QString detail = {});
    Kind m_kind;
    QString m_detail;
};

} // namespace zelvora
