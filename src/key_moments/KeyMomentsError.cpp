/*
 * Builds each key-moments error's user-facing text from its kind and optional detail. It also
 * wraps a parser error while keeping that error's kind. The text is computed once in the
 * constructor and cached as a std::string, which what() returns.
 */
#include "key_moments/KeyMomentsError.h"

#include "projects/APIKeyLookup.h"

namespace zelvora {

KeyMomentsError::KeyMomentsError(Kind kind)
    : KeyMomentsError(kind, QString())
{
}

KeyMomentsError::KeyMomentsError(Kind kind, QString detail)
    : m_kind(kind), m_detail(std::move(detail))
{
    // Because the kind and detail are fixed from here on, the cached text stays correct, and the
    // pointer what() returns lives as long as the object.
    m_what = errorDescription().toStdString();
}

KeyMomentsError KeyMomentsError::parsingFailed(const KeyMomentParser::ParserError& error)
{
    // The parser's own description becomes the detail, so the message reads "Failed to parse AI
    // response: " followed by it. The parser's kind is kept separately for callers that branch on
    // it.
    KeyMomentsError wrapped(Kind::responseParsingFailed, error.errorDescription());
    wrapped.m_parserError = error.kind();
    return wrapped;
}

QString KeyMomentsError::errorDescription() const
{
    switch (m_kind) {
    case Kind::networkError: return QStringLiteral("Network error: ") + m_detail;
    case Kind::responseParsingFailed: return QStringLiteral("Failed to parse AI response: ") + m_detail;
    case Kind::serverError: return QStringLiteral("Server error: ") + m_detail;
    // Kinds without a detail ignore m_detail entirely, even if one was passed to the constructor.
    case Kind::apiKeyMissing: return QStringLiteral("AI service API key is missing. Please add your API key in settings.");
    case Kind::transcriptMissing: return QStringLiteral("No transcript found. Please transcribe the audio first.");
    case Kind::invalidResponse: return QStringLiteral("Invalid response from the server.");
    case Kind::rateLimitExceeded: return QStringLiteral("Rate limit exceeded. Please try again in a moment.");
    case Kind::contextLengthExceeded:
        return QStringLiteral("The transcript is too large for the AI's context window. Would you like to process it in chunks instead?");
    case Kind::cachedResponseParsingFailed: return QStringLiteral("Failed to parse cached AI response.");
    case Kind::noCachedResponseAvailable: return QStringLiteral("No cached response is available.");
    case Kind::invalidTimestampFormat: return QStringLiteral("Invalid timestamp format in transcript or response.");
    case Kind::serverOverloaded: return QStringLiteral("The AI service server is currently overloaded. Please try again later.");
    case Kind::storageFailed: return QStringLiteral("The key moments could not be saved. The earlier key moments are kept.");
    // This text comes from APIKeyLookup, so it can change without this file changing.
    case Kind::apiKeyUnreadable: return APIKeyLookup::unreadableMessage();
    }
    // Reached only for a Kind value outside the enumerators; what() is then empty.
    return {};
}

} // namespace zelvora
