#!/usr/bin/env bash
# Installs the page's npm packages exactly as package-lock.json pins them
# (npm ci), when they are missing or older than the lockfile; quick
# otherwise. scripts/setup.sh and the page's build call it.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "page: node and npm are needed (scripts/setup.sh installs them)" >&2
  exit 1
fi
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  # One install at a time: the page's build and its test pages' build may
  # start together.
  exec 9>node_modules.lock
  flock 9
  if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
    npm ci --no-audit --no-fund --loglevel=error >/dev/null
  fi
fi
