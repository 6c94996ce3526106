#!/usr/bin/env bash
# Builds the page into the given folder: `build.sh <folder>` the page the
# program embeds, `build.sh <folder> testpages` the end-to-end tests' pages.
set -euo pipefail
out=$(realpath -m "$1")
mode=${2:-production}
cd "$(dirname "$0")/.."
scripts/install.sh
node node_modules/vite/bin/vite.js build --logLevel warn --mode "$mode" --outDir "$out"
