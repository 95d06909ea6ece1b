#include "platform/BuildConfig.h"
#include "platform/Log.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

bool hasDisplay()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return true;
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    if (!hasDisplay()) {
        std::fprintf(stderr,
                     "Zelvora needs a graphical display, and none is available (DISPLAY and WAYLAND_DISPLAY are unset).\n"
                     "Run it inside a desktop session, or under a virtual display: xvfb-run -a zelvora\n");
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvora"));
    QApplication::setApplicationVersion(QString::fromLatin1(zelvora::build::kAppVersion));
    QApplication::setQuitOnLastWindowClosed(true);

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Zelvora"));
    window.resize(1200, 800);
    window.show();

    // Used by the end-to-end test to run one launch and quit cleanly.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("ZELVORA_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, &app, &QApplication::quit);

    zelvora::log(zelvora::LogKind::Success, QStringLiteral("Zelvora started"), {}, false);
    const int rc = app.exec();
    zelvora::log(zelvora::LogKind::Success, QStringLiteral("Zelvora quit"), {}, false);
    return rc;
}
