#!/usr/bin/env bash
# Builds vostrel in release mode and measures it against GNU mv: the moves by
# rename of 1,000 and 100 ticket pairs, a 1 GiB copy between two RAM file
# systems and from RAM to the disk, the same RAM copy with the screen shown in
# tmux, what --log costs for 1,000 pairs and --check-crc for a 100 MiB data
# file, the peak memory of the copy and of a scan of a 1 GiB ticket, and the
# peak memory of a run and of a dry run over 100,000 tickets. The
# rename rows also time bench-floor (floor.cc), the least those moves can cost
# with every guarantee kept, and the directory changes of other ways of
# moving, alone and on threads.
#
#   bash bench/run.sh [--runs N] [--only TEXT]...
#
# VOSTREL_BENCH_PROGRAM=/path/to/vostrel measures that binary instead of the
# release build (to compare a change with the program before it).
# Needs python3, tmux and about 3 GiB of free memory; as root it mounts a
# tmpfs for the RAM-to-RAM copy, otherwise that copy goes to the disk.
# Everything it makes is removed at the end, however it ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-release"

for tool in cmake ninja c++ python3 tmux mv sync cmp; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done

echo "building $build" >&2
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOSTREL_TESTS=OFF >/dev/null
cmake --build "$build" --target vostrel >/dev/null
# The timer is small on purpose (see timer.cc): static where the C library allows.
c++ -O2 -Wall -Wextra -static -o "$build/bench-timer" "$top/bench/timer.cc" 2>/dev/null ||
  c++ -O2 -Wall -Wextra -o "$build/bench-timer" "$top/bench/timer.cc"
# The floor is a C++ program linked as vostrel is, so both pay the same start.
c++ -std=c++20 -O2 -Wall -Wextra -static-libstdc++ -static-libgcc -pthread -o "$build/bench-floor" "$top/bench/floor.cc"

# Lower-case names of the bench's own: vostrel upper-cases its arguments and
# finds each part ignoring case, so no other entry may fold to the same name.
ram="/dev/shm/vostrel-bench-$$"
disk="$build/bench-$$-disk"
mount_point="$build/bench-$$-ram"
mounted=0
cleanup() {
  if [ "$mounted" = 1 ]; then umount "$mount_point" || umount -l "$mount_point" || true; fi
  rm -rf "$ram" "$disk" "$mount_point"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$ram" "$disk" "$mount_point"
free_kib=$(df -k --output=avail /dev/shm | tail -1)
if [ "$free_kib" -lt $((3 * 1024 * 1024 + 512 * 1024)) ]; then
  echo "bench: /dev/shm has $((free_kib / 1024)) MiB free; the 1 GiB workloads need 3.5 GiB" >&2
  exit 1
fi

ram_dest="$mount_point"
kind="a tmpfs mounted for the run"
if mount -t tmpfs -o size=1200m,mode=0755 vostrel-bench "$mount_point" 2>/dev/null; then
  mounted=1
else
  ram_dest="$disk/ram-dest"
  mkdir -p "$ram_dest"
  kind="no tmpfs could be mounted (not root?): the RAM-to-RAM copy goes from /dev/shm to the disk"
  echo "bench: $kind" >&2
fi

PYTHONDONTWRITEBYTECODE=1 python3 "$top/bench/main.py" --program "${VOSTREL_BENCH_PROGRAM:-$build/vostrel}" --timer "$build/bench-timer" --floor "$build/bench-floor" --ram "$ram" --ram-dest "$ram_dest" \
  --ram-dest-kind "$kind" --disk "$disk" "$@"
