#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
#   scripts/test.sh [extra CMake arguments...]
# BUILD_DIR picks the build directory (default: build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja "$@" >/dev/null
cmake --build "$build"

# Most tests wait on timers, X servers or child processes: run more than one per core.
jobs=$(( $(nproc) * 2 ))
[ "$jobs" -ge 4 ] || jobs=4
ctest --test-dir "$build" -j "$jobs" --output-on-failure
