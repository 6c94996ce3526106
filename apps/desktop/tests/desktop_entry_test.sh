#!/usr/bin/env bash
# The desktop entry: registered for a program whose path has a space and
# the characters the Exec key must escape, it is the default handler of
# lumovessa://, and the desktop's own launcher (gio, as browsers use it)
# starts that program with the sign-in callback address as its argument.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/share" XDG_CONFIG_HOME="$scratch/home/config"
export XDG_DATA_DIRS="$scratch/home/share"
folder="$scratch/odd \$dir\\\"q"
mkdir -p "$HOME" "$folder"
program="$folder/lumovessa-desktop"
cat > "$program" <<'SCRIPT'
#!/bin/sh
printf '%s\n' "$@" > "$(dirname "$0")/arguments"
SCRIPT
chmod +x "$program"

"$root/scripts/register-desktop-entry.sh" "$program" 2>/dev/null
entry="$XDG_DATA_HOME/applications/lumovessa.desktop"
grep -qx 'MimeType=x-scheme-handler/lumovessa;' "$entry"
[[ $(xdg-mime query default x-scheme-handler/lumovessa) == lumovessa.desktop ]]

url='lumovessa://auth/callback?state=s1&code=c1'
timeout 20 gio open "$url"
for _ in $(seq 100); do [[ -s "$folder/arguments" ]] && break; sleep 0.1; done
[[ $(cat "$folder/arguments") == "$url" ]] || { echo "the program got: $(cat "$folder/arguments" 2>/dev/null)"; exit 1; }

# Registering again replaces the entry (another program) and stays the default.
"$root/scripts/register-desktop-entry.sh" "$scratch/other" 2>/dev/null
grep -q "Exec=\"$scratch/other\" %u" "$entry"
[[ $(ls "$XDG_DATA_HOME/applications" | grep -c lumovessa) == 1 ]]
echo "desktop entry: ok"
