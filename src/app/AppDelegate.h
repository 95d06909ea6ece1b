#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>

class QWindow;

namespace zelvora {

// The application's delegate: it takes on every top-level window as its delegate (windows that
// open later, such as the settings window, the first time they become active) and logs their
// activation. It does nothing else.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(QObject* parent = nullptr);

    // Called once the main window is up: takes on the windows open now and starts observing
    // window activation.
    void applicationDidFinishLaunching();
    // A window became the active ("key") window; anything that is not a window is ignored.
    void windowDidAppear(QObject* object);
    // A window this delegate looks after became the main window.
    void windowDidBecomeMain(QObject* object);

    bool isDelegateOf(const QWindow* window) const;

    static QString describeWindow(const QWindow* window);

private:
    void adopt(QWindow* window);

    QSet<const QWindow*> m_windows;
    bool m_observing = false;
};

} // namespace zelvora
