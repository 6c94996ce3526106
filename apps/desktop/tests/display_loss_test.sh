#!/usr/bin/env bash
# The real lumovessa-desktop loses its display: on an X server of its own,
# with the window up, its page drawn (the web engine's GPU thread then talks
# to the server too) and an unsaved part snapshotted for recovery, the
# server is ended. The program must end by itself with status 1 and the line
# that says the display connection was lost, never by a signal (it crashed
# at teardown when two X libraries called exit() at once, and when Qt's
# exit() destroyed the kernel's memo tables under its workers); its control
# files are removed. Odd runs end the display with the program idle: the
# part's recovery snapshot, the only copy of the unsaved work, stays as it
# was. Even runs end it while an AI client keeps editing the part, so that
# the kernel's workers regenerate it as the display goes: every recovery
# file left parses.
# Usage: display_loss_test.sh PROGRAM [RUNS] (RUNS, default 6: the threads
# that meet the loss first differ from run to run).
set -euo pipefail
program=$1
runs=${2:-6}
work=$(mktemp -d)
server=
pid=
editor=
trap 'kill ${pid:-} ${server:-} ${editor:-} 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL (run $run): $*"; echo "--- program log"; cat "$work/log"; exit 1; }

. "$(dirname "$0")/test_lib.sh"

# Until the window is ready (as an AI client asks), then an unsaved part
# made over the control socket; prints its model id. With "edit MODEL
# MARK": cuts a hole into that part after another, writing MARK after the
# second, until the program goes.
cat >"$work/part.py" <<'PY'
import json, socket, sys, time

def call(control, method, params):
    c = json.load(open(control))
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(c["endpoint"])
        f = s.makefile("rw")
        f.write(json.dumps({"hello": {"token": c["token"]}}) + "\n"); f.flush()
        if not json.loads(f.readline()).get("hello", {}).get("ok"): raise OSError("hello refused")
        f.write(json.dumps({"id": 1, "method": method, "params": params}) + "\n"); f.flush()
        reply = json.loads(f.readline())
    if "error" in reply: sys.exit(f"{method}: {reply['error']}")
    return reply["result"]

if sys.argv[2:3] == ["edit"]:
    control, model, mark = sys.argv[1], sys.argv[3], sys.argv[4]
    hole = 0
    try:
        while True:
            hole += 1
            call(control, "apply_operations", {"modelId": model, "ops": [
                {"op": "add_feature", "feature": {"id": f"h{hole}", "type": "sketch", "plane": {"base": "XY"},
                  "profiles": [{"kind": "circle", "center": [hole % 15 - 7, (hole // 15) % 5 - 2], "radius": 0.4}]}},
                {"op": "add_feature", "feature": {"id": f"c{hole}", "type": "extrude", "sketch": f"h{hole}",
                                                  "distance": 5, "operation": "cut"}}]})
            if hole == 2: open(mark, "w").close()
    except (OSError, ValueError):
        sys.exit(0)

control, end = sys.argv[1], time.monotonic() + 60
while True:
    try:
        if call(control, "status", {}).get("uiReady"): break
    except (OSError, ValueError, KeyError):
        pass
    if time.monotonic() > end: sys.exit("the window did not get ready")
    time.sleep(0.1)
model = call(control, "new_part", {"name": "unsaved"})["modelId"]
call(control, "apply_operations", {"modelId": model, "ops": [
    {"op": "add_feature", "feature": {"id": "s1", "type": "sketch", "plane": {"base": "XY"},
                                      "profiles": [{"kind": "rect", "center": [0, 0], "width": 40, "height": 20}]}},
    {"op": "add_feature", "feature": {"id": "e1", "type": "extrude", "sketch": "s1", "distance": 5}}]})
print(model)
PY

for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/home" "$work/run" "$work/number" "$work/editing"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  folder="$HOME/Library/Application Support/org.lumovessa.desktop"
  # Snapshots of unsaved work every second.
  mkdir -p "$folder" && echo '{"autosaveSeconds": 1}' >"$folder/preferences.json"
  : >"$work/log"
  # The server names its display once it listens and never resets (as
  # scripts/with-display).
  mkfifo "$work/number"
  Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1920x1080x24 3>"$work/number" >"$work/xvfb.log" 2>&1 &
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
  sessions=("$folder"/recovery/s*)
  [[ -d ${sessions[0]} ]] || fail "no recovery session folder"
  [[ -e $folder/control.json ]] || fail "no control.json"
  model=$(python3 "$work/part.py" "$folder/control.json") || fail "no unsaved part"
  snapshot=${sessions[0]}/$model
  # The part's last revision (with its extrusion) and the entry written
  # after it (which tells the document's size): no later snapshot follows.
  snapshotted() {
    grep -q '"id": "e1"' "$snapshot.lvcad" && grep -q "\"bytes\": $(stat -c %s "$snapshot.lvcad")," "$snapshot.json"
  }
  wait_for 60 snapshotted || fail "the unsaved part was not snapshotted"
  rm -rf "$work/kept" && mkdir "$work/kept" && cp "$snapshot.lvcad" "$snapshot.json" "$work/kept/"
  busy=$((run % 2 == 0))
  if ((busy)); then
    python3 "$work/part.py" "$folder/control.json" edit "$model" "$work/editing" &
    editor=$!
    wait_for 60 test -e "$work/editing" || fail "the part's edits did not start"
  fi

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
  if ((busy)); then
    wait "$editor" || fail "the part's edits failed"
    editor=
    # A snapshot may be cut short between its two files, never inside one;
    # a write cut short leaves only its temporary, which no start reads.
    for file in "${sessions[0]}"/*; do
      [[ $file == *.tmp ]] && continue
      python3 -c 'import json, sys; json.load(open(sys.argv[1]))' "$file" 2>/dev/null ||
        fail "the recovery file ${file##*/} does not parse"
    done
  else
    for kept in "$work/kept/"*; do
      cmp -s "$kept" "${sessions[0]}/${kept##*/}" || fail "the recovery snapshot ${kept##*/} did not stay as it was"
    done
  fi
done
echo "ok: $runs runs, each ended with status 1 after its display went, control files removed, snapshots kept or whole"
