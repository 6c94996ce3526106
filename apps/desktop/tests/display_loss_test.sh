#!/usr/bin/env bash
# The real lumovessa-desktop loses its display: on an X server of its own,
# with the window up and its page drawn (the web engine's GPU thread then
# talks to the server too), the server is ended. The program must end by
# itself with status 1 and the line that says the display connection was
# lost, never by a signal (it crashed at teardown when two X libraries
# called exit() at once); its control files are removed, and its recovery
# session folder, the only copy of unsaved work, stays.
# Usage: display_loss_test.sh PROGRAM [RUNS] (RUNS, default 2: the threads
# that meet the loss first differ from run to run).
set -euo pipefail
program=$1
runs=${2:-2}
work=$(mktemp -d)
server=
pid=
trap 'kill ${pid:-} ${server:-} 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL (run $run): $*"; echo "--- program log"; cat "$work/log"; exit 1; }

# Waits up to $1 seconds for the command to succeed.
wait_for() {
  local limit=$1; shift
  for ((i = 0; i < limit * 10; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
running() { kill -0 "$1" 2>/dev/null; }

for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/home" "$work/run" "$work/number"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  : >"$work/log"
  # The server names its display once it listens (as scripts/with-display).
  mkfifo "$work/number"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$work/number" >"$work/xvfb.log" 2>&1 &
  server=$!
  number=
  read -r number <"$work/number" || true
  [[ $number =~ ^[0-9]+$ ]] || fail "the virtual display did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
  unset XAUTHORITY

  "$program" >"$work/log" 2>&1 &
  pid=$!
  wait_for 60 xdotool search --onlyvisible --name '^Lumovessa$' || fail "no window titled Lumovessa"
  win=$(xdotool search --onlyvisible --name '^Lumovessa$' | head -1)
  colours() { import -window "$win" "$work/grab.png" && convert "$work/grab.png" -format '%k' info:; }
  page_drawn() { (( $(colours) > 16 )); }
  wait_for 60 page_drawn || fail "the window stays blank"
  folder="$HOME/Library/Application Support/org.lumovessa.desktop"
  sessions=("$folder"/recovery/s*)
  [[ -d ${sessions[0]} ]] || fail "no recovery session folder"
  [[ -e $folder/control.json ]] || fail "no control.json"

  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
  wait_for 60 eval '! running "$pid"' || fail "the program still runs a minute after its display went"
  status=0
  wait "$pid" || status=$?
  pid=
  (( status < 128 )) || fail "ended by signal $((status - 128))"
  [[ $status == 1 ]] || fail "exit status $status, not 1"
  grep -qxF '[lumovessa] the display connection was lost: the program ends now; unsaved work stays in its recovery snapshots' \
    "$work/log" || fail "no line saying the display connection was lost"
  [[ ! -e $folder/control.json ]] || fail "control.json is left behind"
  [[ -d ${sessions[0]} ]] || fail "the recovery session folder was removed"
done
echo "ok: $runs runs, each ended with status 1 after its display went, control files removed, recovery kept"
