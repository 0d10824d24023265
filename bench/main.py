"""Runs every workload with vostrel and its peer in turn (A B A B ...), a
warm-up of each first, and prints the median times, the ratios and the peak
memory. The figures are to be read: nothing here passes or fails on a timing.

Started by bench/run.sh, which builds the program and makes the places.
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
import time

import workloads
from timing import RunFailed, Timer

MIB = 1024


def log(text):
    print(text, file=sys.stderr, flush=True)


class Result:
    def __init__(self, workload, samples):
        self.workload = workload
        self.samples = samples

    def median(self, side):
        return statistics.median(s.seconds for s in self.samples[side])

    def spread(self, side):
        times = [s.seconds for s in self.samples[side]]
        return min(times), max(times)

    def peak_kib(self, side):
        return max(s.peak_kib for s in self.samples[side])

    def cpu(self, side):
        return (statistics.median(s.user_seconds for s in self.samples[side]),
                statistics.median(s.system_seconds for s in self.samples[side]))


def measure(workload, runs):
    started = time.monotonic()
    log(f"  {workload.name}: preparing")
    workload.prepare_once()
    samples = {side: [] for side in workload.sides}
    try:
        for side in workload.sides:
            workload.trial(side, first=True)
        for _ in range(runs * workload.repeat):
            for side in workload.sides:
                samples[side].append(workload.trial(side, first=False))
    finally:
        workload.finish()
    result = Result(workload, samples)
    figures = ", ".join(f"{side} {format_time(result.median(side))}" for side in workload.sides)
    log(f"  {workload.name}: {figures} ({time.monotonic() - started:.0f} s)")
    return result


def format_time(seconds):
    if seconds < 0:
        return "-" + format_time(-seconds)
    if seconds >= 1:
        return f"{seconds:.3f} s"
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    return f"{seconds * 1e6:.1f} us"


def format_kib(kib):
    return f"{kib / MIB:.1f} MiB"


def table(rows, header, left_columns=1):
    widths = [max(len(str(row[i])) for row in [header] + rows) for i in range(len(header))]
    lines = []
    for row in [header, ["-" * w for w in widths]] + rows:
        cells = [str(cell).ljust(width) if i < left_columns else str(cell).rjust(width)
                 for i, (cell, width) in enumerate(zip(row, widths))]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def verdict(value, limit):
    return "met" if value <= limit else "NOT met"


def ratio_row(result, target, first="vostrel", second="peer"):
    a, b = result.median(first), result.median(second)
    ratio = a / b
    return [result.workload.name, format_time(a), format_time(b), f"{ratio:.2f} x",
            f"<= {target} x", verdict(ratio, target),
            format_kib(result.peak_kib(first)), format_kib(result.peak_kib(second))]


def per_pair(result, empty, pairs):
    """The cost of one pair: the run's median less that of a run on an
    empty source directory (start-up, banner, listing), over the pairs."""
    return (result.median("vostrel") - empty.median("vostrel")) / pairs


def fs_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True,
                          text=True).stdout.strip()


def describe(places, ram_dest_kind, program):
    mv_version = subprocess.run(["mv", "--version"], capture_output=True,
                                text=True).stdout.splitlines()[0]
    lines = [
        f"machine: {platform.machine()}, {os.cpu_count()} cores, Linux {platform.release()}",
        f"program: {program}",
        f"peer: {mv_version}",
        f"RAM source: {places.ram} ({fs_type(places.ram)})",
        f"RAM destination: {places.ram_dest} ({fs_type(places.ram_dest)}, {ram_dest_kind})",
        f"disk: {places.disk} ({fs_type(places.disk)})",
    ]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--timer", required=True, help="bench-timer, built from timer.cc")
    parser.add_argument("--ram", required=True, help="a directory on /dev/shm")
    parser.add_argument("--ram-dest", required=True, help="a directory on another RAM file system")
    parser.add_argument("--ram-dest-kind", default="a tmpfs mounted for the run")
    parser.add_argument("--disk", required=True, help="a directory on the disk")
    parser.add_argument("--runs", type=int, default=5, help="counted runs of each side")
    parser.add_argument("--baseline", help="another vostrel binary, timed in turn with the "
                        "others on every workload but the screen's and the scan's")
    parser.add_argument("--floor", help="bench-floor, built from floor.cc, timed in turn with "
                        "the others on the rename workloads")
    parser.add_argument("--only", action="append", default=[],
                        help="run only the workloads whose name holds this text")
    args = parser.parse_args()

    program = os.path.abspath(args.program)
    places = workloads.Places(args.ram, args.ram_dest, args.disk)
    timer = Timer(os.path.abspath(args.timer), args.ram)
    master = workloads.Master(places)

    baseline = os.path.abspath(args.baseline) if args.baseline else None
    floor = os.path.abspath(args.floor) if args.floor else None
    rename_1000 = workloads.RenamePairs(program, timer, places, 1000, baseline, floor)
    rename_100 = workloads.RenamePairs(program, timer, places, 100, baseline, floor)
    empty = workloads.RenamePairs(program, timer, places, 0, baseline)
    empty.name = "empty source directory against mv of one file"
    log_1000 = workloads.RenamePairs(program, timer, places, 1000, log=True)
    crc = workloads.CrcRename(program, timer, places)
    # Without a tmpfs of its own the RAM copy goes to the disk, and then the
    # peer flushes it too, as vostrel does.
    on_disk = fs_type(places.ram_dest) not in ("tmpfs", "ramfs")
    ram_copy = workloads.BigCopy(program, timer, places, places.ram_dest,
                                 "1 GiB copy, RAM to disk (no tmpfs), durable" if on_disk
                                 else "1 GiB copy, RAM to RAM", on_disk, master, baseline)
    disk_copy = workloads.BigCopy(program, timer, places, places.disk,
                                  "1 GiB copy, RAM to disk, durable", True, master, baseline)
    screen = workloads.ScreenCopy(program, timer, places, master)
    scan = workloads.LongLineScan(program, timer, places)
    many = workloads.ManyTickets(program, timer, places)
    chosen = [w for w in (rename_1000, rename_100, empty, log_1000, crc, ram_copy, disk_copy, screen, scan, many)
              if not args.only or any(text in w.name for text in args.only)]

    print(describe(places, args.ram_dest_kind, program))
    print(f"each side: 1 warm-up run, then {args.runs} counted runs ({args.runs * 3} for the "
          "short rename workloads), taken in turn\n", flush=True)
    started = time.monotonic()
    if any(isinstance(w, workloads.BigCopy) for w in chosen):
        log("  making the 1 GiB source file")
        master.make()
    results = {}
    try:
        for workload in chosen:
            results[workload] = measure(workload, args.runs)
    except RunFailed as failure:
        sys.exit(f"bench: a run did not do its work: {failure}")

    rows = []
    if rename_1000 in results:
        rows.append(ratio_row(results[rename_1000], 1.0))
    if rename_100 in results:
        rows.append(ratio_row(results[rename_100], 1.2))
    if empty in results:
        rows.append(ratio_row(results[empty], 1.5))
    if ram_copy in results:
        rows.append(ratio_row(results[ram_copy], 1.05))
    if disk_copy in results:
        rows.append(ratio_row(results[disk_copy], 1.05))
    if screen in results:
        rows.append(ratio_row(results[screen], 1.05, "screen", "redirected"))
    header = ["workload", "vostrel", "peer", "ratio", "target", "", "vostrel peak", "peer peak"]
    print(table(rows, header))
    print()

    if baseline:
        against = [[r.workload.name, format_time(r.median("vostrel")), format_time(r.median("baseline")),
                    f"{r.median('vostrel') / r.median('baseline'):.3f} x"]
                   for r in results.values() if "baseline" in r.workload.sides]
        print(table(against, ["workload", "vostrel", "baseline", "ratio"]))
        print(f"baseline: {baseline}\n")

    floor_results = [r for r in results.values() if "floor" in r.workload.sides]
    if floor and floor_results:
        # One row a way of moving, one column a workload: the way's median
        # against mv's in the same run. (Each ticket in one directory at
        # every moment: every way but "slots", whose ticket has its second
        # name in TODIR while its old one still stands.)
        rows = []
        for side, (_, what) in workloads.FLOOR_SIDES.items():
            row = [side, what]
            for r in floor_results:
                row.append(f"{r.median(side) / r.median('peer'):.2f} x")
            rows.append(row)
        rows.append(["vostrel / floor", "vostrel against today's floor"] +
                    [f"{r.median('vostrel') / r.median('floor'):.2f} x" for r in floor_results])
        print(table(rows, ["way", "what it makes"] + [r.workload.name + " / mv" for r in floor_results], 2))
        print("ways of moving, bare of checks unless said (bench/floor.cc); mv: "
              + ", ".join(f"{format_time(r.median('peer'))} ({r.workload.name})" for r in floor_results) + "\n")

    options = []
    for workload, option in ((log_1000, "--log"), (crc, "--check-crc")):
        if workload not in results:
            continue
        r = results[workload]
        plain, given, peer = r.median("vostrel"), r.median(option), r.median("peer")
        options.append([workload.name, format_time(plain), format_time(given), format_time(given - plain),
                        f"{given / plain:.2f} x", format_time(peer), f"{given / peer:.2f} x",
                        format_kib(r.peak_kib(option))])
    if options:
        print(table(options, ["workload", "without", "with", "difference", "with/without", "peer",
                              "with/peer", "peak with"]))
        print()

    extra = []
    if all(w in results for w in (rename_1000, rename_100, empty)):
        big = per_pair(results[rename_1000], results[empty], 1000)
        small = per_pair(results[rename_100], results[empty], 100)
        extra.append(["cost per pair, 100 pairs against 1,000 (less the empty run, "
                      f"{format_time(results[empty].median('vostrel'))})",
                      f"{format_time(small)} / {format_time(big)}", f"{small / big:.2f} x",
                      "<= 1.2 x", verdict(small / big, 1.2)])
    for workload in (ram_copy, scan):
        if workload in results:
            peak = results[workload].peak_kib("vostrel")
            extra.append([f"peak memory, {workload.name}", format_kib(peak),
                          f"{format_time(results[workload].median('vostrel'))}",
                          "< 8 MiB", verdict(peak, 8 * MIB - 1)])
    if many in results:
        # The peaks of the build before this round of speed work (14c9a7d,
        # its C++ run-time shared), in these very directories: a dry run
        # keeps a line of its plan for every ticket, and its paths are in them.
        for side, what, before in (("vostrel", "a run", 51.5), ("--dry-run", "a dry run", 60.9)):
            peak = results[many].peak_kib(side)
            extra.append([f"{many.name}, {what}", format_kib(peak), format_time(results[many].median(side)),
                          f"<= {before} MiB", verdict(peak, before * MIB)])
    if extra:
        print(table(extra, ["figure", "value", "", "target", ""]))
        print()
    details = []
    for result in results.values():
        for side in result.workload.sides:
            low, high = result.spread(side)
            user, system = result.cpu(side)
            details.append([result.workload.name, side, len(result.samples[side]), format_time(low),
                            format_time(result.median(side)), format_time(high),
                            format_time(user), format_time(system)])
    print(table(details, ["runs of", "side", "n", "fastest", "median", "slowest",
                          "user CPU", "system CPU"]))
    print()
    print("peer: GNU mv (-t for the pairs; then sync -f for the durable copy); for the screen "
          "row the peer is the same run with output redirected, both inside tmux")
    print(f"bench took {time.monotonic() - started:.0f} s")


if __name__ == "__main__":
    main()
