#!/usr/bin/env bash
# Sets up, builds and runs every test (native, pages in Chromium, the real window under Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$top/build"

# The native tests run their time limits shortened, and the browser and window tests wait on
# what a person would see: each group runs without the other beside it, so that a loaded
# machine does not stretch a handshake past a limit or a window past its wait.
run_tests() {
  ctest --output-on-failure -j 4 -LE 'ui|e2e' && ctest --output-on-failure -L 'ui|e2e'
}
if [ -z "${DISPLAY:-}" ]; then
  export -f run_tests
  exec xvfb-run -a -s "-screen 0 1920x1080x24" bash -c run_tests
fi
run_tests
