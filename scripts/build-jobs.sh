#!/usr/bin/env bash
# Prints how many compile jobs the build may run: CMAKE_BUILD_PARALLEL_LEVEL when it is a positive
# whole number, else one job per 1.5 GB of available memory (a translation unit takes about
# 1.3 GB), 1 to nproc.
set -euo pipefail
if [ -n "${CMAKE_BUILD_PARALLEL_LEVEL:-}" ]; then
  if [[ "$CMAKE_BUILD_PARALLEL_LEVEL" =~ ^[0-9]{1,6}$ ]] && [ "$((10#$CMAKE_BUILD_PARALLEL_LEVEL))" -gt 0 ]; then
    echo "$((10#$CMAKE_BUILD_PARALLEL_LEVEL))"
    exit 0
  fi
  echo "build-jobs: CMAKE_BUILD_PARALLEL_LEVEL=\"$CMAKE_BUILD_PARALLEL_LEVEL\" is not a whole number from 1 to 999999; counting by memory" >&2
fi
available_kb=$(awk '$1 == "MemAvailable:" { print $2 }' /proc/meminfo)
jobs=$((${available_kb:-0} / (1536 * 1024)))
cpus=$(nproc)
[ "$jobs" -le "$cpus" ] || jobs=$cpus
[ "$jobs" -ge 1 ] || jobs=1
echo "$jobs"
