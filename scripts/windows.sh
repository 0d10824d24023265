#!/usr/bin/env bash
# Cross-builds vostrel.exe and its tests for 64-bit Windows with Debian's
# mingw-w64, runs the tests meant for Windows under Wine, runs the demo's
# sample under Wine and checks that every complete pair arrived byte for byte,
# and makes the zip (build-windows/vostrel-<version>-win64.zip). Installs what
# is missing first (the cross compiler, Wine, GoogleTest's sources, groff),
# and builds GoogleTest for Windows into the build tree.
#
#   bash scripts/windows.sh             everything; ends with the tests' count
#   bash scripts/windows.sh --no-tests  the build, the zip and the demo only
#
# BUILD_DIR names the build tree (build-windows); VOSTREL_WERROR=ON (as CI
# sets it) makes every compiler warning an error. The status is 0 only when
# the build, every test and the demo's checks passed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${BUILD_DIR:-build-windows}
triple=x86_64-w64-mingw32
run_tests=1
for arg in "$@"; do
  case "$arg" in
    --no-tests) run_tests=0 ;;
    *) echo "usage: bash scripts/windows.sh [--no-tests]" >&2; exit 2 ;;
  esac
done

# Debian 12 keeps the 64-bit loader off PATH.
find_wine() {
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { echo "$candidate"; return; }
  done
}

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v ninja >/dev/null 2>&1 || need+=(ninja-build)
command -v $triple-g++-posix >/dev/null 2>&1 || need+=(g++-mingw-w64-x86-64-posix)
[ -n "$(find_wine)" ] || need+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
command -v groff >/dev/null 2>&1 || need+=(groff-base)
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  # A console program needs none of Wine's recommended media and graphics libraries.
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
wine=$(find_wine)

mkdir -p "$build"
build=$(cd "$build" && pwd)
prefix="$build/windows-prefix"
# The loader found above runs the tests and the demo alike.
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/$triple.cmake" -DVOSTREL_WINDOWS_PREFIX="$prefix"
           -DVOSTREL_WINEPREFIX="$build/wine" -DVOSTREL_WINE="$wine")

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows, from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja "${toolchain[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build/googletest" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

# Wine keeps its own Windows tree in the build tree (not ~/.wine; the
# toolchain hands the same one to ctest), and one server for every run from
# here on: the build's test listing, the tests and the demo. The server stays
# up between runs (a cold start costs about a second a run) and is ended when
# this script ends.
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -p 2>/dev/null || true   # one may be running already
# Wine's own services start with the first program and outlive it, holding
# its standard output and error: started by a test, they would keep CTest
# waiting on that test's pipes until its timeout. Started here, with no
# output of ours, they serve every later run while the server stays up.
"$wine" wineboot >/dev/null 2>&1 </dev/null
small_volume=""
finish() {
  [ -n "$small_volume" ] && umount "$small_volume" 2>/dev/null
  "$wineserver" -k 2>/dev/null || true
}
trap finish EXIT

echo "== vostrel for Windows in $build"
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DVOSTREL_WERROR="${VOSTREL_WERROR:-OFF}" >/dev/null
log="$build/build.log"
if ! cmake --build "$build" -- -k 0 >"$log" 2>&1; then
  echo "the build failed, see $log:"
  grep -E '^FAILED: ' "$log" | sed 's/^/  /' || true
  exit 1
fi

failed=0
summary="the Wine tests were not run (--no-tests)"
if [ "$run_tests" = 1 ]; then
  # A full disk for the test that fills one: a small tmpfs, where this
  # machine lets us mount one (as root), seen by Wine through drive Z:.
  if [ "$(id -u)" -eq 0 ]; then
    mkdir -p "$build/small-volume"
    if mount -t tmpfs -o size=1m tmpfs "$build/small-volume" 2>/dev/null; then
      small_volume="$build/small-volume"
      export VOSTREL_SMALL_VOLUME="Z:${small_volume//\//\\}"
    fi
  fi
  echo "== the tests for Windows, under Wine"
  start=$(date +%s)
  jobs=$(nproc)
  [ "$jobs" -le 8 ] || jobs=8   # the machine is shared
  # Every call through Wine is slow: the kill-point walk kills once at every
  # moment of a run, not twice in a row as on Linux (its cost is squared).
  VOSTREL_KILL_DEPTH=${VOSTREL_KILL_DEPTH:-1} \
    ctest --test-dir "$build" -L wine --output-on-failure -j "$jobs" >"$build/ctest.log" 2>&1 || failed=1
  grep -E '^[0-9]+% tests passed|\*\*\*Failed|\*\*\*Timeout|Not Run|\(Failed\)|\(Timeout\)' "$build/ctest.log" \
    | sed 's/^/  /' || true
  summary=$(grep -E '^[0-9]+% tests passed' "$build/ctest.log" || echo "ctest did not finish")
  summary="$summary (under Wine, $(( $(date +%s) - start )) s; log in $build/ctest.log)"
  # On a loaded machine Wine now and then fails to start a process at all (the
  # test prints nothing; CreateProcessW's error 1359): the failed tests run
  # once more, alone, and the summary names each one that passed only then.
  if [ "$failed" = 1 ] && grep -qE '^[0-9]+% tests passed' "$build/ctest.log"; then
    again=$(grep -oE 'Test +#[0-9]+: [^ ]+ \.+\*\*\*(Failed|Timeout)' "$build/ctest.log" | sed -E 's/.*: ([^ ]+) .*/\1/')
    if VOSTREL_KILL_DEPTH=${VOSTREL_KILL_DEPTH:-1} \
        ctest --test-dir "$build" --rerun-failed --output-on-failure >"$build/ctest-again.log" 2>&1; then
      failed=0
      summary="$summary; passed when run again: $(echo $again)"
    else
      summary="$summary; run again: $(grep -E '^[0-9]+% tests passed' "$build/ctest-again.log" || echo "ctest did not finish") (log in $build/ctest-again.log)"
    fi
  fi
  if [ -n "$small_volume" ]; then umount "$small_volume" && small_volume=""; fi
fi

echo "== the zip"
(cd "$build" && cpack -G ZIP >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
zip=$(ls "$build"/vostrel-*-win64.zip)
echo "$zip:"
cmake -E tar tvf "$zip" | sed 's/^/  /'

# The demo: the sample inbound moved under Wine twice, once copied (the
# directories named "in" and "out" differ in their first two characters) and
# once renamed (both absolute, on one drive), with the plain stream sent to a
# file. Every complete pair must arrive with the bytes and the last-write time
# it had; the ticket whose data file has not arrived stays.
. "$top/scripts/sample.sh"
demo_run() {  # demo_run NAME FROMDIR TODIR: in the sample directory
  "$wine" "$build/vostrel.exe" "$2" "$3" >"$1.plain" 2>"$1.err" </dev/null
}
check_demo() {  # check_demo SAMPLE NAME
  local sample=$1 name=$2 bad=0 file
  while read -r sum stamp file; do
    if [ "$file" = 0004.tic ]; then
      [ -f "$sample/in/$file" ] && [ ! -e "$sample/out/$file" ] || { echo "  $file moved without its data file"; bad=1; }
      continue
    fi
    if [ -e "$sample/in/$file" ]; then echo "  $file is still in in/"; bad=1; continue; fi
    [ "$(sha256sum <"$sample/out/$file" | cut -d' ' -f1)" = "$sum" ] || { echo "  $file differs"; bad=1; }
    [ "$(stat -c %Y "$sample/out/$file")" = "$stamp" ] || { echo "  $file lost its last-write time"; bad=1; }
  done <"$sample/before.sums"
  if [ "$bad" = 0 ]; then
    echo "$name: the three complete pairs arrived byte for byte (sha256) with their last-write times;" \
         "0004.tic, whose data file has not arrived, stayed"
  else
    echo "$name: the pairs did not arrive as they left"
    failed=1
  fi
}
for way in copied renamed; do
  sample="$build/sample-$way"
  make_sample "$sample"
  touch -d '2026-01-02 03:04:05' "$sample"/in/*
  (cd "$sample/in" && for f in *; do
     echo "$(sha256sum <"$f" | cut -d' ' -f1) $(stat -c %Y "$f") $f"
   done) >"$sample/before.sums"
  if [ "$way" = copied ]; then from=in to=out
  else from="Z:${sample//\//\\}\\in" to="Z:${sample//\//\\}\\out"; fi
  echo "== the demo under Wine, $way: vostrel.exe $from $to >$way.plain"
  show_run "$sample" vostrel.exe demo_run "$way" "$from" "$to"
  echo "its plain stream (CP437, shown in UTF-8), without the banner:"
  tail -n +11 "$sample/$way.plain" | iconv -f CP437 -t UTF-8 | sed 's/\r$//; s/^/  |/'
  [ -s "$sample/$way.err" ] && sed 's/^/  stderr: /' "$sample/$way.err"
  check_demo "$sample" "$way"
done

echo "== $summary"
exit "$failed"
