#pragma once

#include <QString>
#include <functional>

namespace zelvora {

// The kind of a log line, shown as one emoji at its start.
enum class LogKind {
    Failure,   // ❌
    Success,   // ✅
    Warning,   // ⚠️
    Progress,  // 🔄
    Info,      // ℹ️
    Search,    // 🔍
    Security,  // 🔒
    Key,       // 🔑
    Folder,    // 📁
    Delete,    // 🗑️
};

QString logEmoji(LogKind kind);

// Builds a line in the system's format: optional "DEBUG: ", the kind's emoji, an optional
// bracketed tag such as "CRITICAL", then the message.
QString formatLogLine(LogKind kind, const QString& message, const QString& tag = {}, bool debug = true);

// Writes one finished line to standard output (thread-safe, one line at a time). Lines that
// report a failure or a warning are flushed at once; others go out with the output's buffer.
// Inside a QuietLogScope only the failures and warnings are written.
void logLine(const QString& line);

// Sends every buffered line to standard output now.
void flushLog();

// Shorthand for logLine(formatLogLine(...)).
void log(LogKind kind, const QString& message, const QString& tag = {}, bool debug = true);

// Tests can capture every line written; pass an empty function to restore standard output.
using LogSink = std::function<void(const QString&)>;
void setLogSink(LogSink sink);

} // namespace zelvora
