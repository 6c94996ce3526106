#!/usr/bin/env bash
# Installs what is missing, builds Lumovessa's desktop program and opens its
# window. Without a display it runs on a virtual one (xvfb-run) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${LV_JOBS:-$(nproc)}
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target lumovessa-desktop
program=build/apps/desktop/lumovessa-desktop
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  echo "run: no display: running lumovessa-desktop on a virtual display (xvfb-run); nothing will be seen." >&2
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
# On a real desktop the browser hands sign-in callbacks (lumovessa://) to
# this program.
scripts/register-desktop-entry.sh "$program" || true
exec "$program" "$@"
