#!/usr/bin/env bash
# npm-install.sh <folder> <what>: installs the folder's npm packages exactly
# as its package-lock.json pins them (npm ci), when they are missing or older
# than the lockfile; quick otherwise. <what> names the packages' user in the
# message when node or npm is missing.
set -euo pipefail
cd "$1"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "$2: node and npm are needed (scripts/setup.sh installs them)" >&2
  exit 1
fi
stamp=node_modules/.package-lock.json
# One install at a time: builds and test runs of one folder may start
# together, and scripts/test.sh installs beside the build. The lock is taken
# even when the packages look installed: npm writes the stamp before the
# packages' own install scripts have run, so a caller that looked while an
# install ran could go on before its end.
exec 9>node_modules.lock
flock 9
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
