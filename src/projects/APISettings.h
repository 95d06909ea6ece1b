#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// The preferred services.
struct APISettings {
    enum class AIService { claude, openAI, openRouter };
    // A settings choice, not the transcription engine itself.
    enum class TranscriptionService { assemblyAI, whisperLocal };

    AIService defaultAIService = AIService::claude;
    TranscriptionService defaultTranscriptionService = TranscriptionService::assemblyAI;

    bool operator==(const APISettings&) const = default;

    static QString rawValue(AIService service);
    static QString rawValue(TranscriptionService service);
    // Exact, case-sensitive match of the raw value; none for any other text.
    static std::optional<AIService> aiServiceFromRawValue(const QString& text);
    static std::optional<TranscriptionService> transcriptionServiceFromRawValue(const QString& text);
    static QList<AIService> allAIServices();
    static QList<TranscriptionService> allTranscriptionServices();

    QJsonObject toJson() const;
    static std::optional<APISettings> fromJson(const QJsonObject& object);
};

} // namespace zelvora
