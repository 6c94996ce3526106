#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session with its own unlocked
# desktop keyring (gnome-keyring's Secret Service) and a scratch home folder,
# so that the test reaches a real keyring and never the user's.
set -euo pipefail
home=$(mktemp -d "${TMPDIR:-/tmp}/lv-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.local/share" "$home/run"
chmod 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run" LV_TEST_SECRET_SERVICE=1
unset DISPLAY WAYLAND_DISPLAY
exec dbus-run-session -- bash -c 'printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' keyring "$@"
