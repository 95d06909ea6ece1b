#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zelvora {

// Measures the machine (installed memory, active processors) and derives the performance tier
// that decides which Whisper model an on-device transcription uses.
class DeviceCapabilityDetector {
public:
    enum class CPUArchitecture { intel, appleSilicon, other };
    enum class PerformanceTier { low, medium, high };

    struct HostInfo {
        std::optional<quint64> physicalMemoryBytes; // none when the host cannot tell
        int activeProcessors = 1;
    };
    using HostQuery = std::function<HostInfo()>;

    static DeviceCapabilityDetector& shared();
    // The real machine by default; tests pass their own figures.
    explicit DeviceCapabilityDetector(HostQuery query = {});

    // Installed memory in GB (bytes / 2^30); 8.0 when it cannot be read.
    double physicalMemoryGB() const;
    int activeProcessorCount() const;
    CPUArchitecture architecture() const;
    // medium with at least 12 processors and 32 GB, low otherwise (high is never detected).
    PerformanceTier performanceTier() const;
    // Whether a model (by name) suits this machine.
    bool isModelSuitable(const QString& modelName) const;

    static QString tierRawValue(PerformanceTier tier); // "Low", "Medium", "High"
    static HostInfo queryHost();

private:
    HostQuery m_query;
};

} // namespace zelvora
