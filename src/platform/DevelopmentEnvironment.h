#pragma once

#include <QString>

#include <optional>

namespace zelvora {

// Whether this process runs as a developer build: the environment sets ZELVORA_DEV_MODE=1, or the
// program was built as a Debug build. Where the program is run from does not matter, so a release
// build started from its build folder runs in user mode. Tests can force the answer.
class DevelopmentEnvironment {
public:
    struct Detection {
        bool developmentMode = false;
        QString reason; // what decided it, for the log
    };

    static Detection detect();
    static bool isDevelopmentMode() { return detect().developmentMode; }

    // Forces the answer of detect() (none returns to real detection).
    static void setForcedForTesting(std::optional<bool> forced);

    // The pieces of the detection, exposed for tests.
    static bool environmentRequestsDevelopmentMode();
    // True only when built with CMAKE_BUILD_TYPE=Debug.
    static bool isDebugBuild();
};

} // namespace zelvora
