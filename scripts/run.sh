#!/usr/bin/env bash
# Installs what is missing, builds Lumovessa and runs its main program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
jobs=${LV_JOBS:-$(nproc)}
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"
if [[ -x build/apps/desktop/lumovessa-desktop ]]; then
  exec build/apps/desktop/lumovessa-desktop "$@"
fi
echo "Built the kernel and core libraries. The desktop program (lumovessa-desktop) is not there yet;"
echo "run scripts/test.sh to build and run the test suite."
