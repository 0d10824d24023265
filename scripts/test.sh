#!/usr/bin/env bash
# Builds vostrel and its tests and runs every test. Installs what the build
# and the tests lack first (scripts/needs.sh).
#
#   bash scripts/test.sh [CMAKE-ARGS...]          every test
#   bash scripts/test.sh --quick [CMAKE-ARGS...]  all but the slow suites
#                                                 (ctest -LE slow), for the
#                                                 edit-test loop
#
# BUILD_DIR names the build tree (build); VOSTREL_WERROR=ON (as CI sets it)
# makes every compiler warning an error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
select=()
if [ "${1:-}" = --quick ]; then
  select=(-LE slow)
  shift
fi
. "$top/scripts/needs.sh"
need_tests
install_needed
build=${BUILD_DIR:-build}
# The tests are asked for even where an install build left them off in the cache.
cmake -S . -B "$build" -G Ninja -DVOSTREL_TESTS=ON -DVOSTREL_WERROR="${VOSTREL_WERROR:-OFF}" "$@" >/dev/null
cmake --build "$build"
# No summary by label after the count: the count stays the log's last word.
ctest --test-dir "$build" --output-on-failure --no-tests=error --no-label-summary -j "$(nproc)" "${select[@]}"
