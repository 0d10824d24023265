"""Times runs through bench-timer (timer.cc), which measures them from outside:
wall time from just before the fork to the reaping, and the peak resident
memory that wait4() reports. Nothing of the bench's own setup is timed.
"""

import os
import subprocess
from dataclasses import dataclass


@dataclass
class Sample:
    seconds: float
    peak_kib: int
    user_seconds: float = 0.0
    system_seconds: float = 0.0


class RunFailed(Exception):
    pass


class Timer:
    def __init__(self, path, scratch):
        self.path = path
        self.result = os.path.join(scratch, "timer-result")

    def argv(self, commands, cwd=None, stdout_path=None, stderr_path=None, result=None):
        """The timer's command line for `commands`, run one after the other."""
        argv = [self.path, result or self.result]
        for option, value in (("--cwd", cwd), ("--stdout", stdout_path), ("--stderr", stderr_path)):
            if value is not None:
                argv += [option, value]
        argv.append("--")
        for i, command in enumerate(commands):
            argv += (["--then"] if i else []) + command
        return argv

    @staticmethod
    def read(result, what, stderr_path=None):
        with open(result) as text:
            nanoseconds, peak_kib, status, user_us, system_us = (int(x) for x in text.read().split())
        os.remove(result)
        if status != 0:
            said = ""
            if stderr_path is not None and os.path.exists(stderr_path):
                said = ": " + open(stderr_path, errors="replace").read()[-2000:]
            raise RunFailed(f"{what} ended with wait status {status}{said}")
        return Sample(nanoseconds / 1e9, peak_kib, user_us / 1e6, system_us / 1e6)

    def time(self, commands, cwd, stdout_path=None, stderr_path=None):
        """Runs the commands one after the other, timed together. A command
        that fails raises RunFailed: a run that did not do its work must
        never be counted as a fast one. Output goes to the end of the files
        named, when named."""
        subprocess.run(self.argv(commands, cwd, stdout_path, stderr_path), check=True)
        return self.read(self.result, " ".join(commands[0][:3]) + " ...", stderr_path)
