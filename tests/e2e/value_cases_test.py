#!/usr/bin/env python3
"""The shared table of value cases (tests/values/cases.json) run through the vlcr tool: what a
delay written on the command line sends to the board (read from the simulator's trace) and reads
back, what is refused before anything is sent, and the frequency names. vlcr.hpp and the Python
package run the same table."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

VLCR = os.environ.get("VLCR_TOOL", "vlcr")
VLCR_SIM = os.environ.get("VLCR_SIM", "vlcr-sim")
CASES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "values", "cases.json")


def decimal(tenths):
    """How the tool prints a count of tenths."""
    sign = "-" if tenths < 0 else ""
    return f"{sign}{abs(tenths) // 10}.{abs(tenths) % 10}"


class ValueCases(unittest.TestCase):
    def setUp(self):
        with open(CASES) as file:
            self.cases = json.load(file)
        self.directory = tempfile.mkdtemp(prefix="vlcr-values-")
        self.trace = os.path.join(self.directory, "trace")

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def vlcr(self, *args):
        """vlcr under the simulator's default boards, with a fresh trace; (process, trace lines)."""
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VLCR_SIM", "VLCR_TRACE"))}
        env.update(LANG="C", VLCR_SIM_STATE_DIR=os.path.join(self.directory, "state"))
        if os.path.exists(self.trace):
            os.remove(self.trace)
        done = subprocess.run([VLCR_SIM, f"--trace={self.trace}", VLCR, *args], capture_output=True,
                              text=True, env=env, timeout=60)
        lines = open(self.trace).read().splitlines() if os.path.exists(self.trace) else []
        return done, lines

    def shown(self, name):
        """The value `get` shows for a setting (without the physical value beside it)."""
        done, _ = self.vlcr("get", "SIM0", "1")
        self.assertEqual(done.returncode, 0, done.stderr)
        return {line.split()[0]: line.split()[1] for line in done.stdout.splitlines()}[name]

    def test_delays(self):
        expected = self.cases["delay_expected"]
        for row in self.cases["delays"]:
            with self.subTest(row["value"]):
                done, trace = self.vlcr("set", "SIM0", "1", f"start-delay={row['value']}")
                sent = [int(m.group(1)) for line in trace if "LCR_IOC_SET_START_DELAY" in line
                        for m in [re.search(r" time=(\d+)", line)]]
                if row["tenths"] is None:
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertIn(expected, done.stderr)
                    self.assertEqual(sent, [])
                    continue
                self.assertEqual(sent, [row["tenths"] & 0xFFFFFFFF])
                if done.returncode == 0:
                    self.assertEqual(self.shown("start-delay"), decimal(row["tenths"]))
                else:
                    self.assertIn("(error 20112)", done.stderr)  # the board's own range

    def test_frequency_names_and_selectors(self):
        for row in self.cases["frequency_names"]:
            with self.subTest(row["name"]):
                done, trace = self.vlcr("set", "SIM0", "1", f"frequency={row['name']}")
                sent = [line for line in trace if "LCR_IOC_SET_FREQUENCY" in line]
                if row["selector"] is None:
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertEqual(sent, [])
                else:
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertEqual(len(sent), 1)
                    self.assertIn(f" value={row['selector']} ", sent[0])
        for row in self.cases["frequency_selectors"]:
            with self.subTest(row["selector"]):
                done, _ = self.vlcr("set", "SIM0", "1", f"frequency={row['selector']}")
                if done.returncode == 0:  # only a selector the board takes can be read back
                    self.assertEqual(self.shown("frequency"), row["shown"])
                elif row["selector"] <= 2:
                    self.fail(done.stderr)


if __name__ == "__main__":
    unittest.main()
