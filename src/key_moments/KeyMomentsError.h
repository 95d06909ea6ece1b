#pragma once

#include "key_moments/KeyMomentParser.h"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace zelvora {

// The key-moments engine's errors, each with its user-facing text. Every failed request reaches
// its caller as exactly one of them.
class KeyMomentsError : public std::exception {
public:
    enum class Kind {
        networkError,
        responseParsingFailed,
        serverError,
        apiKeyMissing,
        transcriptMissing,
        invalidResponse,
        rateLimitExceeded,
        contextLengthExceeded,
        cachedResponseParsingFailed,
        noCachedResponseAvailable,
        invalidTimestampFormat,
        serverOverloaded,
        // The moments could not be stored; the earlier ones are kept.
        storageFailed,
        // A key may be stored, but the keyring did not give it (locked, unlock prompt dismissed).
        apiKeyUnreadable,
    };

    explicit KeyMomentsError(Kind kind);
    // networkError and responseParsingFailed carry the underlying error's description; serverError
    // carries the server's message.
    KeyMomentsError(Kind kind, QString detail);
    // responseParsingFailed caused by the parser.
    static KeyMomentsError parsingFailed(const KeyMomentParser::ParserError& error);

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    // The parser's error when the answer could not be read.
    std::optional<KeyMomentParser::ParserError::Kind> parserError() const { return m_parserError; }
    QString errorDescription() const;
    QString localizedDescription() const { return errorDescription(); }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_detail;
    std::optional<KeyMomentParser::ParserError::Kind> m_parserError;
    std::string m_what;
};

} // namespace zelvora
