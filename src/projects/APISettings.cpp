/*
 * Maps the preferred AI and transcription services to stable text names and back, and stores the
 * pair as a JSON object. Each enum is read only through these exact names, so the JSON round-trips
 * for every listed service.
 */
#include "projects/APISettings.h"

#include <QJsonValue>

namespace zelvora {

QString APISettings::rawValue(AIService service)
{
    switch (service) {
    case AIService::claude: return QStringLiteral("claude");
    case AIService::openAI: return QStringLiteral("openAI");
    case AIService::openRouter: return QStringLiteral("openRouter");
    }
    // An enum value outside the listed cases gives an empty string. No raw-value lookup matches
    // it, so it cannot be read back.
    return {};
}

QString APISettings::rawValue(TranscriptionService service)
{
    switch (service) {
    case TranscriptionService::assemblyAI: return QStringLiteral("assemblyAI");
    case TranscriptionService::whisperLocal: return QStringLiteral("whisperLocal");
    }
    return {};
}

std::optional<APISettings::AIService> APISettings::aiServiceFromRawValue(const QString& text)
{
    // A linear search over the listed services, so a name that is not listed, such as "Claude"
    // with a capital letter, gives none.
    for (AIService service : allAIServices()) {
        if (rawValue(service) == text)
            return service;
    }
    return std::nullopt;
}

std::optional<APISettings::TranscriptionService> APISettings::transcriptionServiceFromRawValue(const QString& text)
{
    for (TranscriptionService service : allTranscriptionServices()) {
        if (rawValue(service) == text)
            return service;
    }
    return std::nullopt;
}

QList<APISettings::AIService> APISettings::allAIServices()
{
    return {AIService::claude, AIService::openAI, AIService::openRouter};
}

QList<APISettings::TranscriptionService> APISettings::allTranscriptionServices()
{
    return {TranscriptionService::assemblyAI, TranscriptionService::whisperLocal};
}

QJsonObject APISettings::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("defaultAIService"), rawValue(defaultAIService));
    object.insert(QStringLiteral("defaultTranscriptionService"), rawValue(defaultTranscriptionService));
    return object;
}

std::optional<APISettings> APISettings::fromJson(const QJsonObject& object)
{
    const QJsonValue ai = object.value(QStringLiteral("defaultAIService"));
    const QJsonValue transcription = object.value(QStringLiteral("defaultTranscriptionService"));
    // Missing keys or keys that are not strings reject the whole object; no default is filled in.
    if (!ai.isString() || !transcription.isString())
        return std::nullopt;
    const auto aiService = aiServiceFromRawValue(ai.toString());
    const auto transcriptionService = transcriptionServiceFromRawValue(transcription.toString());
    // One unknown name rejects both, so the result is never half read.
    if (!aiService || !transcriptionService)
        return std::nullopt;
    return APISettings{*aiService, *transcriptionService};
}

} // namespace zelvora
