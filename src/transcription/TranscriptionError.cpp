/*
 * Turns each TranscriptionError kind into the two texts shown to the user, a message and a
 * recovery suggestion, and joins them into one failed transcription status. Only four kinds carry
 * a text of their own; the rest always read the same.
 */
#include "transcription/TranscriptionError.h"

namespace zelvora {

// Only the four kinds made with a text (service error, file not found, extraction failure, unknown
// error) append m_text after a fixed lead-in; every other kind ignores it. For example
// fileNotFound("/tmp/a.wav") gives "Audio file not found: /tmp/a.wav".
QString TranscriptionError::userMessage() const
{
    switch (m_kind) {
    case Kind::ServiceError:
        return QStringLiteral("Transcription service error: ") + m_text;
    case Kind::FileNotFound:
        return QStringLiteral("Audio file not found: ") + m_text;
    case Kind::ExtractionFailed:
        return QStringLiteral("Failed to extract audio: ") + m_text;
    case Kind::UnknownError:
        return QStringLiteral("Unknown error: ") + m_text;
    case Kind::NoAudioDetected:
        return QStringLiteral("No audio detected in the selected track");
    case Kind::UnsupportedFormat:
        return QStringLiteral("The audio format is not supported");
    case Kind::NetworkError:
        return QStringLiteral("Network connection problem");
    case Kind::ApiKeyMissing:
        return QStringLiteral("AssemblyAI API key not configured");
    case Kind::PermissionDenied:
        return QStringLiteral("Permission denied accessing audio file");
    case Kind::QueueProcessingError:
        return QStringLiteral("Error in transcription queue processing");
    case Kind::SilentAudio:
        return QStringLiteral("The selected audio track appears to be silent");
    case Kind::ApiKeyUnreadable:
        return QStringLiteral("The API key could not be read from the keyring.");
    }
    // Reached only when m_kind holds a value outside the listed enumerators.
    return {};
}

// Suggestions never include m_text, so the same kind always gets the same advice; UnknownError and
// QueueProcessingError share one.
QString TranscriptionError::recoverySuggestion() const
{
    switch (m_kind) {
    case Kind::ServiceError:
        return QStringLiteral("Try again later or check your internet connection");
    case Kind::FileNotFound:
        return QStringLiteral("The audio extraction may have failed. Try reimporting the video");
    case Kind::ExtractionFailed:
        return QStringLiteral("Try reimporting the video or converting it to a different format");
    case Kind::UnknownError:
    case Kind::QueueProcessingError:
        return QStringLiteral("Restart the app and try again");
    case Kind::NoAudioDetected:
        return QStringLiteral("Try selecting a different audio track from the audio track menu");
    case Kind::UnsupportedFormat:
        return QStringLiteral("Try converting your video to a standard format like MP4 with AAC audio");
    case Kind::NetworkError:
        return QStringLiteral("Check your internet connection and try again");
    case Kind::ApiKeyMissing:
        return QStringLiteral("Enter your AssemblyAI API key in the app preferences");
    case Kind::PermissionDenied:
        return QStringLiteral("Ensure the app has permission to access files");
    case Kind::SilentAudio:
        return QStringLiteral("Select a different audio track that contains speech");
    case Kind::ApiKeyUnreadable:
        return QStringLiteral("Unlock it and try again.");
    }
    return {};
}

// Both texts end up in one status text. For networkError that is "Network connection problem", a
// blank line, then "Check your internet connection and try again".
TranscriptionTypes::TranscriptionStatus TranscriptionError::failedStatus() const
{
    return TranscriptionTypes::TranscriptionStatus::failed(userMessage() + QStringLiteral("\n\n") + recoverySuggestion());
}

} // namespace zelvora
