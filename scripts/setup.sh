#!/usr/bin/env bash
# Installs every Debian package Zelvora needs to build, run and test, then the on-device speech
# engine (whisper-cli, built by scripts/build-engine.sh when the machine has none).
# Idempotent: when everything is already there it does nothing and prints nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  qt6-qpa-plugins libgl-dev
  libmpv-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libsqlite3-dev sqlite3 libsqlitecpp-dev nlohmann-json3-dev
  libsecret-1-dev libglib2.0-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth espeak-ng gnome-keyring dbus dbus-bin dbus-x11 libsecret-tools
  fonts-dejavu-core locales libicu-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

bash "$(dirname "$0")/build-engine.sh"
