#!/usr/bin/env bash
# End-to-end tests of lumovessa-mcp through the official MCP SDK client.
# Usage: run.sh <lumovessa-mcp binary> <schema dump binary> <lumovessa-desktop binary>
# The desktop program runs under xvfb-run.
# The pinned npm packages are installed first when missing (install.sh);
# afterwards no network is needed.
set -euo pipefail
cd "$(dirname "$0")"
export MCP_BINARY="$1" SCHEMA_DUMP="$2" DESKTOP_BINARY="${3:-}"
./install.sh
exec node --test --test-reporter=spec session.test.mjs lines.test.mjs schemas.test.mjs control.test.mjs desktop.test.mjs part_tools.test.mjs analysis_tools.test.mjs assembly_tools.test.mjs drawing_tools.test.mjs view_material_tools.test.mjs core_profile.test.mjs writes.test.mjs restarts.test.mjs display.test.mjs design_session.test.mjs exact.test.mjs references.test.mjs picks.test.mjs
