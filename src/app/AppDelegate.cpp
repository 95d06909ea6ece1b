/*
 * Tracks the application's own top-level windows in a set and logs when they appear or become
 * active. applicationDidFinishLaunching adopts the windows open at that moment, then connects once
 * to the application's focus-window signal, so a window opened later is adopted the first time it
 * gains focus. Each adopted window is removed from the set when it is destroyed.
 */
#include "app/AppDelegate.h"

#include "platform/Log.h"

#include <QGuiApplication>
#include <QWindow>

namespace zelvora {

namespace {
// The application's own windows: pop-up menus, tool tips and the like never become the key
// window and are no windows a delegate looks after.
QWindow* applicationWindow(QObject* object)
{
    auto* window = qobject_cast<QWindow*>(object);
    if (!window)
        return nullptr;
    // Pop-ups, tool tips, splash screens and the desktop are filtered out, so they are neither
    // adopted nor logged; every other window type passes.
    switch (window->type()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return nullptr;
    default:
        return window;
    }
}
} // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent)
{
}

QString AppDelegate::describeWindow(const QWindow* window)
{
    if (!window)
        return QStringLiteral("<no window>");
    // Example: a window of class Foo with object name "main" and title "Edit" gives `Foo main
    // "Edit"`; with no object name, `Foo "Edit"`.
    QString description = QString::fromLatin1(window->metaObject()->className());
    if (!window->objectName().isEmpty())
        description += QStringLiteral(" ") + window->objectName();
    description += QStringLiteral(" \"") + window->title() + QStringLiteral("\"");
    return description;
}

void AppDelegate::applicationDidFinishLaunching()
{
    logLine(QStringLiteral("🚀 App launched"));
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!applicationWindow(window))
            continue;
        logLine(QStringLiteral("🚀 Setting up window delegate: ") + describeWindow(window));
        adopt(window);
    }
    // A second call still adopts the current windows but does not connect the signal again, which
    // would log each activation twice.
    if (m_observing)
        return;
    m_observing = true;
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // A null window means focus left the application, so there is nothing to adopt.
            if (!window)
                return;
            // On this platform the active window is both the key and the main window.
            windowDidAppear(window);
            // Runs after windowDidAppear so that a newly focused window is already adopted and
            // passes the isDelegateOf check.
            windowDidBecomeMain(window);
        });
    }
}

void AppDelegate::windowDidAppear(QObject* object)
{
    QWindow* window = applicationWindow(object);
    if (!window)
        return;
    logLine(QStringLiteral("🚀 Window appeared: ") + describeWindow(window));
    adopt(window);
}

void AppDelegate::windowDidBecomeMain(QObject* object)
{
    QWindow* window = applicationWindow(object);
    if (!window || !isDelegateOf(window))
        return;
    logLine(QStringLiteral("🚀 Window became main: ") + describeWindow(window));
}

bool AppDelegate::isDelegateOf(const QWindow* window) const
{
    return m_windows.contains(window);
}

void AppDelegate::adopt(QWindow* window)
{
    // Skipping a known window keeps one destroyed connection per window.
    if (m_windows.contains(window))
        return;
    m_windows.insert(window);
    // The captured pointer serves only as the set key; removing it on destruction keeps
    // isDelegateOf from matching a window that no longer exists.
    connect(window, &QObject::destroyed, this, [this, window] { m_windows.remove(window); });
}

} // namespace zelvora
