#!/usr/bin/env bash
# scripts/with-display ends its display after the command, also when the run
# is ended as a test harness ends it, by a signal to its process group: the
# command still finds its display when the signal reaches it, and the
# display is gone once the run has ended. A run killed outright (SIGKILL to
# the group) leaves no display behind either.
# Usage: with_display_test.sh WITH_DISPLAY
set -euo pipefail
with_display=$1
work=$(mktemp -d)
run=
trap '[[ -n $run ]] && kill -KILL -- "-$run" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

. "$(dirname "$0")/test_lib.sh"

# The command: names its display, then waits; on SIGTERM it writes whether
# its display still answers.
cat >"$work/command.sh" <<'SH'
trap 'if xdpyinfo >/dev/null 2>&1; then echo there; else echo gone; fi >"$1/answer"; exit 0' TERM
echo "${DISPLAY#:}" >"$1/number.tmp" && mv "$1/number.tmp" "$1/number"
while true; do sleep 1 & wait $!; done
SH

# Starts a run in a process group of its own (as a harness starts it) and
# waits until its command has named its display. A job started with & here
# would ignore SIGINT: the run gets it back as a harness's run has it.
start_run() {
  rm -f "$work/number" "$work/answer"
  setsid env --default-signal=INT "$with_display" bash "$work/command.sh" "$work" &
  run=$!
  wait_for 30 test -s "$work/number" || fail "the command did not start"
  number=$(cat "$work/number")
  [[ -S /tmp/.X11-unix/X$number ]] || fail "no display :$number"
}
display_gone() { ! xdpyinfo -display ":$number" >/dev/null 2>&1; }

for signal in TERM INT; do
  start_run
  kill "-$signal" -- "-$run"
  wait_for 30 eval '! running "$run"' || fail "SIG$signal: the run did not end"
  wait "$run" 2>/dev/null || true
  run=
  if [[ $signal == TERM ]]; then
    [[ $(cat "$work/answer" 2>/dev/null) == there ]] || fail "SIGTERM: the display went before the command"
  fi
  wait_for 30 display_gone || fail "SIG$signal: the display :$number outlived its run"
done

start_run
kill -KILL -- "-$run"
wait "$run" 2>/dev/null || true
run=
wait_for 30 display_gone || fail "SIGKILL: the display :$number outlived its run"
# Clients one after another, each connecting as the one before it has left:
# every one finds the display (a server that started over whenever its last
# client left refused some of them).
cat >"$work/clients.sh" <<'SH'
for ((i = 1; i <= 200; i++)); do
  xdpyinfo >/dev/null 2>&1 || { echo "client $i of 200 found no display"; exit 1; }
done
SH
"$with_display" bash "$work/clients.sh" || fail "a client found no display"
echo "ok: the command met its display at SIGTERM; no display outlived its run (SIGTERM, SIGINT, SIGKILL);" \
  "200 clients one after another all connected"
