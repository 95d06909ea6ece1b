#pragma once

#include <QPointer>

#include <functional>
#include <utility>

class QObject;

namespace zelvora {

// True on the thread of the application object (or when there is none yet).
bool isGuiThread();

// Runs work on the GUI thread: inline when already there, otherwise as a queued call on the
// application object.
void runOnGuiThread(std::function<void()> work);

// The same, dropped if the context object is gone before the work runs. A worker thread passes
// the QPointer it was handed on the GUI thread: the guard travels into the queued call as it is,
// so an object deleted on the GUI thread meanwhile is never touched.
template <typename T>
void runOnGuiThread(QPointer<T> context, std::function<void()> work)
{
    runOnGuiThread([context = std::move(context), work = std::move(work)] {
        if (context)
            work();
    });
}

// For a context that cannot go while this call runs: the caller's own thread owns it, or it lives
// as long as the process. From a worker, pass a QPointer made on the GUI thread instead.
void runOnGuiThread(QObject* context, std::function<void()> work);

} // namespace zelvora
