#!/bin/sh
# Runs a command against a private, throw-away Secret Service keyring. Call it inside its own
# session bus:  dbus-run-session -- sh run-with-private-keyring.sh COMMAND [ARGS...]
# Every folder the keyring daemon uses lives in a temporary directory removed at the end, so the
# user's own keyring is never touched.
set -eu

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"

# Starts the daemon with a new login keyring unlocked by a fixed password; it prints the
# variables that point clients at it.
daemon_env=$(printf pw | gnome-keyring-daemon --unlock --components=secrets)
eval "$daemon_env"
export GNOME_KEYRING_CONTROL

"$@"
