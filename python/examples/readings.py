#!/usr/bin/env python3
"""Take readings on one channel of a device and write them as `vlcr measure --format csv` does.

    python3 readings.py -n 20 -o readings.csv              # first declared device, channel 0
    python3 readings.py -d LCR1 -c 1 -f 0 -n 5 -i 0.5 --plot readings.png
    python3 readings.py -i 60 -o day.csv                    # until interrupted, one a minute

Rows are written as they are taken (Channel.readings() hands them over one at a time), so a
long run keeps no list in memory. Run from the source tree, it uses the package beside it.
"""

from __future__ import annotations

import argparse
import csv
import importlib
import os
import sys
from typing import Iterator, List, Optional, Sequence, TextIO, Tuple

try:
    import vlcr
except ImportError:  # not installed: the package of the source tree this example sits in
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    import vlcr


def csv_field(name: str, value: object) -> object:
    """A field as the tool writes it: empty for None, float32 values in their shortest form."""
    if value is None:
        return ""
    if name in ("capacitance_f", "loss") and isinstance(value, float):
        return vlcr.shortest_float32(value)
    return value


def write_rows(rows: Iterator[vlcr.Reading], out: TextIO, points: Optional[List[Tuple[int, float, float]]]) -> None:
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(vlcr.Reading._fields)
    for row in rows:
        writer.writerow([csv_field(name, value) for name, value in zip(row._fields, row)])
        out.flush()
        if points is not None and row.capacitance_f is not None and row.loss is not None:
            points.append((row.round, row.capacitance_f, row.loss))


def plot(points: Sequence[Tuple[int, float, float]], path: str) -> bool:
    """Plot capacitance and loss over the round; False when matplotlib is not installed."""
    try:  # optional, and without type stubs: imported by name
        importlib.import_module("matplotlib").use("Agg")
        plt = importlib.import_module("matplotlib.pyplot")
    except ImportError:
        return False
    rounds = [point[0] for point in points]
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True)
    top.plot(rounds, [point[1] for point in points], marker=".")
    top.set_ylabel("capacitance / F")
    bottom.plot(rounds, [point[2] for point in points], marker=".", color="tab:orange")
    bottom.set_ylabel("loss (D)")
    bottom.set_xlabel("round")
    figure.tight_layout()
    figure.savefig(path)
    return True


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=(__doc__ or "").splitlines()[0])
    parser.add_argument("-d", "--device", help="device name (default: the first declared device)")
    parser.add_argument("-c", "--channel", type=int, default=0, help="channel number (default 0)")
    parser.add_argument("-n", "--count", type=int, help="number of readings (default: until interrupted)")
    parser.add_argument("-i", "--interval", type=float, default=0.0, help="seconds between readings (default 0)")
    parser.add_argument("-f", "--frequency", type=int, default=int(vlcr.Frequency.KHZ1),
                        help="frequency selector: 0 = 120 Hz, 1 = 1 kHz (default)")
    parser.add_argument("-o", "--output", help="CSV file (default: standard output)")
    parser.add_argument("--plot", metavar="PNG", help="also plot to this image, if matplotlib is installed")
    args = parser.parse_args(argv)

    points: Optional[List[Tuple[int, float, float]]] = [] if args.plot else None
    out = open(args.output, "w", newline="") if args.output else sys.stdout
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
            write_rows(channel.readings(n=args.count, interval=args.interval), out, points)
    except vlcr.LcrError as error:
        print(error, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        pass
    finally:
        if out is not sys.stdout:
            out.close()
    if points is not None and not plot(points, args.plot):
        print("matplotlib is not installed: no plot", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
