#!/usr/bin/env bash
# Installs the end-to-end tests' npm packages exactly as package-lock.json
# pins them (npm ci), when they are missing or older than the lockfile; quick
# otherwise. scripts/setup.sh and run.sh call it.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "MCP end-to-end tests: node and npm are needed (scripts/setup.sh installs them)" >&2
  exit 1
fi
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
