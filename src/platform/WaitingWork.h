#pragma once

#include <chrono>
#include <functional>

class QThreadPool;

namespace zelvora {

// Runs work that waits for something outside the process (the keyring, a peer's answer, a child
// process) on a pool of its own. Qt's painting splits large fills over the global thread pool and
// waits for them: a global pool whose threads all wait for a peer would stall the window.
// The pool lasts as long as the application object: as that goes, the work still running ends
// first, as the global pool's does (the HTTP client's shut-down has ended the requests still
// waiting by then). Without an application object the work goes to the global pool.
void runWaitingWork(std::function<void()> work);

// The pool itself (tests wait for it to drain); null without an application object.
QThreadPool* waitingWorkPool();

// Waits until the work on the pool has ended. Whoever owns what that work uses calls it before
// letting go of those objects: the application once its event loop has ended, before the objects
// made for it go; a test before its fixture's objects go.
void drainWaitingWork();
// The same, waiting at most `bound`: true when the pool has drained. Quitting waits no longer
// than this for work that waits on something that may never answer (a keyring call behind an
// unlock prompt).
bool drainWaitingWork(std::chrono::milliseconds bound);
// How many tasks run on the pool now.
int waitingWorkCount();

// The pool runWaitingWork uses, for work whose end is awaited through a QFuture: the
// waiting-work pool, or the global one without an application object.
QThreadPool* waitingWorkThreads();

} // namespace zelvora
