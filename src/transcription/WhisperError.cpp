/*
 * Builds each kind of transcription error and turns it into the text shown to the user. The two
 * kinds with a message append it to a fixed lead-in; the other three give a fixed text, the
 * initialization one naming the engine by WhisperBridgeAdapter::engineName.
 */
#include "transcription/WhisperError.h"

#include "transcription/WhisperBridgeAdapter.h"

namespace zelvora {

WhisperError WhisperError::transcriptionFailed(const QString& message) { return {Kind::transcriptionFailed, message}; }
WhisperError WhisperError::audioProcessingFailed(const QString& message) { return {Kind::audioProcessingFailed, message}; }
WhisperError WhisperError::initializationFailed() { return {Kind::initializationFailed}; }
WhisperError WhisperError::modelNotFound() { return {Kind::modelNotFound}; }
WhisperError WhisperError::unsupportedAudioFormat() { return {Kind::unsupportedAudioFormat}; }

QString WhisperError::errorDescription() const
{
    switch (m_kind) {
    case Kind::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + m_message;
    case Kind::audioProcessingFailed:
        return QStringLiteral("Audio processing failed: ") + m_message;
    case Kind::initializationFailed:
        return QStringLiteral("Failed to initialize ") + WhisperBridgeAdapter::engineName();
    case Kind::modelNotFound:
        return QStringLiteral("Model files not found. Please download the model first.");
    case Kind::unsupportedAudioFormat:
        return QStringLiteral("Unsupported audio format");
    }
    // Reached only when m_kind holds a value outside the named kinds; the description is then
    // empty.
    return {};
}

} // namespace zelvora
