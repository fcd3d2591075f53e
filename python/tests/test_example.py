"""examples/readings.py against the simulated boards: N readings as CSV, errors as a message."""

from __future__ import annotations

import csv
import os
import subprocess
import sys
import tempfile
import unittest

from sim_support import require_simulator

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "readings.py")


def setUpModule() -> None:
    require_simulator()


def run(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                          env=dict(os.environ, LANG="C"))


class ReadingsExampleTest(unittest.TestCase):
    def test_writes_n_readings_as_csv(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "readings.csv")
            done = run("-d", "SIM1", "-c", "0", "-n", "5", "-o", path)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(path, newline="") as table:
                rows = list(csv.DictReader(table))
        self.assertEqual([int(row["index"]) for row in rows], [0, 1, 2, 3, 4])
        for row in rows:
            self.assertAlmostEqual(float(row["capacitance_F"]) / 22e-9, 1.0, delta=0.01)  # SIM1 channel 0
            self.assertEqual(row["status"], "0")
        # SIM1 carries a little noise: the readings are not copies of one another.
        self.assertGreater(len({row["capacitance_F"] for row in rows}), 1)

    def test_first_device_and_standard_output_by_default(self) -> None:
        done = run("-n", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], "index,seconds,capacitance_F,loss,status")
        self.assertEqual(len(lines), 3)
        self.assertAlmostEqual(float(lines[1].split(",")[2]) / 2.2e-9, 1.0, delta=1e-3)  # SIM0 channel 0

    def test_plot_without_matplotlib_still_writes_the_table(self) -> None:
        try:
            import matplotlib  # noqa: F401
            self.skipTest("matplotlib is installed")
        except ImportError:
            pass
        done = run("-n", "1", "--plot", os.devnull)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("matplotlib is not installed", done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), 2)

    def test_a_library_error_is_reported_with_its_message(self) -> None:
        done = run("-d", "SIM1", "-c", "7", "-n", "1")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stdout, "")
        self.assertIn("LcrSetFrequency: Channel No is out of the settable range. (20100)", done.stderr)


if __name__ == "__main__":
    unittest.main()
