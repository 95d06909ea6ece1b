/*
 * Writes a JSON crash report from inside a fatal-signal handler and later uploads the reports left
 * on disk. Everything the handler needs, the report text up to the signal number and the encoded
 * folder path, is built ahead of time by publishPrefix and published through an atomic pointer, so
 * the handler only formats integers and calls open, write, close and raise. start, setContext and
 * setUser rebuild that state under the global owner lock and then the instance lock, in that
 * order. Uploading posts each pending file and deletes it only after a success.
 */
#include "app/CrashReporter.h"

#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/WaitingWork.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace zelvora {

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// kSignalCount also sizes g_previous, so each installed handler has a saved one to restore.
constexpr int kSignalCount = sizeof(kFatalSignals) / sizeof(kFatalSignals[0]);

// What the signal handler needs, prepared in advance: the handler itself only formats numbers
// and calls open/write/close.
struct HandlerState {
    QByteArray prefix;    // report text up to the signal number
    QByteArray directory; // folder of the report files
};

// Read by the handler without locking; writers store only a fully built state, so the handler sees
// null or a complete prefix.
std::atomic<HandlerState*> g_state{nullptr};
std::mutex g_ownerMutex;
// The one reporter holding the signal handlers; guarded by g_ownerMutex.
CrashReporter* g_owner = nullptr;
std::vector<std::unique_ptr<HandlerState>> g_states; // kept alive while the handlers may read them
// g_previous[i] is the action that was in place for kFatalSignals[i] before start.
struct sigaction g_previous[kSignalCount];

void writeAll(int fd, const char* data, size_t length)
{
    // write may take only part of the buffer; the loop continues from where it stopped and gives
    // up on an error or zero, as nothing else can be done inside a handler.
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written <= 0)
            return;
        data += written;
        length -= static_cast<size_t>(written);
    }
}

size_t formatNumber(long long value, char* out)
{
    char digits[24];
    size_t count = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also covers the most negative value, whose magnitude does
    // not fit in a long long.
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    // The do-while emits "0" for zero. Digits are collected least significant first and copied
    // back reversed: -42 collects '2','4' and writes "-42", returning 3.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0 && count < sizeof(digits));
    size_t length = 0;
    if (negative)
        out[length++] = '-';
    while (count > 0)
        out[length++] = digits[--count];
    return length;
}

extern "C" void zelvoraCrashSignalHandler(int signalNumber)
{
    const HandlerState* state = g_state.load();
    if (state) {
        char path[4096];
        size_t length = 0;
        const size_t dirLength = static_cast<size_t>(state->directory.size());
        // The 64 bytes of slack hold "/crash-", two numbers of at most 20 digits, "-" and ".json"
        // with its terminator; with a longer folder no report is written but the signal is still
        // re-raised.
        if (dirLength + 64 < sizeof(path)) {
            for (size_t i = 0; i < dirLength; ++i)
                path[length++] = state->directory.constData()[i];
            const char name[] = "/crash-";
            for (size_t i = 0; i + 1 < sizeof(name); ++i)
                path[length++] = name[i];
            // The name becomes crash-<unix time>-<pid>.json, the pattern pendingReports looks for.
            const long long now = static_cast<long long>(::time(nullptr));
            length += formatNumber(now, path + length);
            path[length++] = '-';
            length += formatNumber(static_cast<long long>(::getpid()), path + length);
            const char ext[] = ".json";
            for (size_t i = 0; i < sizeof(ext); ++i)
                path[length++] = ext[i]; // copies the terminating NUL too
            // O_EXCL makes open fail rather than overwrite an existing file of that name; 0600
            // gives read and write to the owner only.
            const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                writeAll(fd, state->prefix.constData(), static_cast<size_t>(state->prefix.size()));
                char number[24];
                // Completes the prefix: for signal number 11 at time T the file ends in
                // ,"signal":11,"time":T}\n.
                writeAll(fd, number, formatNumber(signalNumber, number));
                const char timeKey[] = ",\"time\":";
                writeAll(fd, timeKey, sizeof(timeKey) - 1);
                writeAll(fd, number, formatNumber(now, number));
                writeAll(fd, "}\n", 2);
                ::close(fd);
            }
        }
    }
    // The handler was installed with SA_RESETHAND: the default action ends the process now.
    ::raise(signalNumber);
}

} // namespace

CrashReporter& CrashReporter::shared()
{
    static CrashReporter reporter(defaultReportsDirectory());
    return reporter;
}

QString CrashReporter::defaultReportsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/zelvora/CrashReports");
}

CrashReporter::CrashReporter(QString reportsDirectory, HttpClient* http)
    : m_reportsDirectory(std::move(reportsDirectory))
    , m_http(http ? http : &HttpClient::shared())
{
}

CrashReporter::~CrashReporter()
{
    // Cancelling before waiting lets a request in flight abort instead of holding the destructor
    // until it times out.
    stop();
    cancelSending();
    m_sending.waitForFinished();
}

bool CrashReporter::start(const CrashReporterOptions& options, bool sendPendingInBackground)
{
    {
        std::lock_guard ownerLock(g_ownerMutex);
        // Another reporter is turned away; the owner itself may call start again.
        if (g_owner && g_owner != this)
            return false;
        std::lock_guard lock(m_mutex);
        m_options = options;
        // Made here because the handler cannot create folders.
        QDir().mkpath(m_reportsDirectory);
        g_owner = this;
        m_running = true;
        // Published before the handlers are installed, so a signal right after installation
        // already finds a prefix.
        publishPrefix();
        struct sigaction action {};
        action.sa_handler = zelvoraCrashSignalHandler;
        sigemptyset(&action.sa_mask);
        // SA_RESETHAND restores the default action on entry, so the handler's raise ends the
        // process; SA_ONSTACK runs the handler on an alternate signal stack when the thread has
        // one.
        action.sa_flags = SA_RESETHAND | SA_ONSTACK;
        for (int i = 0; i < kSignalCount; ++i)
            ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
    }
    if (options.debug)
        log(LogKind::Info, QStringLiteral("CrashReporter: started, reports go to %1").arg(m_reportsDirectory), {}, true);
    // A background send starts only when there is something to send and no earlier background send
    // is still running.
    if (sendPendingInBackground && !pendingReports().isEmpty() && m_sending.isFinished()) {
        CancelFlag cancel = beginSending();
        // Sending waits for the report endpoint: on the waiting-work pool.
        m_sending = QtConcurrent::run(waitingWorkThreads(), [this, cancel] { sendReports(cancel); });
    }
    return true;
}

void CrashReporter::stop()
{
    std::lock_guard ownerLock(g_ownerMutex);
    if (g_owner != this)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kFatalSignals[i], &g_previous[i], nullptr);
    // The pointer is cleared before the states it may point to are freed.
    g_state.store(nullptr);
    g_states.clear();
    g_owner = nullptr;
    std::lock_guard lock(m_mutex);
    m_running = false;
}

bool CrashReporter::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void CrashReporter::setContext(const QString& key, const QVariantMap& values)
{
    std::lock_guard ownerLock(g_ownerMutex);
    std::lock_guard lock(m_mutex);
    m_contexts[key] = values;
    // A reporter that does not own the handlers just keeps the values for its next start.
    if (g_owner == this)
        publishPrefix();
}

void CrashReporter::setUser(const QString& userId)
{
    std::lock_guard ownerLock(g_ownerMutex);
    std::lock_guard lock(m_mutex);
    m_userId = userId;
    if (g_owner == this)
        publishPrefix();
}

QByteArray CrashReporter::buildReportPrefix() const
{
    QJsonObject report;
    if (!m_options.releaseName.isEmpty())
        report.insert(QStringLiteral("release"), m_options.releaseName);
    QJsonObject contexts;
    for (const auto& [key, values] : m_contexts)
        contexts.insert(key, QJsonObject::fromVariantMap(values));
    // contexts and platform are always present, so a member always precedes the comma appended
    // before "signal".
    report.insert(QStringLiteral("contexts"), contexts);
    if (!m_userId.isEmpty())
        report.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), m_userId}});
    report.insert(QStringLiteral("platform"), QStringLiteral("linux"));
    QByteArray text = QJsonDocument(report).toJson(QJsonDocument::Compact);
    text.chop(1); // the closing brace; the handler appends the signal and time
    // Compact output has no trailing newline, so chop(1) drops exactly the brace:
    // {"contexts":{},"platform":"linux"} becomes {"contexts":{},"platform":"linux","signal":.
    text.append(",\"signal\":");
    return text;
}

// Called with both locks held: the new state is complete before the handler can see it.
void CrashReporter::publishPrefix()
{
    auto state = std::make_unique<HandlerState>();
    state->prefix = buildReportPrefix();
    state->directory = QFile::encodeName(m_reportsDirectory);
    // Older states stay in g_states rather than being freed, since the handler may be reading one
    // at that moment.
    g_state.store(state.get());
    g_states.push_back(std::move(state));
}

QByteArray CrashReporter::reportForSignal(int signalNumber, qint64 unixTime) const
{
    std::lock_guard lock(m_mutex);
    // Builds the same text the handler writes, so the format can be checked without a signal.
    return buildReportPrefix() + QByteArray::number(signalNumber) + ",\"time\":" + QByteArray::number(unixTime)
        + "}\n";
}

QStringList CrashReporter::pendingReports() const
{
    QDir dir(m_reportsDirectory);
    QStringList paths;
    const QStringList names = dir.entryList({QStringLiteral("crash-*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        paths.append(dir.filePath(name));
    return paths;
}

CancelFlag CrashReporter::beginSending()
{
    CancelFlag cancel = makeCancelFlag();
    std::lock_guard lock(m_mutex);
    // Registering the flag lets cancelSending reach this send.
    m_sends.append(cancel);
    return cancel;
}

int CrashReporter::sendPendingReports()
{
    return sendReports(beginSending());
}

int CrashReporter::sendReports(const CancelFlag& cancel)
{
    QString endpoint;
    {
        std::lock_guard lock(m_mutex);
        // Copied under the lock so a concurrent start may change the options while this loop runs.
        endpoint = m_options.endpoint;
    }
    int sent = 0;
    for (const QString& path : pendingReports()) {
        // Checked before each report, so a cancel also stops the loop between files.
        if (cancel->load())
            break;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        HttpRequest request;
        request.method = "POST";
        request.url = QUrl(endpoint);
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
        request.body = file.readAll();
        // Each report waits at most 30 seconds for the endpoint, and redirects are not followed.
        request.timeoutMs = 30000;
        request.followRedirects = false;
        file.close();
        const HttpResponse response = m_http->send(request, {}, cancel);
        if (response.cancelled || cancel->load())
            break; // abandoned: whoever cancelled decides what happens to the reports
        if (response.isSuccess()) {
            QFile::remove(path);
            ++sent;
        } else {
            log(LogKind::Warning,
                QStringLiteral("CrashReporter: could not send a crash report (%1); it is kept for the next start")
                    .arg(response.transportError ? response.errorString : QString::number(response.statusCode)),
                {}, true);
            break; // the endpoint is unreachable or refusing: try again at the next start
        }
    }
    std::lock_guard lock(m_mutex);
    // Unregisters the flag on every way out of the loop.
    m_sends.removeOne(cancel);
    return sent;
}

void CrashReporter::cancelSending()
{
    std::lock_guard lock(m_mutex);
    // Only raises the flags; it neither waits for the sends nor touches files.
    for (const CancelFlag& cancel : std::as_const(m_sends))
        cancel->store(true);
}

void CrashReporter::waitForBackgroundWork()
{
    m_sending.waitForFinished();
}

void CrashReporter::discardPendingReports()
{
    for (const QString& path : pendingReports())
        QFile::remove(path);
}

} // namespace zelvora
