"""What the binding tests ask of the simulator beyond the library: whether another process can open
a device now (a simulated board is held by one process at a time), and the requests the trace shows
for this process."""

from __future__ import annotations

import os
import subprocess
import sys
import unittest
from typing import List

_PROBE = """
import sys, vlcr
try:
    vlcr.Device(sys.argv[1]).close()
    print(0)
except vlcr.LcrError as error:
    print(error.code)
"""


def require_simulator() -> None:
    """Skip the calling module unless it runs under vlcr-sim (as ctest runs it)."""
    if "VLCR_SIM_STATE_DIR" not in os.environ:
        raise unittest.SkipTest("run under vlcr-sim, as ctest does")


def open_in_other_process(name: str) -> int:
    """LcrInit's result code in a fresh process: 0 when the device is free, 20003
    (Result.OTHER_PROCESS) while this process holds it."""
    out = subprocess.run([sys.executable, "-c", _PROBE, name], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


class Trace:
    """The trace lines of this process written after the Trace was made."""

    def __init__(self) -> None:
        self.path = os.environ.get("VLCR_TRACE", "")
        self.start = os.path.getsize(self.path) if os.path.exists(self.path) else 0

    def lines(self, request: str = "LCR_IOC_", pid: int = 0) -> List[str]:
        """The lines of the requests named `request` (any request by default) that process `pid`
        (this one by default) sent since."""
        if not self.path:
            raise unittest.SkipTest("no trace: run under vlcr-sim --trace=FILE")
        mine = f"[{pid or os.getpid()}] "
        with open(self.path, "rb") as trace:
            trace.seek(self.start)
            lines = trace.read().decode("utf-8", errors="replace").splitlines()
        word = request if request == "LCR_IOC_" else f" {request} "
        return [line for line in lines if line.startswith(mine) and word in line]

    def count(self, request: str) -> int:
        """How many requests named `request` (e.g. "LCR_IOC_OPEN") this process sent since."""
        return len(self.lines(request))
