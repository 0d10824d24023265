#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cc) with clang and runs each for
# its share of FUZZ_SECONDS (60 by default), printing the runs each made.
# Fails when a target reports a crash, a sanitizer finding or a timeout.
# VOSTREL_WERROR=ON (as CI sets it) makes every compiler warning an error.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${FUZZ_BUILD_DIR:-build-fuzz}
total=${FUZZ_SECONDS:-60}

targets=()
for source in fuzz/*_fuzz.cc; do targets+=("$(basename "$source" .cc)"); done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets in fuzz/"; exit 1; }

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DVOSTREL_FUZZ=ON -DVOSTREL_TESTS=OFF \
  -DVOSTREL_WERROR="${VOSTREL_WERROR:-OFF}" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target "${targets[@]}"

share=$(( total / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

echo "== fuzzing ${#targets[@]} targets, ${share}s each"
failed=0
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target")
  log=$build/$target.log
  if "$build/$target" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$artifacts$target-" \
       "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    echo "fuzz $target: ${runs:-?} runs in ${share}s, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "fuzz $target: FAILED (log $log)"
    tail -n 60 "$log"
    failed=1
  fi
done
exit $failed
