#pragma once

#include "transcription/TranscriptionTypes.h"

#include <QString>

namespace zelvora {

// The failure kinds with which a transcription job can end, each with a message for the user
// and a suggestion of what to do.
class TranscriptionError {
public:
    enum class Kind {
        ServiceError,      // carries a message
        FileNotFound,      // carries the path
        ExtractionFailed,  // carries a message
        UnknownError,      // carries a message
        NoAudioDetected,
        UnsupportedFormat,
        NetworkError,
        ApiKeyMissing,
        PermissionDenied,
        QueueProcessingError,
        SilentAudio,
        ApiKeyUnreadable,  // a key may be stored, but the keyring did not give it
    };

    static TranscriptionError serviceError(const QString& message) { return {Kind::ServiceError, message}; }
    static TranscriptionError fileNotFound(const QString& path) { return {Kind::FileNotFound, path}; }
    static TranscriptionError extractionFailed(const QString& message) { return {Kind::ExtractionFailed, message}; }
    static TranscriptionError unknownError(const QString& message) { return {Kind::UnknownError, message}; }
    static TranscriptionError noAudioDetected() { return {Kind::NoAudioDetected}; }
    static TranscriptionError unsupportedFormat() { return {Kind::UnsupportedFormat}; }
    static TranscriptionError networkError() { return {Kind::NetworkError}; }
    static TranscriptionError apiKeyMissing() { return {Kind::ApiKeyMissing}; }
    static TranscriptionError apiKeyUnreadable() { return {Kind::ApiKeyUnreadable}; }
    static TranscriptionError permissionDenied() { return {Kind::PermissionDenied}; }
    static TranscriptionError queueProcessingError() { return {Kind::QueueProcessingError}; }
    static TranscriptionError silentAudio() { return {Kind::SilentAudio}; }

    Kind kind() const { return m_kind; }
    QString text() const { return m_text; }
    QString userMessage() const;
    QString recoverySuggestion() const;
    // `failed` with the message, two line breaks and the suggestion.
    TranscriptionTypes::TranscriptionStatus failedStatus() const;

private:
    TranscriptionError(Kind kind, QString text = {})
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    QString m_text;
};

} // namespace zelvora
