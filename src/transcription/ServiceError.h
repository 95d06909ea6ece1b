#pragma once

#include <QString>

namespace zelvora {

// An error object as the engine's clients pass it on: a text domain ("AssemblyAIService",
// "TranscriptionService", ...), an integer code and a user-facing description.
struct ServiceError {
    QString domain;
    int code = 0;
    QString description;

    // For a transcript the cloud service itself marked as failed: the service's own message.
    QString serviceMessage;

    bool isTranscriptFailure() const { return !serviceMessage.isEmpty(); }
    QString toString() const { return QStringLiteral("%1 (%2 %3)").arg(description, domain).arg(code); }
};

} // namespace zelvora
