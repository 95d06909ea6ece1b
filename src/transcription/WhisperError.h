/*
 * Describes a transcription failure as a kind plus a message that may be empty; only the static
 * factories can create one, since the constructor is private.
 */
#pragma once

#include <QString>

namespace zelvora {

// The failures of on-device transcription, with the texts an error view shows.
class WhisperError {
public:
    enum class Kind { transcriptionFailed, audioProcessingFailed, initializationFailed, modelNotFound, unsupportedAudioFormat };

    static WhisperError transcriptionFailed(const QString& message);
    static WhisperError audioProcessingFailed(const QString& message);
    static WhisperError initializationFailed();
    static WhisperError modelNotFound();
    static WhisperError unsupportedAudioFormat();

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString errorDescription() const;

    // Equal only when both kind and message match, so two failures of one kind with different
    // messages differ.
    friend bool operator==(const WhisperError&, const WhisperError&) = default;

private:
    WhisperError(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};

} // namespace zelvora
