#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace zelvora {

// The signals that ask the process to end (SIGTERM from `kill`, SIGHUP when its terminal goes,
// SIGINT from Ctrl+C) turned into a call on the thread that made this object, so that they take
// the application's ordinary way out instead of ending it on the spot, which would leave the
// speech engine and its temporary files behind. The handler itself only writes the signal's
// number to a socket; the call follows on the event loop. One object at a time; its end gives
// the signals back their default action.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    ~QuitSignals() override;

    // The signals handled: SIGTERM, SIGHUP and SIGINT.
    static QList<int> handledSignals();

private:
    void readSignals();

    std::function<void(int)> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace zelvora
