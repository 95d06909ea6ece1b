#include "transcription/WhisperEngineJob.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace zelvora {

namespace {

// The engine processes that run now. Each is held by a process file descriptor, which names that
// one process even after it has ended and been reaped, so a signal never reaches another process
// that was given the same id later; where the system has none, by its id.
struct RunningEngine {
    qint64 pid = 0;
    int pidfd = -1;
};

struct RunningEngines {
    std::mutex mutex;
    std::condition_variable changed;
    QHash<qint64, RunningEngine> byPid;
};

RunningEngines& runningEngines()
{
    // Never destroyed: the threads that run engines may outlast static destruction.
    static auto* engines = new RunningEngines;
    return *engines;
}

int openProcess(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
}

void sendSignal(const RunningEngine& engine, int signal)
{
    if (engine.pidfd >= 0)
        ::syscall(SYS_pidfd_send_signal, engine.pidfd, signal, nullptr, 0);
    else
        ::kill(pid_t(engine.pid), signal);
}

// How long a cancelled engine gets to end on its own before it is killed.
constexpr int kTerminateGraceMs = 250;

} // namespace

WhisperEngineJob::WhisperEngineJob(QString program, QString modelPath, QString wavPath, QString outputPrefix, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_modelPath(std::move(modelPath))
    , m_wavPath(std::move(wavPath))
    , m_outputPrefix(std::move(outputPrefix))
{
}

QStringList WhisperEngineJob::arguments(const QString& modelPath, const QString& wavPath, const QString& outputPrefix)
{
    return {QStringLiteral("-m"), modelPath, QStringLiteral("-f"), wavPath, QStringLiteral("-oj"),
            QStringLiteral("-of"), outputPrefix, QStringLiteral("-pp")};
}

std::optional<int> WhisperEngineJob::parseProgressLine(const QString& line)
{
    // whisper.cpp pads the number ("progress =  35%") and, when a window jumps past the end of
    // the audio, reports more than 100 ("progress = 1079%"): any number is read and clamped.
    static const QRegularExpression pattern(QStringLiteral("progress\\s*=\\s*([-+]?\\d+(?:\\.\\d+)?)\\s*%"));
    const auto match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    // A number too long for a double reads as infinite (or not at all): past either end it is
    // the end itself; only a finite value is converted.
    const double value = match.captured(1).toDouble();
    if (std::isnan(value))
        return std::nullopt;
    if (!std::isfinite(value))
        return value > 0 ? 100 : 0;
    return int(std::clamp(value, 0.0, 100.0));
}

std::optional<WhisperEngineJob::Output> WhisperEngineJob::parseOutput(const QByteArray& json, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("The engine's output is not valid JSON (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    const QJsonValue transcription = document.object().value(QStringLiteral("transcription"));
    if (!transcription.isArray()) {
        if (error)
            *error = QStringLiteral("The engine's output has no transcription");
        return std::nullopt;
    }
    Output output;
    QStringList texts;
    for (const QJsonValue& item : transcription.toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonObject offsets = entry.value(QStringLiteral("offsets")).toObject();
        const double from = offsets.value(QStringLiteral("from")).toDouble(-1);
        const double to = offsets.value(QStringLiteral("to")).toDouble(-1);
        if (!entry.value(QStringLiteral("text")).isString() || !std::isfinite(from) || !std::isfinite(to) || from < 0 || to < from) {
            if (error)
                *error = QStringLiteral("The engine's output has a malformed segment");
            return std::nullopt;
        }
        TranscriptSegment segment;
        segment.text = entry.value(QStringLiteral("text")).toString().trimmed();
        segment.startTime = from / 1000.0;
        segment.endTime = to / 1000.0;
        if (!segment.text.isEmpty())
            texts << segment.text;
        output.segments << segment;
    }
    output.text = texts.join(QLatin1Char(' '));
    return output;
}

bool WhisperEngineJob::fail(const QString& error)
{
    m_error = error;
    emit finished(this, false);
    return false;
}

void WhisperEngineJob::consume(const QByteArray& bytes)
{
    m_pending += bytes;
    while (true) {
        // whisper.cpp ends progress lines with a newline; some builds use a carriage return.
        qsizetype end = -1;
        for (qsizetype i = 0; i < m_pending.size(); ++i) {
            if (m_pending[i] == '\n' || m_pending[i] == '\r') {
                end = i;
                break;
            }
        }
        if (end < 0)
            break;
        const QString line = QString::fromUtf8(m_pending.left(end)).trimmed();
        m_pending.remove(0, end + 1);
        if (line.isEmpty())
            continue;
        if (auto percent = parseProgressLine(line)) {
            emit progressUpdated(*percent);
            continue;
        }
        m_tail << line;
        if (m_tail.size() > 5)
            m_tail.removeFirst();
    }
}

void WhisperEngineJob::endAllRunning(std::chrono::milliseconds grace)
{
    RunningEngines& engines = runningEngines();
    std::unique_lock lock(engines.mutex);
    for (const RunningEngine& engine : std::as_const(engines.byPid))
        sendSignal(engine, SIGTERM);
    if (engines.changed.wait_for(lock, grace, [&] { return engines.byPid.isEmpty(); }))
        return;
    for (const RunningEngine& engine : std::as_const(engines.byPid))
        sendSignal(engine, SIGKILL);
}

int WhisperEngineJob::runningCount()
{
    RunningEngines& engines = runningEngines();
    std::lock_guard lock(engines.mutex);
    return int(engines.byPid.size());
}

bool WhisperEngineJob::run(const std::atomic_bool* cancel)
{
    const QString jsonPath = m_outputPrefix + QStringLiteral(".json");
    QFile::remove(jsonPath);
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Should this process end without ending the engine (killed, crashed), the engine is killed
    // too. The signal follows the thread that starts the engine: this one, which waits below
    // until the engine has ended. An engine whose parent went before this took hold ends at once.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
    });
    process.start(m_program, arguments(m_modelPath, m_wavPath, m_outputPrefix));
    if (!process.waitForStarted(10000))
        return fail(QStringLiteral("Cannot start the speech engine %1: %2").arg(m_program, process.errorString()));

    RunningEngines& engines = runningEngines();
    const RunningEngine running{process.processId(), openProcess(process.processId())};
    {
        std::lock_guard lock(engines.mutex);
        engines.byPid.insert(running.pid, running);
    }
    const auto ended = [&] {
        std::lock_guard lock(engines.mutex);
        if (engines.byPid.remove(running.pid))
            engines.changed.notify_all();
        if (running.pidfd >= 0)
            ::close(running.pidfd);
    };

    while (process.state() != QProcess::NotRunning) {
        if (cancel && cancel->load()) {
            // Asked to end first; killed when it does not.
            process.terminate();
            if (!process.waitForFinished(kTerminateGraceMs)) {
                process.kill();
                process.waitForFinished(5000);
            }
            ended();
            m_cancelled = true;
            m_error = QStringLiteral("Transcription was cancelled");
            emit finished(this, false);
            return false;
        }
        process.waitForReadyRead(50);
        consume(process.readAll());
    }
    ended();
    consume(process.readAll());
    consume("\n");

    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString detail = m_tail.isEmpty() ? QString() : QStringLiteral(": ") + m_tail.join(QStringLiteral(" / "));
        return fail(process.exitStatus() != QProcess::NormalExit
                        ? QStringLiteral("The speech engine crashed%1").arg(detail)
                        : QStringLiteral("The speech engine failed with exit code %1%2").arg(process.exitCode()).arg(detail));
    }
    QFile json(jsonPath);
    if (!json.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("The speech engine wrote no result file"));
    QString error;
    auto output = parseOutput(json.readAll(), &error);
    if (!output)
        return fail(error);
    m_output = *output;
    emit finished(this, true);
    return true;
}

} // namespace zelvora
