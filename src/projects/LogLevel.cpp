/*
 * Converts between log levels and their raw integers, and writes error and warning messages with a
 * marker through logLine while dropping info and debug.
 */
#include "projects/LogLevel.h"

#include "platform/Log.h"

namespace zelvora {

std::optional<LogLevel> logLevelFromRawValue(int rawValue)
{
    switch (rawValue) {
    case 0: return LogLevel::error;
    case 1: return LogLevel::warning;
    case 2: return LogLevel::info;
    case 3: return LogLevel::debug;
    // Any other integer, e.g. -1 or 4, gives none.
    default: return std::nullopt;
    }
}

int rawValue(LogLevel level)
{
    // Equal to the declared enumerator values 0 to 3, so it is the inverse of
    // logLevelFromRawValue.
    return static_cast<int>(level);
}

void logMessage(LogLevel level, const QString& message)
{
    switch (level) {
    case LogLevel::error:
        logLine(QStringLiteral("❌ ") + message);
        return;
    case LogLevel::warning:
        logLine(QStringLiteral("⚠️ ") + message);
        return;
    case LogLevel::info:
    case LogLevel::debug:
        return;
    }
}

} // namespace zelvora
