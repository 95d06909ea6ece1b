/*
 * Reads two environment variables at start-up and arms one-shot timers on the GUI event loop. One
 * timer quits the application. The other opens the Settings menu and then saves a PNG screenshot.
 * Each timer takes the window or the application as its context, so Qt drops it if that object is
 * destroyed first.
 */
#include "wiring/DevelopmentHooksWiring.h"

#include "platform/Log.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace zelvora {

namespace {

void scheduleScreenshot(QMainWindow& window, const QString& path)
{
    // After 1.2 s this looks for the menu-bar action titled exactly "Settings". If several match,
    // the last one wins. If none matches, no menu opens but the screenshot is still taken.
    QTimer::singleShot(1200, &window, [&window, path] {
        QMenu* menu = nullptr;
        for (QAction* action : window.menuBar()->actions()) {
            if (action->text() == QLatin1String("Settings"))
                menu = action->menu();
        }
        if (menu)
            menu->popup(window.mapToGlobal(window.menuBar()->actionGeometry(menu->menuAction()).bottomLeft()));
        QTimer::singleShot(600, &window, [&window, path] {
            QScreen* screen = window.screen();
            // grabWindow(0) captures the whole screen, including the open menu. Without a screen,
            // or when that grab is null, only the window itself is rendered.
            const QPixmap shot = screen ? screen->grabWindow(0) : window.grab();
            const bool saved = (shot.isNull() ? window.grab() : shot).save(path, "PNG");
            log(saved ? LogKind::Success : LogKind::Failure, QStringLiteral("Screenshot: ") + path, {}, false);
        });
    });
}

} // namespace

void wireDevelopmentHooks(QApplication& application, QMainWindow& window)
{
    bool ok = false;
    // ok stays false when the variable is unset or is not an integer. A value of 0 quits on the
    // loop's first turn, and negative values are ignored.
    const int quitAfterMs = qEnvironmentVariableIntValue("ZELVORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, &application, &QApplication::quit);
    const QString screenshot = qEnvironmentVariable("ZELVORA_SCREENSHOT");
    if (!screenshot.isEmpty())
        scheduleScreenshot(window, screenshot);
}

} // namespace zelvora
