#!/usr/bin/env bash
# End-to-end tests of lumovessa-mcp through the official MCP SDK client.
# Usage: run.sh <lumovessa-mcp binary> <schema dump binary>
# The pinned npm packages are installed first when missing (install.sh);
# afterwards no network is needed.
set -euo pipefail
cd "$(dirname "$0")"
export MCP_BINARY="$1" SCHEMA_DUMP="$2"
./install.sh
exec node --test --test-reporter=spec session.test.mjs lines.test.mjs schemas.test.mjs control.test.mjs
