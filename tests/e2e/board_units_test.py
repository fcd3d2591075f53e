#!/usr/bin/env python3
"""`vlcr info`, `get` and `set` with the physical values of a board description: the shipped
description of the simulated boards (found in the source tree by the tool in the build tree),
one given by VLCR_BOARDS_PATH, and a kind with none."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

VLCR = os.environ.get("VLCR_TOOL", "vlcr")
VLCR_SIM = os.environ.get("VLCR_SIM", "vlcr-sim")

# One board of a kind the shipped descriptions know, one of a kind they do not.
CONFIG = """\
{
DeviceName:String:SIM
Device:String:VLCR-SIM-2CH
FileNode:String:/dev/vlcr-units0
Minor:0
DeviceType:1
[Sim]
Channels:2
}
{
DeviceName:String:OTHER
Device:String:LAB-1
FileNode:String:/dev/vlcr-units1
Minor:1
DeviceType:1
[Sim]
Channels:1
}
"""


class BoardUnits(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="vlcr-units-")
        self.config = os.path.join(self.directory, "boards.conf")
        with open(self.config, "w") as file:
            file.write(CONFIG)
        self.boards_path = None

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def vlcr(self, *args):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VLCR_", "LC_"))}
        env.update(LANG="C", VLCR_SIM_STATE_DIR=os.path.join(self.directory, "state"), VLCR_SIM_CONFIG=self.config)
        if self.boards_path:
            env["VLCR_BOARDS_PATH"] = self.boards_path
        return subprocess.run([VLCR_SIM, VLCR, *args], capture_output=True, text=True, env=env, timeout=60)

    def get(self, device="SIM"):
        done = self.vlcr("get", device, "0")
        self.assertEqual(done.returncode, 0, done.stderr)
        return {line.split(None, 1)[0]: line.split(None, 1)[1] for line in done.stdout.splitlines()}, done.stderr

    def describe(self, name, text):
        folder = os.path.join(self.directory, "boards")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
        self.boards_path = folder

    def test_get_shows_the_physical_value_beside_each_selector(self):
        settings, notes = self.get()
        self.assertEqual(notes, "")
        self.assertEqual(settings, {
            "frequency": "1kHz", "level": "2  (1 V)", "speed": "1  (medium, 20 ms)", "average": "1",
            "circuit": "0  (Cs-D)", "range": "0  (auto)", "start-delay": "0.0  (0.0 ms)",
            "output-delay": "0.0  (0.0 ms)", "trigger-sync": "0", "contact-check": "0",
            "corrections": "0 (open) off, 1 (short) off, 2 (load) off"})

    def test_set_takes_physical_values_and_refuses_those_no_selector_has(self):
        # (assignments, what get shows afterwards), one after the other.
        steps = [
            (["level=500mV", "speed=slow", "circuit=cp-d"],
             {"level": "1  (0.5 V)", "speed": "2  (slow, 100 ms)", "circuit": "1  (Cp-D)"}),
            (["frequency=100kHz", "range=100kOhm"], {"frequency": "3  (100 kHz)", "range": "3  (15 kOhm to 150 kOhm)"}),
            (["start-delay=2.5ms", "output-delay=1500us"],
             {"start-delay": "2.5  (2.5 ms)", "output-delay": "1.5  (1.5 ms)"}),
            (["frequency=120Hz", "level=0.1 V", "speed=20ms", "range=auto", "start-delay=0.0012s"],
             {"frequency": "120Hz", "level": "0  (0.1 V)", "speed": "1  (medium, 20 ms)", "range": "0  (auto)",
              "start-delay": "1.2  (1.2 ms)"}),
            (["level=1"], {"level": "1  (0.5 V)"}),
        ]
        for assignments, expected in steps:
            with self.subTest(assignments):
                done = self.vlcr("set", "SIM", "0", *assignments)
                self.assertEqual(done.returncode, 0, done.stderr)
                settings, _ = self.get()
                self.assertEqual({name: settings[name] for name in expected}, expected)

        before, _ = self.get()
        refused = [
            ("level=3V", "no level of VLCR-SIM-2CH is '3V' (its levels: 0 = 0.1 V; 1 = 0.5 V; 2 = 1 V)"),
            ("level=1mA", "no level of VLCR-SIM-2CH is '1mA'"),
            ("frequency=50kHz", "no frequency of VLCR-SIM-2CH is '50kHz'"),
            ("circuit=Rs-X", "no circuit of VLCR-SIM-2CH is 'Rs-X' (its circuits: 0 = Cs-D; 1 = Cp-D)"),
            ("start-delay=2.5V", "bad value '2.5V' for start-delay"),
            ("average=2s", "bad value '2s' for average"),
        ]
        for assignment, message in refused:
            with self.subTest(assignment):
                done = self.vlcr("set", "SIM", "0", "speed=fast", assignment)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)
        self.assertEqual(self.get()[0], before)  # nothing was sent, not even the good speed=fast

    def test_info_shows_the_description(self):
        done = self.vlcr("info", "SIM")
        self.assertEqual(done.returncode, 0, done.stderr)
        head = done.stdout.split("\n\n")[0].splitlines()
        # The device information that the description names, read from the board.
        self.assertEqual(head[4:6], ["identity  DeviceID 0, BoardID 0x0", "firmware  version 0x10000"])
        self.assertRegex(head[6], r"^board     vlcr-sim simulated board, .*/boards/vlcr-sim\.board$")
        self.assertIn("  correction   0 = open; 1 = short; 2 = load", head)
        self.assertIn("  level        0 = 0.1 V; 1 = 0.5 V; 2 = 1 V", head)
        self.assertIn("  delays       in ms, in steps of 0.1", head)

    def test_correction_types_by_name_where_the_description_names_them(self):
        for command in (["correct", "run", "SIM", "0", "Short"], ["correct", "enable", "SIM", "0", "load"],
                        ["correct", "disable", "SIM", "0", "2"]):
            done = self.vlcr(*command)
            self.assertEqual((done.returncode, done.stderr), (0, ""), command)
        self.assertEqual(self.get()[0]["corrections"], "0 (open) off, 1 (short) on, 2 (load) off")
        shown = self.vlcr("correct", "show", "SIM", "0", "short")
        self.assertEqual(shown.stdout.splitlines()[0::3], ["enable  1", "type    1 (short)"])
        refused = [
            (["correct", "run", "SIM", "0", "cable"],
             "no correction of VLCR-SIM-2CH is 'cable' (its corrections: 0 = open; 1 = short; 2 = load)"),
            (["correct", "run", "OTHER", "0", "open"],
             "bad correction type 'open': expected a whole number from 0 to 65535 (no board description names the "
             "correction types of LAB-1)"),
        ]
        for command, message in refused:
            with self.subTest(command):
                done = self.vlcr(*command)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr)

    def test_the_run_record_carries_the_described_identity_and_says_when_none_is_known(self):
        # A type the board does not answer: the record says so rather than guessing another.
        self.describe("lab.board", "vlcr-board 1\nkind LAB-1\nidentity 9 serial\n")
        done = self.vlcr("measure", "SIM", "0", "OTHER", "0", "-n", "1", "--format", "jsonl")
        self.assertEqual(done.returncode, 0, done.stderr)
        sim, other = json.loads(done.stdout.splitlines()[0])["devices"]
        self.assertEqual((sim["identity"], sim["firmware"]), ("DeviceID 0, BoardID 0x0", "version 0x10000"))
        self.assertEqual([(c["type"], c["name"]) for c in sim["channel_settings"][0]["corrections"]],
                         [(0, "open"), (1, "short"), (2, "load")])
        self.assertEqual((other["identity"], other["identity_error_code"], other["firmware"]), (None, 10052, None))
        self.assertNotIn("firmware_error_code", other)
        self.assertNotIn("name", other["channel_settings"][0]["corrections"][0])
        info = self.vlcr("info", "OTHER")
        self.assertIn("identity  ? (error 10052: ", info.stdout)

    def test_a_kind_without_description_keeps_bare_selectors(self):
        settings, notes = self.get("OTHER")
        self.assertEqual((settings["level"], settings["start-delay"]), ("2", "0.0"))
        self.assertIn("no board description of LAB-1", notes)
        done = self.vlcr("set", "OTHER", "0", "level=1V")
        self.assertEqual(done.returncode, 2)
        self.assertIn("bad value '1V' for level: expected a whole number from 0 to 65535 (no board description "
                      "gives it a unit)", done.stderr)
        self.assertEqual(self.vlcr("set", "OTHER", "0", "level=1").returncode, 0)

    def test_a_description_on_the_search_path_is_used_and_a_bad_one_is_named(self):
        self.describe("lab.board", "vlcr-board 1\nkind LAB-1\nlevel 2 20 mA\nrange 1 auto\n")
        settings, notes = self.get("OTHER")
        self.assertEqual((settings["level"], settings["range"], settings["start-delay"], notes),
                         ("2  (20 mA)", "0  (not in the board description)", "0.0", ""))
        done = self.vlcr("set", "OTHER", "0", "start-delay=1ms")
        self.assertEqual(done.returncode, 2)
        self.assertIn("names no delay unit", done.stderr)

        self.describe("lab.board", "vlcr-board 1\nkind LAB-1\nlevel 2 20 mA\nlevel 2 1 V\n")
        settings, notes = self.get("OTHER")
        self.assertEqual(settings["level"], "2")
        self.assertIn(f"{self.boards_path}/lab.board:4: level 2 given twice (first on line 3)", notes)


if __name__ == "__main__":
    unittest.main()
