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

# The daemon forks before it owns its bus name. A client that calls before then makes the bus start
# a second daemon, one with no unlocked keyring, so wait (up to 10 s) until this one answers.
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -ge 100 ]; then
    echo "The private keyring daemon did not appear on the session bus" >&2
    exit 1
  fi
  sleep 0.1
done

"$@"
