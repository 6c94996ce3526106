#!/usr/bin/env bash
# An update end to end through the real program on the display xvfb-run
# gives: a loopback https feed (a certificate of an authority made here,
# which only this program's client is told to trust) offers version 99.0.0,
# packed as `tar -C folder .` packs it and signed with a key made here; the
# program, started from an installed folder with its window shown, installs
# it and relaunches. The installed folder then holds exactly the package,
# nothing is left beside it, and the new version runs from the same path
# with the same arguments, only after the old process has gone.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'kill "${pid:-}" "${feed:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/share
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
for name in http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy; do unset "$name"; done
fail() { echo "FAIL: $*"; echo "--- program log"; cat "$work/log" 2>/dev/null || true; echo "--- feed"; cat "$work/requests" 2>/dev/null || true; exit 1; }
. "$(dirname "$0")/test_lib.sh"
cd "$work"

# The authority and the feed's certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Lumovessa test authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null

# The signing key and the new version: a program that notes how it was
# started, and a file beside it.
minisign -G -W -p key.pub -s key.sec >/dev/null
mkdir -p release
cat > release/lumovessa-desktop <<SCRIPT
#!/bin/sh
old=\$(cat "$work/old-pid")
if kill -0 "\$old" 2>/dev/null; then state=running; else state=gone; fi
{ echo "old program \$state"; printf '%s\n' "\$@"; } > "$work/relaunched.tmp"
mv "$work/relaunched.tmp" "$work/relaunched"
SCRIPT
chmod 755 release/lumovessa-desktop
echo "notes of 99.0.0" > release/notes.txt
tar -C release -czf package.tar.gz .
# (The whole listing is read: a reader that stops early would end tar with SIGPIPE.)
[[ $(tar -tzf package.tar.gz | sed -n 1p) == ./ ]] || fail "the package does not begin with ./"
minisign -S -s key.sec -m package.tar.gz -x package.tar.gz.minisig -t 'lumovessa test' >/dev/null

# The feed: the manifest and the package over https, every request noted.
cat > feed.py <<'PY'
import http.server, ssl, sys
work = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(f"{work}/requests", "a") as log:
            log.write(f"GET {self.path}\n")
        name = {"/latest.json": "latest.json", "/package.tar.gz": "package.tar.gz"}.get(self.path)
        if name is None:
            self.send_response(404); self.end_headers(); return
        data = open(f"{work}/{name}", "rb").read()
        self.send_response(200)
        self.send_header("content-length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(f"{work}/server.pem", f"{work}/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
open(f"{work}/port.tmp", "w").write(str(server.server_address[1]))
import os; os.rename(f"{work}/port.tmp", f"{work}/port")
server.serve_forever()
PY
python3 feed.py "$work" & feed=$!
wait_for 20 test -s port || fail "the feed did not start"
base=https://127.0.0.1:$(cat port)
cat > latest.json <<JSON
{"version":"99.0.0","notes":"A test release","pub_date":"2026-12-18T00:00:00Z",
 "platforms":{"linux-$(uname -m)":{"url":"$base/package.tar.gz","signature":"$(base64 -w0 package.tar.gz.minisig)"}}}
JSON

# The installed program.
mkdir -p installed/lumovessa
cp "$program" installed/lumovessa/lumovessa-desktop
LV_TEST_UPDATE_FEED=$base/latest.json LV_TEST_UPDATE_KEY=$(base64 -w0 key.pub) LV_TEST_UPDATE_CA=$work/ca.pem \
  "$work/installed/lumovessa/lumovessa-desktop" --flag 'two words $HOME "quoted"' > log 2>&1 &
pid=$!
echo "$pid" > old-pid
status=0
wait "$pid" || status=$?
[[ $status -eq 0 ]] || fail "the program ended with $status"
grep -qxF '[updates] installing 99.0.0' log || fail "no installing line"
grep -qxF '[updates] installed; relaunching' log || fail "no relaunching line"
wait_for 60 test -e relaunched || fail "the new version did not start"
expected=$(printf '%s\n' 'old program gone' '--flag' 'two words $HOME "quoted"')
[[ $(cat relaunched) == "$expected" ]] || fail "the new version was started as: $(cat relaunched)"
[[ $(ls -A installed) == lumovessa ]] || fail "left beside the installed folder: $(ls -A installed)"
[[ $(cd installed/lumovessa && ls -A | sort | tr '\n' ' ') == 'lumovessa-desktop notes.txt ' ]] ||
  fail "the installed folder holds: $(ls -A installed/lumovessa)"
cmp -s release/lumovessa-desktop installed/lumovessa/lumovessa-desktop || fail "the installed program is not the new one"
[[ $(grep -c 'GET /package.tar.gz' requests) -eq 1 ]] || fail "the package was not fetched once"
echo "PASS: 99.0.0 installed and relaunched"
