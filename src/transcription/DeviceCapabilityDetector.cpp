/*
 * Reports the host's memory, processor count and CPU architecture, and turns memory and processors
 * into a performance tier that decides which named Whisper models suit the machine. Every figure
 * comes from the injected host query, which is called afresh on each request and never cached. The
 * real query reads sysconf, while tests can supply fixed HostInfo values.
 */
#include "transcription/DeviceCapabilityDetector.h"

#include "platform/Log.h"

#include <QSysInfo>
#include <QThread>

#include <unistd.h>

namespace zelvora {

DeviceCapabilityDetector& DeviceCapabilityDetector::shared()
{
    // Built once on first use, with thread-safe static initialisation, and never deleted, so the
    // reference stays valid until the process ends.
    static DeviceCapabilityDetector* instance = [] {
        logLine(QStringLiteral("DeviceCapabilityDetector: Initializing device capability detection"));
        return new DeviceCapabilityDetector();
    }();
    return *instance;
}

DeviceCapabilityDetector::DeviceCapabilityDetector(HostQuery query)
    : m_query(query ? std::move(query) : HostQuery(&DeviceCapabilityDetector::queryHost))
{
}

DeviceCapabilityDetector::HostInfo DeviceCapabilityDetector::queryHost()
{
    HostInfo info;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && pageSize > 0)
        info.physicalMemoryBytes = static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // When sysconf cannot tell, Qt's ideal thread count is used instead, kept at 1 or more.
    info.activeProcessors = processors > 0 ? static_cast<int>(processors) : std::max(1, QThread::idealThreadCount());
    return info;
}

double DeviceCapabilityDetector::physicalMemoryGB() const
{
    const HostInfo info = m_query();
    if (!info.physicalMemoryBytes)
        return 8.0;
    // Divides by 2^30; for example, 17179869184 bytes gives 16.0.
    return static_cast<double>(*info.physicalMemoryBytes) / 1073741824.0;
}

int DeviceCapabilityDetector::activeProcessorCount() const { return m_query().activeProcessors; }

DeviceCapabilityDetector::CPUArchitecture DeviceCapabilityDetector::architecture() const
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    // Both 64-bit and 32-bit x86 count as intel, while arm64 counts as appleSilicon on any
    // operating system.
    if (cpu == QLatin1String("x86_64") || cpu == QLatin1String("i386"))
        return CPUArchitecture::intel;
    if (cpu == QLatin1String("arm64"))
        return CPUArchitecture::appleSilicon;
    return CPUArchitecture::other;
}

DeviceCapabilityDetector::PerformanceTier DeviceCapabilityDetector::performanceTier() const
{
    const double memory = physicalMemoryGB();
    const int processors = activeProcessorCount();
    logLine(QStringLiteral("DeviceCapabilityDetector: Detected %1, %2 GB RAM, %3 cores")
                .arg(QSysInfo::currentCpuArchitecture())
                .arg(memory)
                .arg(processors));
    // For example, 16 processors with 32.0 GB gives medium, while 16 processors with 31.9 GB gives
    // low.
    return processors >= 12 && memory >= 32.0 ? PerformanceTier::medium : PerformanceTier::low;
}

bool DeviceCapabilityDetector::isModelSuitable(const QString& modelName) const
{
    const PerformanceTier tier = performanceTier();
    if (modelName == QLatin1String("whisper-tiny") || modelName == QLatin1String("whisper-small"))
        return true;
    if (modelName == QLatin1String("whisper-medium"))
        return tier != PerformanceTier::low;
    // True only for the high tier, which performanceTier never returns, so this name is never
    // suitable here.
    if (modelName == QLatin1String("whisper-large-v3"))
        return tier == PerformanceTier::high;
    // Any name not listed above is treated like whisper-medium.
    return tier != PerformanceTier::low;
}

QString DeviceCapabilityDetector::tierRawValue(PerformanceTier tier)
{
    switch (tier) {
    case PerformanceTier::low:
        return QStringLiteral("Low");
    case PerformanceTier::medium:
        return QStringLiteral("Medium");
    case PerformanceTier::high:
        return QStringLiteral("High");
    }
    // Reached only by a value outside the three enumerators; it yields an empty string.
    return {};
}

} // namespace zelvora
