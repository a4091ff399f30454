#!/usr/bin/env bash
# Configures and builds the program, its pages and its tests into build/ (extra arguments go to CMake).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$top" -B "$top/build" -G Ninja "$@"
cmake --build "$top/build" -j "$("$top/scripts/build-jobs.sh")"
