/*
 * Builds error values through named factories and turns each kind into its user-facing text. Kinds
 * that carry a detail put their own label before it. The other kinds use fixed sentences and keep
 * an empty detail, so two errors of such a kind always compare equal. apiKeyUnreadable takes its
 * wording from APIKeyLookup.
 */
#include "assistant/AIServiceError.h"

#include "projects/APIKeyLookup.h"

namespace zelvora {

AIServiceError::AIServiceError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
{
}

// The braced returns go through the private constructor, which these static members may call;
// kinds without a detail pass nothing and get an empty detail.
AIServiceError AIServiceError::networkError(const QString& d) { return {Kind::networkError, d}; }
AIServiceError AIServiceError::responseParsingFailed(const QString& d) { return {Kind::responseParsingFailed, d}; }
AIServiceError AIServiceError::serverError(const QString& m) { return {Kind::serverError, m}; }
AIServiceError AIServiceError::apiKeyMissing() { return {Kind::apiKeyMissing}; }
AIServiceError AIServiceError::invalidResponse() { return {Kind::invalidResponse}; }
AIServiceError AIServiceError::rateLimitExceeded() { return {Kind::rateLimitExceeded}; }
AIServiceError AIServiceError::contextLengthExceeded() { return {Kind::contextLengthExceeded}; }
AIServiceError AIServiceError::apiKeyUnreadable() { return {Kind::apiKeyUnreadable}; }

// The detail is appended unchanged, so networkError("timed out") reads "Network error: timed out";
// an empty detail leaves only the label.
QString AIServiceError::errorDescription() const
{
    switch (m_kind) {
    case Kind::networkError:
        return QStringLiteral("Network error: ") + m_detail;
    case Kind::responseParsingFailed:
        return QStringLiteral("Failed to parse AI response: ") + m_detail;
    case Kind::serverError:
        return QStringLiteral("Server error: ") + m_detail;
    case Kind::apiKeyMissing:
        return QStringLiteral("API key is missing. Please add your API key in settings.");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from the server.");
    case Kind::rateLimitExceeded:
        return QStringLiteral("Rate limit exceeded. Please try again in a moment.");
    case Kind::contextLengthExceeded:
        return QStringLiteral("The transcript is too large. Please try a shorter section.");
    case Kind::apiKeyUnreadable:
        return APIKeyLookup::unreadableMessage();
    }
    // Every enumerator returns above, so this is reached only if m_kind holds a value outside the
    // enum.
    return {};
}

} // namespace zelvora
