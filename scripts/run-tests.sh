#!/usr/bin/env bash
# Runs the tests of an existing build (build/ unless given), on the current display.
# The native tests run their time limits shortened, and the browser and window tests wait on
# what a person would see: each group runs without the other beside it, so that a loaded
# machine does not stretch a handshake past a limit or a window past its wait.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "${1:-$top/build}"

# CTest's summary names the tests that were skipped; this says why each did not run.
why_skipped() {
  awk '/^\[ RUN      \] / { test = $4 }
       /: Skipped$/ { getline why; if (why ~ /^\[/) why = "(no reason given)"; lines = lines "\n  " test ": " why }
       END { if (lines != "") print "Skipped, and why:" lines }' Testing/Temporary/LastTest.log
}

status=0
ctest --output-on-failure -j 4 -LE 'ui|e2e' || status=$?
why_skipped
ctest --output-on-failure -L 'ui|e2e' || status=$?
why_skipped
exit "$status"
