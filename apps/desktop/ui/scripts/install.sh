#!/usr/bin/env bash
# Installs the page's pinned npm packages when missing or stale.
# scripts/setup.sh and the page's build call it.
exec "$(dirname "$0")/../../../../scripts/npm-install.sh" "$(dirname "$0")/.." page
