#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --debian-only
# The npm packages install beside the configure and the build: their
# downloads leave the cores idle, and the page's build waits for its own
# packages (their install takes a lock that the build's install waits on).
scripts/setup.sh --npm-only &
npm_setup=$!
jobs=${LV_JOBS:-$(nproc)}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
# On few cores, each target compiled as one unit is the least work in all; on
# many, units of up to 16 sources keep every core busy. Few jobs also leave
# memory for a larger heap in each compiler, which spares it collections.
unity_batch=16
gcc_heap=
if ((jobs <= 4)); then unity_batch=0; gcc_heap=1048576; fi
cmake --preset default -DLV_UNITY_BATCH="$unity_batch" -DLV_GCC_MIN_HEAP="$gcc_heap" >/dev/null
cmake --build --preset default -j "$jobs"
wait "$npm_setup"
# A failing test's output is printed again after the summary, so that the
# end of the log, which is often all a CI page shows, says what failed.
# ctest's console output is kept too: scripts/test-report rebuilds the run's
# timeline from it.
ctest --preset default -j "$jobs" --output-log build/Testing/Temporary/ctest-console.log || {
  status=$?
  scripts/failed-test-output build/Testing/Temporary/LastTest.log || true
  exit "$status"
}
