"""The workloads: each one prepares fresh inputs, runs one side, checks that the
side did its work, and clears up, all outside the timed region.

A side is "vostrel" or the peer it is measured against. Every trial gets its
own source directory; the 1 GiB file is made once and copied into place
before each trial.
"""

import os
import shutil
import subprocess
import time
import zlib

from timing import RunFailed

GIB = 1 << 30


class Places:
    """Where the bench works. ram: on /dev/shm; ram_dest: a tmpfs mounted for
    the run (or the disk where none could be mounted); disk: a directory on
    the file system that holds the build."""

    def __init__(self, ram, ram_dest, disk):
        self.ram, self.ram_dest, self.disk = ram, ram_dest, disk


def _fresh_dir(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def _sync(path):
    subprocess.run(["sync", "-f", path], check=True)


def _names(directory):
    return sorted(os.listdir(directory))


def _expect(condition, what):
    if not condition:
        raise RunFailed(what)


def ticket_text(data_file, serial):
    """A ticket of about 400 bytes, as a file echo sends them, with CR LF
    line ends and its "File " line in the middle."""
    lines = [
        "Area NODEDIFF",
        "Areadesc Weekly nodelist differences, zone 2",
        "Origin 2:5020/1",
        "From 2:5020/1",
        "To Sysop, 2:5020/1999",
        f"File {data_file}",
        f"Desc Nodelist difference, part {serial}",
        "Ldesc Changes to the nodelist since last week",
        "Size 4096",
        f"Crc {serial * 2654435761 % (1 << 32):08X}",
        "Created by the hub's file echo processor",
        "Path 2:5020/1 1767225600 Mon Dec 22 12:00:00 2025 UTC",
        "Seenby 2:5020/1",
        "Seenby 2:5020/2",
        "Seenby 2:5020/1999",
        "Pw SECRET",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


class Workload:
    """One line of the table: `sides` are the things timed in turn: vostrel,
    its peer, and, when the bench is given one, a baseline build of vostrel
    (the program before a change), run the same way as vostrel."""

    name = ""
    sides = ("vostrel", "peer")
    repeat = 1  # counted runs are this many times the bench's --runs

    def __init__(self, program, timer, baseline=None):
        self.program = program
        self.timer = timer
        self.baseline = baseline
        if baseline:
            self.sides = self.sides + ("baseline",)

    def program_for(self, side):
        return self.baseline if side == "baseline" else self.program

    def prepare_once(self):
        pass

    def trial(self, side, first):
        """Runs `side` once on fresh inputs; `first` is its warm-up run, on
        which the costlier checks are made."""
        raise NotImplementedError

    def finish(self):
        pass


# The sides bench-floor (floor.cc) adds to the rename rows: its options,
# and what the way makes, for the bench's table. All but "floor" are bare
# of checks; "piped" runs each stage on a thread of its own.
FLOOR_SIDES = {
    "floor": ([], "today's way, every call the guarantees need, one thread"),
    "bare": (["--bare"], "today's way, its five directory changes alone"),
    "floor piped": (["--pipelined"], "the floor on four threads, one a stage (look, link, old name, ticket)"),
    "bare piped": (["--bare", "--pipelined"], "the five changes on threads"),
    "apart piped": (["--removal-apart", "--pipelined"],
                    "the floor, the data file's hidden name removed on a second thread"),
    "hybrid": (["--hybrid"], "five changes: the data file's old name into a hidden directory, removed there"),
    "hybrid piped": (["--hybrid", "--pipelined"], "the same on threads"),
    "hidden": (["--hidden"], "five: two links, the ticket's under a hidden name, both old names onto slots"),
    "hidden piped": (["--hidden", "--pipelined"], "the same on threads"),
    "fresh": (["--hidden-fresh"], "the same with slots that replace nothing, removed by a stage of their own"),
    "fresh piped": (["--hidden-fresh", "--pipelined"], "the same on threads"),
    "across": (["--across"], "four: the data file's link and slot; the ticket to a hidden name in TODIR, then its own"),
    "across piped": (["--across", "--pipelined"], "the same on threads"),
    "slots": (["--slots"], "four: two links, both old names onto slots (the ticket in both directories)"),
    "slots piped": (["--slots", "--pipelined"], "the same on threads"),
}


class RenamePairs(Workload):
    """`pairs` tickets with their 4 KiB data files, moved by rename between two
    directories of one file system. vostrel gets absolute paths, which share
    their first two characters; the peer is `mv -t` of the same files. With
    `floor` (bench-floor, built from floor.cc) the sides of FLOOR_SIDES run
    in turn too: today's way with only the calls the guarantees need, its
    changes alone, and other ways of moving, each alone and on threads."""

    repeat = 3  # short runs, so more of them against the noise

    def __init__(self, program, timer, places, pairs, baseline=None, floor=None, log=False):
        super().__init__(program, timer, baseline)
        self.floor = floor
        self.log = log
        if log:
            # What --log costs: the same run writing its log, beside the plain one.
            self.sides = ("vostrel", "--log", "peer")
            self.floor = None
        elif floor:
            self.sides = self.sides + tuple(FLOOR_SIDES)
        self.pairs = pairs
        self.root = os.path.join(places.disk, f"pairs-{pairs}")
        self.name = f"{pairs:,} pairs by rename" + (", --log against none" if log else "")
        if log:
            self.root += "-log"
        self.count = 0

    def _make(self):
        self.count += 1
        run = _fresh_dir(os.path.join(self.root, f"run-{self.count}"))
        source = os.path.join(run, "IN")
        dest = os.path.join(run, "OUT")
        os.makedirs(source)
        os.makedirs(dest)
        files = []
        for i in range(1, self.pairs + 1):
            ticket, data = f"TK{i:06d}.TIC", f"FL{i:06d}.ZIP"
            with open(os.path.join(source, ticket), "wb") as out:
                out.write(ticket_text(data, i))
            with open(os.path.join(source, data), "wb") as out:
                out.write(os.urandom(4096))
            files += [ticket, data]
        return run, source, dest, files

    def trial(self, side, first):
        run, source, dest, files = self._make()
        output = os.path.join(run, "output.txt")
        if side in FLOOR_SIDES:
            command = [self.floor] + FLOOR_SIDES[side][0] + [source, dest]
        elif side == "--log":
            command = [self.program, "--log", os.path.join(run, "vostrel.log"), source, dest]
        elif side != "peer":
            command = [self.program_for(side), source, dest]
        elif not files:
            # Nothing to move: the peer moves one file, the least a run of it does.
            with open(os.path.join(source, "ONE.ZIP"), "wb") as out:
                out.write(os.urandom(4096))
            command = ["mv", os.path.join(source, "ONE.ZIP"), dest]
        else:
            command = ["mv", "-t", dest] + [os.path.join(source, f) for f in sorted(files)]
        sample = self.timer.time([command], cwd=run, stdout_path=output, stderr_path=output + ".err")
        _expect(_names(source) == [], f"{side} left files in {source}")
        moved = ["ONE.ZIP"] if side == "peer" and not files else sorted(files)
        _expect(_names(dest) == moved, f"{side} did not move every file to {dest}")
        _expect(not os.path.exists(os.path.join(run, "TICINFO.DAT")), "the listing was left behind")
        if side == "--log":
            with open(os.path.join(run, "vostrel.log"), "rb") as text:
                _expect(text.read().count(b"\n") > self.pairs, "the log has not a line a pair")
        shutil.rmtree(run)
        return sample


class CrcRename(Workload):
    """One ticket with a 100 MiB data file whose Crc line is right, moved by
    rename within the disk's file system: plainly ("vostrel"), with
    --check-crc, which reads the whole data file first, and by the peer,
    `mv` of the two files. The file is made once and moved back between the
    trials, so it is read from the page cache."""

    sides = ("vostrel", "--check-crc", "peer")
    size = 100 << 20

    def __init__(self, program, timer, places):
        super().__init__(program, timer)
        self.name = "100 MiB pair by rename, --check-crc against none"
        self.work = os.path.join(places.disk, "crc")
        self.source = os.path.join(self.work, "IN")
        self.dest = os.path.join(self.work, "OUT")

    def prepare_once(self):
        _fresh_dir(self.source)
        _fresh_dir(self.dest)
        crc = 0
        chunk = 4 << 20
        with open(os.path.join(self.source, "CRC.DAT"), "wb") as out:
            for _ in range(self.size // chunk):
                block = os.urandom(chunk)
                crc = zlib.crc32(block, crc)
                out.write(block)
        text = ticket_text("CRC.DAT", 1).replace(b"Size 4096", f"Size {self.size}".encode("ascii"))
        lines = [line for line in text.split(b"\r\n") if not line.startswith(b"Crc ")]
        lines.insert(-1, f"Crc {crc:08X}".encode("ascii"))
        with open(os.path.join(self.source, "CRC.TIC"), "wb") as out:
            out.write(b"\r\n".join(lines))

    def trial(self, side, first):
        output = os.path.join(self.work, "output.txt")
        if side == "peer":
            command = ["mv"] + [os.path.join(self.source, n) for n in ("CRC.DAT", "CRC.TIC")] + [self.dest]
        else:
            command = [self.program] + (["--check-crc"] if side == "--check-crc" else []) + [self.source, self.dest]
        sample = self.timer.time([command], cwd=self.work, stdout_path=output, stderr_path=output + ".err")
        _expect(_names(self.source) == [], f"{side} left files in {self.source}")
        _expect(_names(self.dest) == ["CRC.DAT", "CRC.TIC"], f"{side} did not move both files")
        for name in ("CRC.DAT", "CRC.TIC"):
            os.rename(os.path.join(self.dest, name), os.path.join(self.source, name))
        return sample

    def finish(self):
        shutil.rmtree(self.work, ignore_errors=True)


class BigCopy(Workload):
    """One ticket with a 1 GiB data file, copied from /dev/shm to another file
    system. The directory arguments differ in their first two characters
    ("/d" against "/w" or "/t"), so vostrel copies straight away rather than
    by the fallback of a failed rename. The peer is `mv` of the same two
    files, followed by `sync -f` on the destination when `durable`."""

    def __init__(self, program, timer, places, dest_root, label, durable, master, baseline=None):
        super().__init__(program, timer, baseline)
        self.name = label
        self.places = places
        self.durable = durable
        self.master = master
        self.work = os.path.join(places.ram, "big")
        self.source = os.path.join(self.work, "IN")
        self.dest = os.path.join(dest_root, "OUT")

    def _restore(self):
        for name in ("output.txt", "output.txt.err"):
            if os.path.exists(os.path.join(self.work, name)):
                os.remove(os.path.join(self.work, name))
        _fresh_dir(self.source)
        _fresh_dir(self.dest)
        with open(os.path.join(self.source, "BIG.TIC"), "wb") as out:
            out.write(ticket_text("BIG.DAT", 1))
        shutil.copyfile(self.master.path, os.path.join(self.source, "BIG.DAT"))
        # The previous trial's freed blocks are handed back before this one.
        _sync(self.dest)

    def commands(self, side):
        if side != "peer":
            return [[self.program_for(side), self.source, self.dest]]
        files = [os.path.join(self.source, n) for n in ("BIG.DAT", "BIG.TIC")]
        commands = [["mv"] + files + [self.dest]]
        if self.durable:
            commands.append(["sync", "-f", self.dest])
        return commands

    def run(self, side):
        output = os.path.join(self.work, "output.txt")
        return self.timer.time(self.commands(side), cwd=self.work, stdout_path=output,
                               stderr_path=output + ".err")

    def check(self, side, first):
        _expect(_names(self.source) == [], f"{side} left files in {self.source}")
        _expect(_names(self.dest) == ["BIG.DAT", "BIG.TIC"], f"{side} did not move both files")
        copy = os.path.join(self.dest, "BIG.DAT")
        _expect(os.path.getsize(copy) == GIB, f"{side} made a copy of the wrong size")
        _expect(not os.path.exists(os.path.join(self.work, "TICINFO.DAT")), "the listing was left behind")
        if first:
            _expect(self.master.same_as(copy), f"{side} made a copy with other bytes")

    def trial(self, side, first):
        self._restore()
        sample = self.run(side)
        self.check(side, first)
        return sample

    def finish(self):
        shutil.rmtree(self.dest, ignore_errors=True)
        shutil.rmtree(self.source, ignore_errors=True)


class ScreenCopy(BigCopy):
    """The 1 GiB RAM copy by vostrel inside a detached 80 x 25 tmux session,
    once drawing its screen and once with its output redirected to a file.
    A small timer inside the session measures the run and writes the figures
    to a file, which the bench waits for."""

    sides = ("screen", "redirected")

    def __init__(self, program, timer, places, master):
        super().__init__(program, timer, places, places.ram_dest,
                         "1 GiB RAM copy, screen in tmux", False, master)
        self.tmux_dir = os.path.join(places.ram, "tmux")
        os.makedirs(self.tmux_dir, exist_ok=True)
        self.socket = os.path.join(self.tmux_dir, "socket")
        self.conf = os.path.join(self.tmux_dir, "tmux.conf")
        with open(self.conf, "w") as out:
            out.write("set -g status off\nset -g default-terminal screen\nset -g remain-on-exit on\n")

    def _tmux(self, *args, check=True):
        env = {k: v for k, v in os.environ.items() if k != "TMUX"}
        return subprocess.run(["tmux", "-u", "-S", self.socket, "-f", self.conf, *args],
                              env=env, check=check, capture_output=True, text=True)

    def run(self, side):
        result = os.path.join(self.tmux_dir, "result")
        if os.path.exists(result):
            os.remove(result)
        output = os.path.join(self.work, "output.txt") if side == "redirected" else None
        command = self.timer.argv([[self.program, self.source, self.dest]], cwd=self.work,
                                  stdout_path=output, result=result)
        self._tmux("new-session", "-d", "-x", "80", "-y", "25", *command)
        try:
            deadline = time.monotonic() + 300
            while not os.path.exists(result):
                if time.monotonic() > deadline:
                    raise RunFailed("the run inside tmux did not finish")
                time.sleep(0.02)
            size = self._tmux("display-message", "-p", "#{pane_width}x#{pane_height}").stdout.strip()
            screen = self._tmux("capture-pane", "-p").stdout
        finally:
            self._tmux("kill-server", check=False)
        sample = self.timer.read(result, "vostrel inside tmux")
        _expect(size == "80x25", f"the tmux pane was {size}, not 80x25")
        drew = "\u2588" in screen  # the banner's full blocks
        _expect(drew == (side == "screen"),
                "the screen was not drawn" if side == "screen" else "a redirected run drew the screen")
        return sample


class LongLineScan(Workload):
    """A 1 GiB ticket with no line end, which the ticket scan reads to its end
    and passes over. Only vostrel runs; the figure that matters is its peak
    memory."""

    name = "scan of a 1 GiB ticket with no line end"
    sides = ("vostrel",)

    def __init__(self, program, timer, places):
        super().__init__(program, timer)
        self.work = os.path.join(places.ram, "scan")
        self.source = os.path.join(self.work, "IN")
        self.dest = os.path.join(self.work, "OUT")

    def prepare_once(self):
        _fresh_dir(self.source)
        _fresh_dir(self.dest)
        chunk = b"x" * (16 << 20)
        with open(os.path.join(self.source, "HUGE.TIC"), "wb") as out:
            for _ in range(GIB // len(chunk)):
                out.write(chunk)

    def trial(self, side, first):
        output = os.path.join(self.work, "output.txt")
        for name in (output, output + ".err"):
            if os.path.exists(name):
                os.remove(name)
        sample = self.timer.time([[self.program, self.source, self.dest]], cwd=self.work,
                                 stdout_path=output, stderr_path=output + ".err")
        _expect(_names(self.source) == ["HUGE.TIC"], "the ticket did not stay in place")
        _expect(_names(self.dest) == [], "something was moved")
        return sample

    def finish(self):
        shutil.rmtree(self.work, ignore_errors=True)


class Master:
    """The 1 GiB of random bytes that every copy trial starts from."""

    def __init__(self, places):
        self.path = os.path.join(places.ram, "master.bin")

    def make(self):
        chunk = 16 << 20
        with open(self.path, "wb") as out:
            for _ in range(GIB // chunk):
                out.write(os.urandom(chunk))

    def same_as(self, path):
        return subprocess.run(["cmp", "-s", self.path, path]).returncode == 0


class ManyTickets(Workload):
    """100,000 tickets with their data files on /dev/shm, for the peak memory
    of a run over a listing that long: a run moves the oldest 1,000 pairs and
    keeps every name of the listing, and a dry run ("--dry-run") also a line
    of its plan for each, which makes it the larger of the two. The inputs
    are made once (the data files sparse, so they take no memory of the
    machine's); after each run the 1,000 moved pairs are put back."""

    sides = ("vostrel", "--dry-run")
    repeat = 1

    def __init__(self, program, timer, places, tickets=100_000):
        super().__init__(program, timer)
        self.tickets = tickets
        self.name = f"peak memory over {tickets:,} tickets"
        self.work = os.path.join(places.ram, "many")
        self.source = os.path.join(self.work, "in")
        self.dest = os.path.join(self.work, "out")

    def prepare_once(self):
        _fresh_dir(self.source)
        _fresh_dir(self.dest)
        for i in range(1, self.tickets + 1):
            with open(os.path.join(self.source, f"tk{i:06d}.tic"), "wb") as out:
                out.write(ticket_text(f"FL{i:06d}.ZIP", i))
            with open(os.path.join(self.source, f"fl{i:06d}.zip"), "wb") as out:
                out.truncate(4096)

    def trial(self, side, first):
        output = os.path.join(self.work, "output.txt")
        for name in (output, output + ".err"):
            if os.path.exists(name):
                os.remove(name)
        command = [self.program] + (["--dry-run"] if side == "--dry-run" else []) + [self.source, self.dest]
        sample = self.timer.time([command], cwd=self.work, stdout_path=output, stderr_path=output + ".err")
        moved = _names(self.dest)
        # A run takes its share of 1,000 pairs; a dry run none.
        _expect(len(moved) == (0 if side == "--dry-run" else 2000), f"{side} moved {len(moved)} files, not its share")
        _expect(not os.path.exists(os.path.join(self.work, "TICINFO.DAT")), "the listing was left behind")
        for name in moved:
            os.rename(os.path.join(self.dest, name), os.path.join(self.source, name))
        return sample

    def finish(self):
        shutil.rmtree(self.work, ignore_errors=True)
