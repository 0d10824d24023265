#!/usr/bin/env bash
# Builds vostrel and its tests and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${BUILD_DIR:-build}
# The tests are asked for even where an install build left them off in the cache.
cmake -S . -B "$build" -G Ninja -DVOSTREL_TESTS=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
