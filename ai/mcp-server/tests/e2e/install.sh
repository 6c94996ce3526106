#!/usr/bin/env bash
# Installs the end-to-end tests' pinned npm packages when missing or stale.
# scripts/setup.sh and run.sh call it.
exec "$(dirname "$0")/../../../../scripts/npm-install.sh" "$(dirname "$0")" "MCP end-to-end tests"
