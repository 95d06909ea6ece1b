/*
 * Routes work to the application object's thread. Work runs inline there, or when no application
 * exists; otherwise it is queued on that object's event loop.
 */
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace zelvora {

bool isGuiThread()
{
    auto* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void runOnGuiThread(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app || isGuiThread()) {
        work();
        return;
    }
    // Queued, so the work runs only when the GUI thread's event loop gets to it.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void runOnGuiThread(QObject* context, std::function<void()> work)
{
    runOnGuiThread(QPointer<QObject>(context), std::move(work));
}

} // namespace zelvora
