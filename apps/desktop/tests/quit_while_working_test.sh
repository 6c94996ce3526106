#!/usr/bin/env bash
# The real lumovessa-desktop quits from its menu's accelerator while it
# works. Odd runs: three AI clients export a saved part over the control
# socket again and again, so that their calls still arrive while the program
# ends. Even runs: a fresh program has just opened a copy of the file the
# run before saved, so that the part's background regeneration (it opened
# from its geometry cache, with nothing of it remembered yet) still runs.
# The program must end with status 0 (it crashed when such a call, or the
# page's request for a mesh, reached the runtime after its pools had
# stopped, and when the static destructors ran under the background
# regeneration), its recovery session folder and control files removed, and
# each client must see its connection end.
# Usage: quit_while_working_test.sh PROGRAM [RUNS] (RUNS, default 6: where
# the calls and the regeneration meet the end differs from run to run).
set -euo pipefail
program=$1
runs=${2:-6}
work=$(mktemp -d)
pid=
clients=()
trap 'kill ${pid:-} ${clients[@]:-} 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL (run $run): $*"; echo "--- program log"; cat "$work/log"; exit 1; }

. "$(dirname "$0")/test_lib.sh"

# "part CONTROL FILE": once the window is ready, a plate with 144 holes (about
# a second's regeneration) made and saved to FILE; prints its model id.
# "open CONTROL FILE": opens FILE once the window is ready. "export CONTROL
# MODEL FILE MARK": exports that part as STEP until the program goes, writing
# MARK once one is done.
cat >"$work/client.py" <<'PY'
import json, socket, sys, time

class Control:
    def __init__(self, control):
        c = json.load(open(control))
        self.socket = socket.socket(socket.AF_UNIX)
        self.socket.connect(c["endpoint"])
        self.file = self.socket.makefile("rw")
        self.file.write(json.dumps({"hello": {"token": c["token"]}}) + "\n"); self.file.flush()
        if not json.loads(self.file.readline()).get("hello", {}).get("ok"): raise OSError("hello refused")
        self.id = 0

    def call(self, method, params):
        self.id += 1
        self.file.write(json.dumps({"id": self.id, "method": method, "params": params}) + "\n"); self.file.flush()
        reply = json.loads(self.file.readline())
        if "error" in reply: sys.exit(f"{method}: {reply['error']}")
        return reply["result"]

def wait_until_ready(control):
    end = time.monotonic() + 60
    while True:
        try:
            if Control(control).call("status", {}).get("uiReady"): return
        except (OSError, ValueError, KeyError):
            pass
        if time.monotonic() > end: sys.exit("the window did not get ready")
        time.sleep(0.1)

what, control = sys.argv[1], sys.argv[2]
if what == "part":
    wait_until_ready(control)
    c = Control(control)
    model = c.call("new_part", {"name": "kept"})["modelId"]
    ops = [{"op": "add_feature", "feature": {"id": "s0", "type": "sketch", "plane": {"base": "XY"},
                                             "profiles": [{"kind": "rect", "center": [0, 0], "width": 80, "height": 80}]}},
           {"op": "add_feature", "feature": {"id": "e0", "type": "extrude", "sketch": "s0", "distance": 5}}]
    for k in range(144):
        ops.append({"op": "add_feature", "feature": {"id": f"s{k + 1}", "type": "sketch", "plane": {"base": "XY"},
                    "profiles": [{"kind": "circle", "center": [-33 + 6 * (k // 12), -33 + 6 * (k % 12)], "radius": 2}]}})
        ops.append({"op": "add_feature", "feature": {"id": f"c{k + 1}", "type": "extrude", "sketch": f"s{k + 1}",
                                                     "distance": 5, "operation": "cut"}})
    c.call("apply_operations", {"modelId": model, "ops": ops})
    c.call("save_part", {"modelId": model, "path": sys.argv[3]})
    print(model)
elif what == "open":
    wait_until_ready(control)
    Control(control).call("open_file", {"path": sys.argv[3]})
else:
    # Twenty calls kept under way at once, so that some always wait in the
    # program; an answer, refused or not, makes room for the next call.
    model, target, mark = sys.argv[3], sys.argv[4], sys.argv[5]
    c = Control(control)
    request = json.dumps({"id": 1, "method": "export_model",
                          "params": {"modelId": model, "path": target, "format": "step"}}) + "\n"
    try:
        c.file.write(request * 20); c.file.flush()
        while True:
            reply = json.loads(c.file.readline())
            if "result" in reply: open(mark, "a").close()
            c.file.write(request); c.file.flush()
    except (OSError, ValueError):
        sys.exit(0)
PY

for ((run = 1; run <= runs; run++)); do
  rm -rf "$work/home" "$work/run" "$work/out"
  export HOME=$work/home XDG_RUNTIME_DIR=$work/run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/out" && chmod 700 "$XDG_RUNTIME_DIR"
  folder="$HOME/Library/Application Support/org.lumovessa.desktop"
  : >"$work/log"
  "$program" >"$work/log" 2>&1 &
  pid=$!
  wait_for 60 xdotool search --onlyvisible --name '^Lumovessa$' || fail "no window titled Lumovessa"
  win=$(xdotool search --onlyvisible --name '^Lumovessa$' | head -1)
  wait_for 60 test -e "$folder/control.json" || fail "no control.json"
  sessions=("$folder"/recovery/s*)
  [[ -d ${sessions[0]} ]] || fail "no recovery session folder"
  clients=()
  if ((run % 2)); then
    model=$(python3 "$work/client.py" part "$folder/control.json" "$work/kept.lvcad") || fail "no saved part"
    for k in 1 2 3; do
      python3 "$work/client.py" export "$folder/control.json" "$model" "$work/out/kept$k.step" "$work/out/exported$k" &
      clients+=($!)
    done
    for k in 1 2 3; do wait_for 60 test -e "$work/out/exported$k" || fail "client $k exported nothing"; done
  else
    cp "$work/kept.lvcad" "$work/out/copy.lvcad"
    python3 "$work/client.py" open "$folder/control.json" "$work/out/copy.lvcad" || fail "the copy did not open"
  fi

  xdotool windowfocus --sync "$win"
  xdotool key ctrl+q
  wait_for 60 eval '! kill -0 "$pid" 2>/dev/null' || fail "Ctrl+Q did not end the program"
  status=0
  wait "$pid" || status=$?
  pid=
  (( status < 128 )) || fail "ended by signal $((status - 128))"
  [[ $status == 0 ]] || fail "exit status $status"
  for k in "${!clients[@]}"; do
    wait "${clients[k]}" || fail "client $((k + 1)) failed"
  done
  clients=()
  [[ ! -e ${sessions[0]} ]] || fail "the recovery session folder is left behind"
  [[ ! -e $folder/control.json ]] || fail "control.json is left behind"
done
echo "ok: $runs runs, each quit with 0 while AI clients exported or a part regenerated," \
  "session folder and control files removed"
