#!/usr/bin/env bash
# Sets up, builds and runs every test (native, pages in Chromium, the real window under Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$top/scripts/run-tests.sh"
fi
exec "$top/scripts/run-tests.sh"
