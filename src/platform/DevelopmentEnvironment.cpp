/*
 * Decides whether the process runs in development mode. It checks, in order, a forced answer set
 * by tests, the ZELVORA_DEV_MODE variable and the debug-build flag, and reports which one decided.
 */
#include "platform/DevelopmentEnvironment.h"

#include <QtGlobal>

#include <mutex>

namespace zelvora {

namespace {
// Function-local statics, so the mutex and the forced value exist on first use, whatever the order
// of static initialisation.
std::mutex& forcedMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<bool>& forcedValue()
{
    static std::optional<bool> forced;
    return forced;
}
} // namespace

DevelopmentEnvironment::Detection DevelopmentEnvironment::detect()
{
    {
        std::lock_guard lock(forcedMutex());
        if (forcedValue())
            return {*forcedValue(), QStringLiteral("forced")};
    }
    if (environmentRequestsDevelopmentMode())
        return {true, QStringLiteral("ZELVORA_DEV_MODE=1")};
    if (isDebugBuild())
        return {true, QStringLiteral("Debug build")};
    return {false, QStringLiteral("release")};
}

void DevelopmentEnvironment::setForcedForTesting(std::optional<bool> forced)
{
    std::lock_guard lock(forcedMutex());
    forcedValue() = forced;
}

bool DevelopmentEnvironment::environmentRequestsDevelopmentMode()
{
    // Only exactly "1" after trimming counts; values such as "true" or "yes" leave development
    // mode off.
    return qEnvironmentVariable("ZELVORA_DEV_MODE").trimmed() == QLatin1String("1");
}

bool DevelopmentEnvironment::isDebugBuild()
{
#ifdef ZELVORA_DEBUG_BUILD
    return true;
#else
    return false;
#endif
}

} // namespace zelvora
