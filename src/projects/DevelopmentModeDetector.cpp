/*
 * Caches the answer of a development-mode probe for the life of a detector, logging it once when
 * first worked out.
 */
#include "projects/DevelopmentModeDetector.h"

#include "platform/DevelopmentEnvironment.h"
#include "platform/Log.h"

namespace zelvora {

DevelopmentModeDetector& DevelopmentModeDetector::shared()
{
    static DevelopmentModeDetector detector;
    return detector;
}

DevelopmentModeDetector::DevelopmentModeDetector(Probe probe)
    : m_probe(probe ? std::move(probe) : Probe([] { return DevelopmentEnvironment::isDevelopmentMode(); }))
{
    logLine(QStringLiteral("DevelopmentModeDetector: Initialized"));
}

bool DevelopmentModeDetector::isDevelopmentMode() const
{
    std::lock_guard lock(m_mutex);
    // Any later call returns the cached answer without running the probe.
    if (m_isDevelopmentMode)
        return *m_isDevelopmentMode;
    // The probe runs under the lock, so callers arriving together on the first call run it only
    // once.
    const bool answer = m_probe();
    m_isDevelopmentMode = answer;
    logLine(QStringLiteral("Zelvora: Development mode detection result: ") + (answer ? QStringLiteral("true") : QStringLiteral("false")));
    return answer;
}

} // namespace zelvora
