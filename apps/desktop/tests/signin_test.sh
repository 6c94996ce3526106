#!/usr/bin/env bash
# The browser sign-in through the real lumovessa-desktop on the display
# with-display gives: with an account service on loopback (plain http, which
# the settings accept for 127.0.0.1), the palette's "Sign in…" opens the
# sign-in dialog, Enter on "Continue with Google" sends the desktop's
# browser (a recorder registered as the handler of web addresses) to the
# service's authorize address, and the callback address, handed to a
# second launch as the system does, signs the running program in: the
# service sees the code exchange and the program logs "[auth] signed in".
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
# LV_KEEP_LOG names a file to keep the program's log in.
trap 'kill "${pid:-}" "${service:-}" 2>/dev/null || true; [[ -n ${LV_KEEP_LOG:-} ]] && cp "$work/log" "$LV_KEEP_LOG"; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/home/share XDG_CONFIG_HOME=$work/home/config
export XDG_DATA_DIRS=$work/home/share XDG_CURRENT_DESKTOP=X-Generic
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME" "$work/w" && chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*"; echo "--- program log"; cat "$work/log"; echo "--- service"; cat "$work/requests" 2>/dev/null || true; exit 1; }
. "$(dirname "$0")/test_lib.sh"

# The browser: records the address it is asked to open.
cat > "$work/browser" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened"
SCRIPT
chmod +x "$work/browser"
cat > "$XDG_DATA_HOME/applications/recorder.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$work/browser %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
xdg-mime default recorder.desktop x-scheme-handler/http x-scheme-handler/https
export BROWSER=$work/browser

# The account service: the code exchange, the profile check-in and the
# version policy; every request recorded.
cat > "$work/service.py" <<'PY'
import http.server, json, sys
log = open(sys.argv[1], "a")
class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("content-length") or 0)).decode()
        log.write(f"{self.command} {self.path} {body}\n"); log.flush()
        path = self.path.split("?")[0]
        if path == "/auth/v1/token":
            answer = {"access_token": "a1", "refresh_token": "r1", "expires_in": 3600,
                      "user": {"id": "u1", "email": "jo@example.org", "user_metadata": {"full_name": "Jo Ann Lee Bell"}}}
        elif path == "/rest/v1/rpc/check_version":
            answer = {"status": "ok"}
        else:
            answer = {}
        data = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
PY
python3 "$work/service.py" "$work/requests" > "$work/port" &
service=$!
wait_for 20 test -s "$work/port" || fail "the account service did not start"
port=$(cat "$work/port")
data="$HOME/Library/Application Support/org.lumovessa.desktop"
mkdir -p "$data"
printf '{"supabaseUrl": "http://127.0.0.1:%s", "supabaseAnonKey": "sb_publishable_test"}\n' "$port" > "$data/config.json"

cd "$work/w"
"$program" >"$work/log" 2>&1 &
pid=$!
wait_for 60 xdotool search --onlyvisible --name '^Lumovessa$' || fail "no window titled Lumovessa"
win=$(xdotool search --onlyvisible --name '^Lumovessa$' | head -1)
# The page has started (its account state asked for first) once the program
# says its window is ready: asked over the program's control socket, as an
# AI client asks, instead of grabbing the screen until it changes.
cat > "$work/ready.py" <<'PY'
import json, socket, sys, time
control, end = sys.argv[1], time.monotonic() + 60
while time.monotonic() < end:
    try:
        c = json.load(open(control))
        with socket.socket(socket.AF_UNIX) as s:
            s.connect(c["endpoint"])
            f = s.makefile("rw")
            f.write(json.dumps({"hello": {"token": c["token"]}}) + "\n"); f.flush()
            if json.loads(f.readline()).get("hello", {}).get("ok"):
                f.write(json.dumps({"id": 1, "method": "status", "params": {}}) + "\n"); f.flush()
                if json.loads(f.readline()).get("result", {}).get("uiReady"):
                    sys.exit(0)
    except (OSError, ValueError, KeyError):
        pass
    time.sleep(0.1)
sys.exit(1)
PY
python3 "$work/ready.py" "$data/control.json" || fail "the window did not get ready"

# Palette, "Sign in…", then Enter on the dialog's "Continue with Google".
# A click on the inspector's empty area gives the page the keyboard. Each
# key waits until the window shows what the one before it did (on a busy
# machine the page can take seconds to draw the palette or the dialog, and
# keys sent before then are lost).
# (compare prints large pixel counts as 1e+06.)
differs_from() {
  import -window "$win" "$work/now.png" &&
    [[ $(compare -metric AE "$1" "$work/now.png" null: 2>&1 | awk '{ print ($1 + 0 > 200) ? "yes" : "no" }') == yes ]]
}
step() {
  import -window "$win" "$work/before.png"
  "$@"
  wait_for 20 differs_from "$work/before.png" || fail "the window did not change after: $*"
  sleep 0.5
}
xdotool windowfocus --sync "$win"
xdotool mousemove --window "$win" 1350 700 click 1
sleep 0.5
step xdotool key ctrl+k
step xdotool type --delay 50 'sign in'
step xdotool key Return
xdotool key Return
wait_for 30 test -s "$work/opened" || fail "the browser was not asked to open anything"
authorize=$(head -1 "$work/opened")
[[ $authorize == "http://127.0.0.1:$port/auth/v1/authorize?provider=google&"* ]] || fail "the browser went to $authorize"
callback=$(python3 -c 'import sys, urllib.parse; q = urllib.parse.urlparse(sys.argv[1]).query; print(urllib.parse.parse_qs(q)["redirect_to"][0])' "$authorize")
[[ $callback == 'lumovessa://auth/callback?state='* ]] || fail "callback $callback"

# The system hands the callback to a second launch, which passes it on.
"$program" "$callback&code=c0de" || fail "the second launch did not end cleanly"
wait_for 30 grep -q '^\[auth\] signed in' "$work/log" || fail "not signed in"
grep -q '^POST /auth/v1/token?grant_type=pkce .*c0de' "$work/requests" || fail "no code exchange"

xdotool windowfocus --sync "$win"
xdotool key ctrl+q
for ((i = 0; i < 300; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Ctrl+Q did not end the program"
status=0
wait "$pid" || status=$?
pid=
[[ $status == 0 ]] || fail "exit status $status"
echo "ok: the palette's Sign in sent the browser to the service; the callback through a second launch signed the program in"
