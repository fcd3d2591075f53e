"""examples/readings.py against the simulated boards: readings in the CSV format of `vlcr measure`,
errors as a message, and the example run as the documentation writes it."""

from __future__ import annotations

import csv
import json
import os
import subprocess
import sys
import tempfile
import unittest

from sim_support import require_simulator

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "examples", "readings.py")
SCHEMA = os.path.join(HERE, "..", "..", "docs", "measurement.schema.json")


def setUpModule() -> None:
    require_simulator()


def run(*args: str, **env: str) -> "subprocess.CompletedProcess[str]":
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True,
                          env=dict(os.environ, LANG="C", **env))


def columns() -> list:
    """The columns of `vlcr measure --format csv`: the fields of a reading but its type."""
    with open(SCHEMA) as file:
        return [name for name in json.load(file)["required"] if name != "type"]


class ReadingsExampleTest(unittest.TestCase):
    def test_writes_n_readings_as_csv(self) -> None:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "readings.csv")
            done = run("-d", "SIM1", "-c", "0", "-n", "5", "-o", path)
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(path, newline="") as table:
                rows = list(csv.DictReader(table))
        self.assertEqual(list(rows[0].keys()), columns())
        self.assertEqual([int(row["round"]) for row in rows], [1, 2, 3, 4, 5])
        for row in rows:
            self.assertAlmostEqual(float(row["capacitance_f"]) / 22e-9, 1.0, delta=0.01)  # SIM1 channel 0
            self.assertEqual((row["device"], row["channel"], row["frequency_hz"], row["frequency_selector"],
                              row["status"], row["error_code"], row["error_message"]),
                             ("SIM1", "0", "1000.0", "1", "0", "0", ""))
        # SIM1 carries a little noise: the readings are not copies of one another.
        self.assertGreater(len({row["capacitance_f"] for row in rows}), 1)

    def test_first_device_and_standard_output_by_default(self) -> None:
        done = run("-n", "2")
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[0], ",".join(columns()))
        self.assertEqual(len(lines), 3)
        self.assertEqual(lines[1].split(",")[7], "2.2e-09")  # SIM0 channel 0, its float32 shortest

    def test_runs_from_the_source_tree_without_the_package_installed(self) -> None:
        # As docs/bindings.md writes it: `vlcr-sim python3 python/examples/readings.py`.
        env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
        done = subprocess.run([sys.executable, SCRIPT, "-n", "1"], capture_output=True, text=True,
                              env=env, cwd=os.path.join(HERE, "..", ".."))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), 2)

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
