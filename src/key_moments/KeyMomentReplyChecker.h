#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// Checks and repairs of a model's key-moments answer, as pure functions of its text.
class KeyMomentReplyChecker {
public:
    // Whether the answer looks like the required format (a header and a moment line); what is
    // missing is logged. Missing quotes only warn.
    static bool validateResponseFormat(const QString& response);
    // Rewrites an answer without "#SECTION:" headers by fixed rules: Markdown headings and list
    // items become sections and moments at time 0; a text with neither becomes `placeholder()`.
    static QString reformatResponse(const QString& response);
    // The text between "<transcript_breakdown>" and "</transcript_breakdown>", trimmed.
    static std::optional<QString> extractTranscriptBreakdown(const QString& response);
    // What reformatResponse answers for a text it cannot read: a made-up moment, never stored.
    static QString placeholder();
};

} // namespace zelvora
