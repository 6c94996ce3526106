#!/usr/bin/env bash
# Registers the desktop program with the user's desktop as the handler of
# lumovessa:// addresses, so that the browser hands the sign-in callback
# (lumovessa://auth/callback?...) to it. Writes lumovessa.desktop into the
# user's applications folder with the given program (default: this build's)
# and makes it the default handler of the scheme. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-build/apps/desktop/lumovessa-desktop}
program=$(realpath -m -- "$program")
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"

# The Exec key's quoting: the path in double quotes, with ", `, $ and \
# escaped by a backslash, and every backslash of that written twice (the
# desktop file's own string escape).
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
entry="$applications/lumovessa.desktop"
tmp="$entry.tmp"
# awk takes the text from the environment, where nothing is unescaped.
LV_DESKTOP_EXEC="\"$quoted\"" awk '{
  at = index($0, "@LV_DESKTOP_EXEC@")
  if (at) $0 = substr($0, 1, at - 1) ENVIRON["LV_DESKTOP_EXEC"] substr($0, at + 17)
  print
}' apps/desktop/lumovessa.desktop.in > "$tmp"
mv -f "$tmp" "$entry"

if command -v xdg-mime >/dev/null; then
  xdg-mime default lumovessa.desktop x-scheme-handler/lumovessa
fi
if command -v update-desktop-database >/dev/null; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
echo "register-desktop-entry: lumovessa:// now opens $program ($entry)" >&2
