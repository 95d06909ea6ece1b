#pragma once

#include <functional>

class QObject;

namespace zelvora {

// True on the thread of the application object (or when there is none yet).
bool isGuiThread();

// Runs work on the GUI thread: inline when already there, otherwise as a queued call on the
// application object. With a context object, the work is dropped if the context is gone first.
void runOnGuiThread(std::function<void()> work);
void runOnGuiThread(QObject* context, std::function<void()> work);

} // namespace zelvora
