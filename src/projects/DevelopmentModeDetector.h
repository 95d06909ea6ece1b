#pragma once

#include <functional>
#include <mutex>
#include <optional>

namespace zelvora {

// Answers once per process whether the application runs in development mode, which switches on
// the developer-only menus, settings and test views.
class DevelopmentModeDetector {
public:
    using Probe = std::function<bool()>;

    static DevelopmentModeDetector& shared();

    // The probe works the answer out; by default the platform's development-environment check.
    explicit DevelopmentModeDetector(Probe probe = {});

    // Worked out on the first call and fixed afterwards, even if the environment changes.
    bool isDevelopmentMode() const;

private:
    Probe m_probe;
    mutable std::mutex m_mutex;
    mutable std::optional<bool> m_isDevelopmentMode;
};

} // namespace zelvora
