#!/usr/bin/env bash
# The real lumovessa-desktop on a virtual display: the window comes
# up titled "Lumovessa" at 1472 x 900 and draws its page (a screen grab is
# not blank, no script error in the log); a second launch with a file hands
# it over and ends; Ctrl+Q (the Quit item's accelerator) ends the program
# with status 0 and its recovery session folder is removed.
set -euo pipefail
program=$1
work=$(mktemp -d)
trap 'kill "${pid:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/w" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*"; echo "--- program log"; cat "$work/log"; exit 1; }

. "$(dirname "$0")/test_lib.sh"

cd "$work/w"
"$program" >"$work/log" 2>&1 &
pid=$!
wait_for 60 xdotool search --onlyvisible --name '^Lumovessa$' || fail "no window titled Lumovessa"
win=$(xdotool search --onlyvisible --name '^Lumovessa$' | head -1)
geometry=$(xwininfo -id "$win" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
[[ $geometry == 1472x900 ]] || fail "window is $geometry, not 1472x900"

# The page has drawn once its text shows up in the grab: wait for a grab
# with more than a handful of colours.
colours() { import -window "$win" "$work/grab.png" && convert "$work/grab.png" -format '%k' info:; }
page_drawn() { (( $(colours) > 16 )); }
wait_for 60 page_drawn || fail "the window stays blank ($(colours) colours)"

sessions=("$HOME/Library/Application Support/"*/recovery/s*)
[[ -d ${sessions[0]} ]] || fail "no recovery session folder"

"$program" parts/a.step || fail "the second launch did not end cleanly"
wait_for 20 grep -q '^\[open-files\] second launch forwarded 1 file(s)$' "$work/log" ||
  fail "the running program did not take the second launch"

xdotool windowfocus --sync "$win"
xdotool key ctrl+q
for ((i = 0; i < 300; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "exit status $status"
[[ ! -e ${sessions[0]} ]] || fail "the recovery session folder is left behind"
if grep -q '^\[menu\]' "$work/log"; then fail "menu errors"; fi
# The page started without a script error or a policy report.
if grep -q '^\[page\] error' "$work/log"; then fail "page errors"; fi
echo "ok: window $geometry, page drawn, second launch taken, quit with 0"
