#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace zelvora {

// The service family a conversation uses. The raw value is what the history file and the
// settings store hold; the display name is what the user sees.
enum class AIServiceType { claude, openAI };

// Both families in their fixed order: index 0 is claude, index 1 is openAI (the tab numbers).
QList<AIServiceType> allAIServiceTypes();
QString rawValue(AIServiceType type);      // "Claude", "OpenAI"
QString displayName(AIServiceType type);   // "Claude (Anthropic)", "GPT (OpenAI)"
// Exactly "Claude" or "OpenAI" (letter case included); anything else gives no value.
std::optional<AIServiceType> aiServiceTypeFromRawValue(const QString& raw);
// The position in allAIServiceTypes(), or -1.
int aiServiceTypeIndex(AIServiceType type);

} // namespace zelvora
