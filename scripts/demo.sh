#!/usr/bin/env bash
# Builds vostrel and runs it on a small inbound directory made afresh: three
# tickets with their data files, and one ticket whose data file has not
# arrived. The complete pairs are moved; the incomplete one stays. Installs
# what the build lacks first (scripts/needs.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
. "$top/scripts/needs.sh"
need_build
install_needed
# The program alone needs no GoogleTest; scripts/test.sh turns the tests on again.
tests=()
have_gtest || tests=(-DVOSTREL_TESTS=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${tests[@]}" >/dev/null
cmake --build build --target vostrel >/dev/null

. "$top/scripts/sample.sh"
make_sample "$top/sample"
show_run "$top/sample" vostrel "$top/build/vostrel" in out
