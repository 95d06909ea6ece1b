#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite. Here, unlike in a
# plain build, compiler warnings are errors. A Release build (-O3) of the application and its
# libraries follows the tests, since the optimiser warns about code that -O2 lets pass; set
# ZELVORA_SKIP_RELEASE_CHECK=1 to leave it out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVORA_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR"
JOBS=$(nproc)
# setup.sh has installed the real speech engine: its integration test must run, not skip.
export ZELVORA_REQUIRE_ENGINE=1
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300

if [ "${ZELVORA_SKIP_RELEASE_CHECK:-0}" != 1 ]; then
  RELEASE_DIR=${RELEASE_BUILD_DIR:-$BUILD_DIR-release}
  echo "Release build with warnings as errors (in $RELEASE_DIR)"
  cmake -S . -B "$RELEASE_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELVORA_WERROR=ON \
    -DZELVORA_BUILD_TESTS=OFF -DZELVORA_BUILD_BENCH=OFF >/dev/null
  cmake --build "$RELEASE_DIR"
fi
