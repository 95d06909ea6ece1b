/*
 * The signal handler writes each signal number as one byte to a socket pair. A socket notifier on
 * the read end calls readSignals on the event loop, which passes each byte to the quit callback.
 * The destructor restores the default actions before it closes the sockets.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace zelvora {

namespace {

// The socket pair the handler writes to (0) and the event loop reads from (1); -1 while no
// object handles the signals.
int g_sockets[2] = {-1, -1};

extern "C" void zelvoraQuitSignalHandler(int signalNumber)
{
    // errno is saved because write may change it, and the interrupted code must see its own value.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (g_sockets[0] >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_sockets[0], &number, 1);
    }
    errno = saved;
}

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

} // namespace

QList<int> QuitSignals::handledSignals() { return {SIGTERM, SIGHUP, SIGINT}; }

QuitSignals::QuitSignals(std::function<void(int)> quit, QObject* parent)
    : QObject(parent)
    , m_quit(std::move(quit))
{
    // Close-on-exec: a child process (the speech engine) must not hold the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_sockets) != 0) {
        // Without a pair no handler is installed, so the signals keep their default action.
        g_sockets[0] = g_sockets[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_sockets[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignals);
    for (int signalNumber : handledSignals())
        setHandler(signalNumber, zelvoraQuitSignalHandler);
}

QuitSignals::~QuitSignals()
{
    for (int signalNumber : handledSignals())
        setHandler(signalNumber, SIG_DFL);
    delete m_notifier;
    for (int& socket : g_sockets) {
        if (socket >= 0)
            ::close(socket);
        socket = -1;
    }
}

void QuitSignals::readSignals()
{
    unsigned char numbers[16];
    ssize_t count = 0;
    // The socket is nonblocking, so the loop reads until nothing is left and then stops instead of
    // waiting. Several signals in a row are all handled in one pass.
    while ((count = ::read(g_sockets[1], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (m_quit)
                m_quit(numbers[i]);
        }
    }
}

} // namespace zelvora
