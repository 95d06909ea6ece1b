#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace zelvora::testing {

// The shut-down probes' protocol: "close" on standard input closes the last window (the probe
// prints "closing" first); "quit" is printed once the event loop has ended.
class ProbeCommands {
public:
    explicit ProbeCommands(std::function<void()> closeLastWindow)
        : m_input(STDIN_FILENO, QSocketNotifier::Read)
    {
        QObject::connect(&m_input, &QSocketNotifier::activated, [this, close = std::move(closeLastWindow)] {
            char line[64] = {};
            const ssize_t read = ::read(STDIN_FILENO, line, sizeof line - 1);
            if (read <= 0 || QByteArray(line).trimmed() != "close")
                return;
            m_input.setEnabled(false);
            std::printf("closing\n");
            std::fflush(stdout);
            close();
        });
    }

    static int runUntilQuit(QCoreApplication& app)
    {
        const int rc = app.exec();
        std::printf("quit\n");
        std::fflush(stdout);
        return rc;
    }

private:
    QSocketNotifier m_input;
};

} // namespace zelvora::testing
