#!/usr/bin/env bash
# Cross-builds vostrel.exe for 64-bit Windows with Debian's mingw-w64 and runs
# the demo's sample under Wine: installs what is missing (the cross compiler,
# Wine, GoogleTest's sources), builds GoogleTest for Windows into the build
# tree, then the program and its tests with cmake/x86_64-w64-mingw32.cmake.
#
# Until the platform layer has a Win32 host the program itself does not build:
# the script then builds all that does, names the sources that fail, and ends
# with status 1 before the demo.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build=${BUILD_DIR:-build-windows}
triple=x86_64-w64-mingw32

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
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/$triple.cmake" -DVOSTREL_WINDOWS_PREFIX="$prefix"
           -DVOSTREL_WINEPREFIX="$build/wine")

if [ ! -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows, from /usr/src/googletest"
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja "${toolchain[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$build/googletest" >/dev/null
  cmake --install "$build/googletest" >/dev/null
fi

# Wine keeps its own Windows tree in the build tree (not ~/.wine; the
# toolchain hands the same one to ctest), and one server for every run from
# here on, the build's test discovery among them; the server ends itself once
# idle (half a minute after Wine's own services have gone, about a minute).
export WINEPREFIX="$build/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
"$wineserver" -p30 2>/dev/null || true   # one may be running already
[ -f "$WINEPREFIX/system.reg" ] || "$wine" wineboot --init >/dev/null 2>&1

echo "== vostrel for Windows in $build"
cmake -S . -B "$build" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
log="$build/build.log"
if ! cmake --build "$build" -- -k 0 >"$log" 2>&1; then
  echo "vostrel.exe does not build for Windows yet; these fail (details in $log):"
  grep -E '^FAILED: ' "$log" | sed -E 's|^FAILED: *||; s| *$||; s|.*\.dir/||; s|\.obj$||; s|^|  |' | sort
  built=$(find "$build/CMakeFiles" -name '*.obj' | wc -l)
  echo "$built sources compiled; the demo was not run."
  exit 1
fi

. "$top/scripts/sample.sh"
make_sample "$build/sample"
show_run "$build/sample" vostrel.exe "$wine" "$build/vostrel.exe" in out </dev/null
