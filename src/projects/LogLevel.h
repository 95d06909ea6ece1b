#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// Severities of log messages. They are not ordered; logMessage looks at the case itself.
enum class LogLevel {
    error = 0,
    warning = 1,
    info = 2,
    debug = 3,
};

// The case for raw values 0 to 3, none otherwise.
std::optional<LogLevel> logLevelFromRawValue(int rawValue);
int rawValue(LogLevel level);

// Writes "❌ message" for errors and "⚠️ message" for warnings; info and debug write nothing.
void logMessage(LogLevel level, const QString& message);

} // namespace zelvora
