#pragma once

namespace zelvora {

// While a scope lives on a thread, the routine lines that thread writes are dropped; lines that
// report a failure (❌) or a warning (⚠️) still go out. Bulk work that repeats the same steps for
// every project (the start-up sweep) opens one around each step and writes a summary instead.
// Scopes nest; other threads are not affected.
class QuietLogScope {
public:
    QuietLogScope();
    ~QuietLogScope();
    QuietLogScope(const QuietLogScope&) = delete;
    QuietLogScope& operator=(const QuietLogScope&) = delete;

    // Whether the calling thread is inside a scope.
    static bool isActive();
};

} // namespace zelvora
