#!/usr/bin/env bash
# Builds vostrel and runs it on a small inbound directory made afresh: three
# tickets with their data files, and one ticket whose data file has not
# arrived. The complete pairs are moved; the incomplete one stays.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target vostrel >/dev/null

sample="$top/sample"
rm -rf "$sample"
mkdir -p "$sample/in" "$sample/out"
ticket() {  # ticket NAME DATAFILE AREA
  printf 'Area %s\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nFile %s\r\nDesc Sample file %s\r\nCrc 00000000\r\nPath 2:5020/1 1767225600\r\nSeenby 2:5020/1\r\nPw secret\r\n' \
    "$3" "$2" "$2" > "$sample/in/$1"
}
ticket 0001.tic NODELIST.Z01 NODELIST
head -c 40000 /dev/urandom > "$sample/in/NODELIST.Z01"
ticket 0002.tic fidonews.zip FIDONEWS
head -c 3000 /dev/urandom > "$sample/in/fidonews.zip"
ticket 0003.tic SOFTWARE.ARJ SOFTDIST
head -c 100000 /dev/urandom > "$sample/in/SOFTWARE.ARJ"
ticket 0004.tic MISSING.ZIP SOFTDIST   # its data file has not arrived yet

echo "before:"; (cd "$sample" && ls -l in out | sed 's/^/  /')
status=0
(cd "$sample" && "$top/build/vostrel" in out) || status=$?
echo
echo "vostrel ended with status $status"
echo "after:"; (cd "$sample" && ls -l in out | sed 's/^/  /')
