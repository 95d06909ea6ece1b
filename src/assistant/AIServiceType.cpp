/*
 * Maps the two service families to and from their stored raw strings and display names.
 * allAIServiceTypes is the one ordering that the raw-value lookup and the tab indexes follow.
 */
#include "assistant/AIServiceType.h"

namespace zelvora {

QList<AIServiceType> allAIServiceTypes()
{
    return {AIServiceType::claude, AIServiceType::openAI};
}

QString rawValue(AIServiceType type)
{
    // Anything other than claude reads as OpenAI.
    return type == AIServiceType::claude ? QStringLiteral("Claude") : QStringLiteral("OpenAI");
}

QString displayName(AIServiceType type)
{
    return type == AIServiceType::claude ? QStringLiteral("Claude (Anthropic)") : QStringLiteral("GPT (OpenAI)");
}

std::optional<AIServiceType> aiServiceTypeFromRawValue(const QString& raw)
{
    for (AIServiceType type : allAIServiceTypes()) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

int aiServiceTypeIndex(AIServiceType type)
{
    // indexOf returns a qsizetype; the list has two entries, so the cast cannot truncate.
    return static_cast<int>(allAIServiceTypes().indexOf(type));
}

} // namespace zelvora
