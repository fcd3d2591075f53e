#!/usr/bin/env python3
"""Take N readings on one channel of a device, write them as CSV, and plot them if matplotlib is there.

    python3 readings.py -n 20 -o readings.csv              # first declared device, channel 0
    python3 readings.py -d LCR1 -c 1 -f 0 -n 5 --plot readings.png
"""

from __future__ import annotations

import argparse
import csv
import sys
import time
from typing import List, Optional, Sequence, TextIO, Tuple

import vlcr

Row = Tuple[int, float, float, float, int]  # index, seconds since start, capacitance, loss, status


def take_readings(channel: vlcr.Channel, count: int) -> List[Row]:
    start = time.monotonic()
    rows: List[Row] = []
    for index in range(count):
        reading = channel.measure()
        rows.append((index, time.monotonic() - start, reading.capacitance, reading.loss, reading.status))
    return rows


def write_csv(rows: Sequence[Row], out: TextIO) -> None:
    writer = csv.writer(out)
    writer.writerow(["index", "seconds", "capacitance_F", "loss", "status"])
    for index, seconds, capacitance, loss, status in rows:
        writer.writerow([index, f"{seconds:.6f}", f"{capacitance:.7g}", f"{loss:.7g}", status])


def plot(rows: Sequence[Row], path: str) -> bool:
    """Plot capacitance and loss over the reading index; False when matplotlib is not installed."""
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        return False
    index = [row[0] for row in rows]
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True)
    top.plot(index, [row[2] for row in rows], marker=".")
    top.set_ylabel("capacitance / F")
    bottom.plot(index, [row[3] for row in rows], marker=".", color="tab:orange")
    bottom.set_ylabel("loss (D)")
    bottom.set_xlabel("reading")
    figure.tight_layout()
    figure.savefig(path)
    return True


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-d", "--device", help="device name (default: the first declared device)")
    parser.add_argument("-c", "--channel", type=int, default=0, help="channel number (default 0)")
    parser.add_argument("-n", "--count", type=int, default=10, help="number of readings (default 10)")
    parser.add_argument("-f", "--frequency", type=int, default=int(vlcr.Frequency.KHZ1),
                        help="frequency selector: 0 = 120 Hz, 1 = 1 kHz (default)")
    parser.add_argument("-o", "--output", help="CSV file (default: standard output)")
    parser.add_argument("--plot", metavar="PNG", help="also plot to this image, if matplotlib is installed")
    args = parser.parse_args(argv)

    try:
        name = args.device
        if name is None:
            entries = vlcr.devices()
            if not entries:
                print("no device is declared in the configuration", file=sys.stderr)
                return 1
            name = entries[0].name
        with vlcr.Device(name) as device:
            channel = device.channel(args.channel)
            channel.frequency = args.frequency
            rows = take_readings(channel, args.count)
    except vlcr.LcrError as error:
        print(error, file=sys.stderr)
        return 1

    if args.output:
        with open(args.output, "w", newline="") as out:
            write_csv(rows, out)
    else:
        write_csv(rows, sys.stdout)
    if args.plot and not plot(rows, args.plot):
        print("matplotlib is not installed: no plot", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
