#include "platform/Log.h"

#include "platform/QuietLogScope.h"

#include <cstdio>
#include <mutex>

namespace zelvora {

namespace {
std::mutex& logMutex()
{
    static std::mutex mutex;
    return mutex;
}
LogSink& sinkRef()
{
    static LogSink sink;
    return sink;
}

// A line that reports a problem: it is never dropped, and it reaches the output at once.
bool reportsProblem(const QString& line)
{
    return line.contains(QStringLiteral("❌")) || line.contains(QStringLiteral("⚠️"));
}
} // namespace

QString logEmoji(LogKind kind)
{
    switch (kind) {
    case LogKind::Failure: return QStringLiteral("❌");
    case LogKind::Success: return QStringLiteral("✅");
    case LogKind::Warning: return QStringLiteral("⚠️");
    case LogKind::Progress: return QStringLiteral("🔄");
    case LogKind::Info: return QStringLiteral("ℹ️");
    case LogKind::Search: return QStringLiteral("🔍");
    case LogKind::Security: return QStringLiteral("🔒");
    case LogKind::Key: return QStringLiteral("🔑");
    case LogKind::Folder: return QStringLiteral("📁");
    case LogKind::Delete: return QStringLiteral("🗑️");
    }
    return {};
}

QString formatLogLine(LogKind kind, const QString& message, const QString& tag, bool debug)
{
    QString line;
    if (debug)
        line += QStringLiteral("DEBUG: ");
    line += logEmoji(kind);
    line += QLatin1Char(' ');
    if (!tag.isEmpty())
        line += QLatin1Char('[') + tag + QStringLiteral("] ");
    line += message;
    return line;
}

void logLine(const QString& line)
{
    const bool problem = reportsProblem(line);
    if (!problem && QuietLogScope::isActive())
        return;
    std::lock_guard lock(logMutex());
    if (sinkRef()) {
        sinkRef()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Standard output keeps its own buffering (by line on a terminal): a flush per line costs a
    // write to the file or pipe for every line. Problems go out at once; the rest follows with
    // the buffer, at the latest when the process ends or flushLog is called.
    if (problem)
        std::fflush(stdout);
}

void flushLog()
{
    std::lock_guard lock(logMutex());
    std::fflush(stdout);
}

void log(LogKind kind, const QString& message, const QString& tag, bool debug)
{
    logLine(formatLogLine(kind, message, tag, debug));
}

void setLogSink(LogSink sink)
{
    std::lock_guard lock(logMutex());
    sinkRef() = std::move(sink);
}

} // namespace zelvora
