#!/usr/bin/env bash
# End-to-end tests of lumovessa-mcp through the official MCP SDK client.
# Usage: run.sh <lumovessa-mcp binary> <schema dump binary>
# Installs the pinned npm packages (npm ci, from package-lock.json) when they
# are missing or older than the lockfile; afterwards no network is needed.
set -euo pipefail
cd "$(dirname "$0")"
export MCP_BINARY="$1" SCHEMA_DUMP="$2"
stamp=node_modules/.package-lock.json
if [[ ! -f $stamp || package-lock.json -nt $stamp ]]; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
fi
exec node --test --test-reporter=spec session.test.mjs lines.test.mjs schemas.test.mjs
