#!/usr/bin/env bash
# Builds and runs every benchmark program (not part of the test suite). Each prints its figures
# against its reference and a verdict; a program that misses its budget exits non-zero. All of
# them run; the script then lists the ones that missed and exits non-zero if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$BUILD_DIR" || exit 1

missed=()
ran=0
for b in "$BUILD_DIR"/bench/bench_*; do
  # Only the programs: the build also leaves folders (the *_autogen ones) under this name.
  [ -f "$b" ] && [ -x "$b" ] || continue
  name=$(basename "$b")
  echo "== $name"
  ran=$((ran + 1))
  if "$b" "$@"; then
    echo "== $name: within budget"
  else
    rc=$?
    echo "== $name: MISSED (exit code $rc)"
    missed+=("$name")
  fi
done

if [ "$ran" -eq 0 ]; then
  echo "No benchmark programs found under $BUILD_DIR/bench" >&2
  exit 1
fi
if [ "${#missed[@]}" -gt 0 ]; then
  echo "Benchmarks that missed their budget: ${missed[*]}"
  exit 1
fi
echo "All $ran benchmark programs within budget"
