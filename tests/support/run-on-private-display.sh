#!/bin/sh
# Runs a command on a private, throw-away X display (Xvfb) with Qt's X11 platform, for the tests
# that need a real window system: native windows, the real pointer. Xvfb picks a free display
# number itself, so suites running at the same time never collide.
set -eu

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-display.XXXXXX")
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT INT TERM

mkfifo "$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r number <"$scratch/display" || { cat "$scratch/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
"$@"
