#!/usr/bin/env bash
# Builds vostrel and its tests and runs every test. Installs what the build
# and the tests lack first (scripts/needs.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/scripts/needs.sh"
need_tests
install_needed
build=${BUILD_DIR:-build}
# The tests are asked for even where an install build left them off in the cache.
cmake -S . -B "$build" -G Ninja -DVOSTREL_TESTS=ON "$@" >/dev/null
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$(nproc)"
