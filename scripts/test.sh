#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD_DIR"
JOBS=$(nproc)
# setup.sh has installed the real speech engine: its integration test must run, not skip.
export ZELVORA_REQUIRE_ENGINE=1
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 300
