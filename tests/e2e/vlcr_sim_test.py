#!/usr/bin/env python3
"""The built vlcr tool run against simulated boards (vlcr-sim), as a user runs it.

Every test gets its own simulator state directory, so boards start from their
defaults, and its own configuration with two boards. Whether a command sent
anything is read from the simulator's trace and from the boards' settings
afterwards."""

import csv
import io
import json
import math
import os
import pty
import select
import shutil
import subprocess
import tempfile
import unittest

VLCR = os.environ.get("VLCR_TOOL", "vlcr")
VLCR_SIM = os.environ.get("VLCR_SIM", "vlcr-sim")

CONFIG = """\
# Two boards for the end-to-end tests of vlcr.
{
DeviceName:String:E2E0
Device:String:TEST-3CH
FileNode:String:/dev/vlcr-e2e0
Minor:0
DeviceID:1
BoardID:0x10
DeviceType:1
[Sim]
Channels:3
Seed:7
[Channel0]
Capacitance:String:2.2n
Loss:String:0.001
}
{
DeviceName:String:E2E1
Device:String:TEST-2CH
FileNode:String:/dev/vlcr-e2e1
Minor:1
DeviceID:2
BoardID:0x11
DeviceType:1
[Sim]
Channels:2
Seed:8
}
"""

SETTING_NAMES = ["frequency", "level", "speed", "average", "circuit", "range", "start-delay",
                 "output-delay", "trigger-sync", "contact-check"]


class SimulatedBoards(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="vlcr-e2e-")
        self.state = os.path.join(self.directory, "state")
        os.mkdir(self.state)
        self.config = os.path.join(self.directory, "boards.conf")
        with open(self.config, "w") as file:
            file.write(CONFIG)
        self.traces = 0

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def env(self, lang="C", state=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VLCR_SIM", "VLCR_TRACE", "LC_"))}
        env.update(LANG=lang, VLCR_SIM_STATE_DIR=state or self.state, VLCR_SIM_CONFIG=self.config)
        return env

    def vlcr(self, *args, lang="C", state=None, trace=None):
        """Runs vlcr under the simulator; returns the finished process."""
        launcher = [VLCR_SIM] + ([f"--trace={trace}"] if trace else [])
        return subprocess.run(launcher + [VLCR, *args], capture_output=True, text=True,
                              env=self.env(lang, state), timeout=60)

    def ok(self, *args, **kwargs):
        done = self.vlcr(*args, **kwargs)
        self.assertEqual(done.returncode, 0, f"vlcr {' '.join(args)}: {done.stderr}")
        return done.stdout

    def settings(self, device="E2E0", channel="0"):
        """The channel's settings as `vlcr get` prints them, name -> value text."""
        lines = self.ok("get", device, channel).splitlines()
        self.assertEqual([line.split()[0] for line in lines], SETTING_NAMES)
        return {name: value for name, value in (line.split(None, 1) for line in lines)}

    def requests_of(self, *args):
        """Runs vlcr with the simulator's trace on; returns (process, driver requests sent)."""
        self.traces += 1
        trace = os.path.join(self.directory, f"trace{self.traces}")
        done = self.vlcr(*args, trace=trace)
        requests = []
        if os.path.exists(trace):
            with open(trace) as file:
                requests = [line for line in file if "LCR_IOC_" in line]
        return done, requests


class ListingAndSettings(SimulatedBoards):
    def test_list_shows_each_declared_device_with_its_kind(self):
        self.assertEqual(self.ok("list"), "E2E0  TEST-3CH\nE2E1  TEST-2CH\n")

    def test_info_shows_every_setting_of_every_channel(self):
        out = self.ok("info", "E2E1")
        head, *channels = out.split("\n\n")
        self.assertEqual(head.splitlines(), ["device    E2E1", "kind      TEST-2CH", "id        11",
                                             "channels  2",
                                             "identity  not known (no board description names the device information that gives it)",
                                             "firmware  not known (no board description names the device information that gives it)",
                                             "board     no description: selectors are bare numbers"])
        self.assertEqual([c.splitlines()[0] for c in channels], ["channel 0", "channel 1"])
        for channel, text in enumerate(channels):
            lines = text.splitlines()[1:]
            self.assertEqual([line.split()[0] for line in lines], SETTING_NAMES)
            # info and get agree on every value.
            self.assertEqual({l.split(None, 1)[0]: l.split(None, 1)[1] for l in lines},
                             self.settings("E2E1", str(channel)))

    def test_list_info_and_get_in_json_say_what_the_text_says(self):
        self.ok("set", "E2E1", "1", "frequency=2", "level=1", "start-delay=0.7")
        listed = json.loads(self.ok("list", "--format", "json"))
        self.assertEqual(listed, {"devices": [{"name": "E2E0", "kind": "TEST-3CH"},
                                              {"name": "E2E1", "kind": "TEST-2CH"}]})
        info = json.loads(self.ok("info", "E2E1", "--format", "json"))
        self.assertEqual((info["name"], info["kind"], info["id"], info["channels"], info["board"]),
                         ("E2E1", "TEST-2CH", 11, 2, None))
        self.assertEqual([c["channel"] for c in info["channel_settings"]], [0, 1])
        for channel in ["0", "1"]:
            got = json.loads(self.ok("get", "E2E1", channel, "--format", "json"))
            self.assertEqual(got["settings"], info["channel_settings"][int(channel)]["settings"])
            # Every setting of the text, under its name with _ for -, with the same value.
            text = self.settings("E2E1", channel)
            settings = got["settings"]
            named = {"120Hz": "0", "1kHz": "1"}
            self.assertEqual(settings["frequency_selector"], int(named.get(text["frequency"], text["frequency"])))
            for name, value in text.items():
                if name != "frequency":
                    self.assertEqual(float(settings[name.replace("-", "_")]), float(value), name)
        self.assertEqual((got["settings"]["frequency_selector"], got["settings"]["frequency_hz"]), (2, None))
        # A setting that cannot be read is null and named under "unread", with exit code 1.
        done = self.vlcr("get", "E2E1", "7", "--format", "json")
        self.assertEqual(done.returncode, 1)
        unread = json.loads(done.stdout)
        self.assertEqual(set(unread["settings"].values()), {None})
        self.assertEqual({u["error_code"] for u in unread["unread"]}, {20100})

    def test_json_survives_a_kind_text_that_is_not_utf8(self):
        # A configuration written in Latin-1: the odd byte becomes U+FFFD, nothing is lost.
        with open(self.config, "rb") as file:
            text = file.read()
        with open(self.config, "wb") as file:
            file.write(text.replace(b"Device:String:TEST-2CH", b"Device:String:Caf\xe9 2CH"))
        for args in (["list", "--format", "json"], ["info", "E2E1", "--format", "json"],
                     ["measure", "E2E1", "0", "--format", "jsonl"], ["measure", "E2E1", "0", "--format", "json"],
                     ["doctor", "E2E1", "--format", "json"]):
            with self.subTest(args):
                done = subprocess.run([VLCR_SIM, VLCR, *args], capture_output=True, env=self.env(), timeout=60)
                self.assertIn(done.returncode, (0, 3), done.stderr)
                out = done.stdout.decode("utf-8")
                documents = [json.loads(line) for line in out.splitlines()] if "jsonl" in args else [json.loads(out)]
                self.assertIn("Caf\ufffd 2CH", json.dumps(documents, ensure_ascii=False))

    def test_set_then_get_shows_each_value_in_the_notation_set_accepts(self):
        # (assignments, what get shows afterwards), applied one after the other.
        steps = [
            (["frequency=120Hz"], {"frequency": "120Hz"}),
            (["frequency=1khz"], {"frequency": "1kHz"}),
            (["frequency=0"], {"frequency": "120Hz"}),
            (["frequency=2"], {"frequency": "2"}),
            (["level=1", "circuit=1", "range=3"], {"level": "1", "circuit": "1", "range": "3"}),
            (["speed=2", "average=16"], {"speed": "2", "average": "16"}),
            # Given alone, the other of the pair is read back and kept.
            (["average=8"], {"speed": "2", "average": "8"}),
            (["speed=0"], {"speed": "0", "average": "8"}),
            # 0.7 as the nearest float would reach the board as 6 tenths.
            (["start-delay=0.7", "output-delay=2.57"], {"start-delay": "0.7", "output-delay": "2.5"}),
            (["range=0", "trigger-sync=1", "contact-check=1"],
             {"range": "0", "trigger-sync": "1", "contact-check": "1"}),
        ]
        expected = self.settings()
        for assignments, changes in steps:
            with self.subTest(assignments):
                self.assertEqual(self.ok("set", "E2E0", "0", *assignments), "")
                expected.update(changes)
                self.assertEqual(self.settings(), expected)
        # Another channel and another board kept their own settings.
        self.assertNotEqual(self.settings("E2E0", "1"), expected)
        self.assertNotEqual(self.settings("E2E1", "0"), expected)

    def test_driver_refusal_prints_the_drivers_code_and_message(self):
        cases = [
            (["range=99"], 20106, "Range is out of the settable range."),
            (["level=9"], 20102, "Level is out of the settable range."),
            (["average=0"], 20104, "AverageCount is out of the settable range."),
            (["start-delay=-1.5"], 20112, "Time is out of the settable range."),
        ]
        before = self.settings()
        for assignments, code, message in cases:
            with self.subTest(assignments):
                done = self.vlcr("set", "E2E0", "0", *assignments)
                self.assertEqual(done.returncode, 1)
                self.assertIn(f"{message} (error {code})", done.stderr)
                self.assertEqual(self.settings(), before)

    def test_driver_messages_follow_lang(self):
        done = self.vlcr("set", "E2E0", "0", "range=99", lang="ja_JP.UTF-8")
        self.assertEqual(done.returncode, 1)
        self.assertIn("測定レンジが設定可能範囲外です。 (error 20106)", done.stderr)

    def test_refusal_midway_names_what_was_applied(self):
        done = self.vlcr("set", "E2E0", "0", "level=0", "range=99", "circuit=1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("already applied: level=0", done.stderr)
        now = self.settings()
        self.assertEqual((now["level"], now["circuit"]), ("0", "0"))

    def test_bad_input_is_refused_before_anything_is_sent(self):
        cases = [
            (["set", "E2E0", "0", "volume=1"], "unknown setting 'volume'"),
            (["set", "E2E0", "0", "level=abc"], "bad value 'abc' for level"),
            (["set", "E2E0", "0", "level=65536"], "bad value '65536' for level"),
            (["set", "E2E0", "0", "average=-1"], "bad value '-1' for average"),
            (["set", "E2E0", "0", "frequency=2kHz"], "bad value '2kHz' for frequency"),
            (["set", "E2E0", "0", "start-delay=1e3"], "bad value '1e3' for start-delay"),
            (["set", "E2E0", "0", "level"], "expected NAME=VALUE"),
            (["set", "E2E0", "0", "level=1", "level=2"], "given twice"),
            # A good setting before a bad one is not sent either.
            (["set", "E2E0", "0", "level=0", "range=x"], "bad value 'x' for range"),
            (["set", "E2E0", "x", "level=0"], "bad channel 'x'"),
            (["get", "E2E0", "-1"], "bad channel '-1'"),
            (["measure", "E2E0", "0", "-n", "-1"], "bad count '-1': expected a whole number from 0 to"),
            (["measure", "E2E0", "0", "E2E1"], "'E2E1' has no channels"),
            (["measure", "E2E0", "0,x"], "bad channel 'x'"),
            (["measure", "E2E0", "0", "--duration", "10q"], "bad duration '10q'"),
            (["measure", "E2E0", "0", "--max-errors", "0"], "bad max-errors '0'"),
            (["measure", "E2E0", "0", "--interval", "-1"], "bad interval '-1'"),
            (["measure", "E2E0", "0", "--format", "xml"], "xml"),
            (["reg", "write", "E2E0", "b", "1", "4", "0x100"], "bad value '0x100'"),
            (["reg", "read", "E2E0", "q", "1", "4"], "bad width 'q'"),
            (["correct", "set", "E2E0", "0", "0", "1.5", "x"], "bad value2 'x'"),
            (["error", "twelve"], "bad code 'twelve'"),
        ]
        before = self.settings()
        for args, words in cases:
            with self.subTest(args):
                done, requests = self.requests_of(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertEqual(requests, [])
        self.assertEqual(self.settings(), before)

    def test_unknown_device_is_a_library_error(self):
        done = self.vlcr("get", "NOPE", "0")
        self.assertEqual(done.returncode, 1)
        self.assertIn("(error 10000)", done.stderr)

    def test_each_command_opens_and_closes_the_device(self):
        _, requests = self.requests_of("get", "E2E0", "0")
        self.assertIn("LCR_IOC_OPEN", requests[0])
        self.assertIn("LCR_IOC_CLOSE", requests[-1])
        # speed and average share one request: read once.
        self.assertEqual(sum("LCR_IOC_GET_SPEED" in r for r in requests), 1)


class Measuring(SimulatedBoards):
    def readings(self, fmt, count=3, state=None):
        """(round, capacitance, loss, status) of each reading in the given format."""
        out = self.ok("measure", "E2E0", "0", "-n", str(count), "--format", fmt, state=state)
        if fmt == "csv":
            rows = list(csv.DictReader(line for line in io.StringIO(out) if not line.startswith("#")))
            return [(int(r["round"]), float(r["capacitance_f"]), float(r["loss"]), int(r["status"])) for r in rows]
        if fmt == "json":
            return [(r["round"], r["capacitance_f"], r["loss"], r["status"]) for r in json.loads(out)["readings"]]
        lines = out.splitlines()
        self.assertEqual(lines[0].split(), ["round", "time", "(UTC)", "device", "ch", "frequency", "capacitance/F",
                                            "loss", "status"])
        return [(int(f[0]), float(f[-3]), float(f[-2]), int(f[-1])) for f in (line.split() for line in lines[1:])]

    def test_every_format_shows_the_same_readings(self):
        # Each format on boards fresh from the same seed.
        results = {}
        for fmt in ["csv", "json", "table"]:
            state = os.path.join(self.directory, fmt)
            os.mkdir(state)
            results[fmt] = self.readings(fmt, state=state)
        self.assertEqual([r[0] for r in results["csv"]], [1, 2, 3])
        self.assertEqual(results["csv"], results["json"])
        for exact, shown in zip(results["csv"], results["table"]):
            self.assertEqual((exact[0], exact[3]), (shown[0], shown[3]))
            self.assertTrue(math.isclose(exact[1], shown[1], rel_tol=1e-6))
            self.assertTrue(math.isclose(exact[2], shown[2], rel_tol=1e-6))
        # The columns hold what they say: the channel holds 2.2 nF with a loss of 0.001.
        n, capacitance, loss, status = results["csv"][0]
        self.assertTrue(math.isclose(capacitance, 2.2e-9, rel_tol=0.05), capacitance)
        self.assertLess(loss, 0.01)

    def test_a_failing_measurement_leaves_well_formed_output(self):
        done = self.vlcr("measure", "E2E0", "9", "-n", "2", "--format", "json")
        self.assertEqual(done.returncode, 1)
        document = json.loads(done.stdout)
        self.assertEqual(([r["error_code"] for r in document["readings"]], document["end"]["reason"]),
                         ([20100], "error"))
        self.assertIn("Channel No is out of the settable range. (error 20100)", done.stderr)

    def test_progress_line_only_on_a_terminal(self):
        terminal, stderr = pty.openpty()
        try:
            done = subprocess.run([VLCR_SIM, VLCR, "measure", "E2E0", "0", "-n", "3", "--format", "csv"],
                                  stdout=subprocess.PIPE, stderr=stderr, text=True, env=self.env(), timeout=60)
        finally:
            os.close(stderr)
        shown = b""
        while select.select([terminal], [], [], 1)[0]:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # the terminal's other end is closed
                break
            if not chunk:
                break
            shown += chunk
        os.close(terminal)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"measuring: 3/3", shown)
        # The progress stays off stdout: the header and three rows.
        self.assertEqual(len([l for l in done.stdout.splitlines() if not l.startswith("#")]), 4)

    def test_no_progress_line_when_stderr_is_not_a_terminal(self):
        done = self.vlcr("measure", "E2E0", "0", "-n", "3", "--interval", "0.01", "--format", "csv")
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "")


class LostOutput(SimulatedBoards):
    """Output that cannot be written is an error, for every command and format."""

    COMMANDS = [
        ["list"], ["info", "E2E0"], ["get", "E2E0", "0"], ["error", "0"], ["config", "check"],
        ["correct", "show", "E2E0", "0", "0"], ["reg", "read", "E2E0", "w", "1", "4"], ["reg", "info", "E2E0", "0"],
        ["measure", "E2E0", "0", "-n", "3"], ["measure", "E2E0", "0", "-n", "3", "--format", "csv"],
        ["measure", "E2E0", "0", "-n", "3", "--format", "json"], ["measure", "E2E0", "0", "-n", "3", "--format", "jsonl"],
        ["list", "--format", "json"], ["info", "E2E0", "--format", "json"], ["get", "E2E0", "0", "--format", "json"],
        ["--help"], ["measure", "--help"], ["--version"],
    ]

    def run_with_stdout(self, args, target):
        """Runs vlcr with stdout on /dev/full ("full") or closed ("closed")."""
        launcher = [VLCR_SIM, VLCR, *args]
        if target == "full":
            with open("/dev/full", "w") as full:
                return subprocess.run(launcher, stdout=full, stderr=subprocess.PIPE, text=True,
                                      env=self.env(), timeout=60)
        return subprocess.run(launcher, stdout=None, stderr=subprocess.PIPE, text=True, env=self.env(),
                              timeout=60, preexec_fn=lambda: os.close(1))

    def test_a_failed_write_ends_with_status_4_and_says_why(self):
        reasons = {"full": "write error: No space left on device", "closed": "write error: Bad file descriptor"}
        for args in self.COMMANDS:
            for target, reason in reasons.items():
                with self.subTest(args=args, stdout=target):
                    done = self.run_with_stdout(args, target)
                    self.assertEqual(done.returncode, 4, done.stderr)
                    self.assertEqual(done.stderr.count(reason), 1, done.stderr)

    def test_a_file_that_cannot_be_written_ends_the_run(self):
        missing = os.path.join(self.directory, "no", "such", "dir", "log")
        cases = [
            ("csv", "/dev/full", "/dev/full: write error: No space left on device"),
            ("jsonl", "/dev/full", "/dev/full: write error: No space left on device"),
            ("table", "/dev/full", "/dev/full: write error: No space left on device"),
            ("jsonl", missing, f"{missing}: cannot be opened: No such file or directory"),
            ("json", missing, f"{missing}: cannot create its replacement: No such file or directory"),
        ]
        for fmt, path, message in cases:
            with self.subTest(format=fmt, path=path):
                done = self.vlcr("measure", "E2E0", "0", "-n", "3", "--format", fmt, "-o", path)
                self.assertEqual(done.returncode, 4, done.stderr)
                self.assertIn(f"vlcr: {message}\n", done.stderr)

    def test_a_command_that_prints_nothing_needs_no_stdout(self):
        for target in ["full", "closed"]:
            with self.subTest(stdout=target):
                done = self.run_with_stdout(["set", "E2E0", "0", "level=1"], target)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(self.settings()["level"], "1")

    def test_a_long_run_stops_at_the_first_reading_it_cannot_write(self):
        # On a full disk the run stops at once, not after all its readings.
        _, requests = self.requests_of("measure", "E2E0", "0", "-n", "1000", "--format", "csv")
        per_run = sum("SINGLE_C_MEASURE" in r for r in requests)
        trace = os.path.join(self.directory, "full-trace")
        with open("/dev/full", "w") as full:
            done = subprocess.run([VLCR_SIM, f"--trace={trace}", VLCR, "measure", "E2E0", "0", "-n", "1000",
                                   "--format", "csv"], stdout=full, stderr=subprocess.PIPE, text=True,
                                  env=self.env(), timeout=60)
        self.assertEqual(done.returncode, 4)
        with open(trace) as file:
            measured = sum("SINGLE_C_MEASURE" in line for line in file)
        self.assertEqual(per_run, 1000)
        self.assertLessEqual(measured, 1)


class Forgiving(SimulatedBoards):
    def test_a_mistyped_word_gets_the_word_meant(self):
        cases = [
            # (arguments, exit code, expected on stderr)
            (["mesure", "E2E0", "0"], 2, "unknown command 'vlcr mesure' (did you mean measure?)"),
            (["lsit"], 2, "(did you mean list?)"),
            (["bogus"], 2, "unknown command 'vlcr bogus' (commands: list, info, get, set, measure, correct"),
            (["correct", "rnu", "E2E0", "0", "0"], 2, "unknown command 'vlcr correct rnu' (did you mean run?)"),
            (["reg", "raed", "E2E0", "b", "0", "0"], 2, "(did you mean read?)"),
            (["measure", "--formt", "csv", "E2E0", "0"], 2,
             "unknown option '--formt' of vlcr measure (did you mean --format?)"),
            (["measure", "E2E0", "0", "--keepgoing"], 2, "(did you mean --keep-going?)"),
            (["set", "E2E0", "0", "levle=1"], 2, "unknown setting 'levle' (did you mean level?)"),
            (["set", "E2E0", "0", "start_delay=1"], 2, "(did you mean start-delay?)"),
            (["set", "E2E0", "0", "volume=1"], 2, "unknown setting 'volume' (known: frequency, level"),
            # Device names are compared exactly by the library; the suggestion ignores case.
            (["get", "e2e0", "0"], 1, "'e2e0' is not declared (did you mean E2E0?)"),
            (["get", "E2E", "0"], 1, "(did you mean E2E0 or E2E1?)"),
            (["get", "XYZ", "0"], 1, "see `vlcr list` for the declared names"),
        ]
        for args, code, words in cases:
            with self.subTest(args):
                done, requests = self.requests_of(*args)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(words, done.stderr)
                self.assertEqual([r for r in requests if "LCR_IOC_OPEN" not in r], [])

    def test_bash_completion_offers_what_the_tool_takes(self):
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "vlcr",
                              "vlcr.bash-completion")
        if shutil.which("bash") is None:
            self.skipTest("no bash")
        cases = [
            ("me", ["measure"]),
            ("", ["list", "info", "get", "set", "measure", "correct", "reg", "error", "config"]),
            ("correct s", ["show", "set"]),
            ("get E", ["E2E0", "E2E1"]),                      # the declared names, from the configuration
            ("measure E2E0 0,1 E", ["E2E0", "E2E1"]),          # a device after each CHANNELS
            ("measure E2E0 0 --k", ["--keep-going"]),
            ("measure E2E0 0 --format j", ["json", "jsonl"]),
            ("get E2E0 0 --format=j", ["json"]),
            ("set E2E0 0 st", ["start-delay="]),
            ("set E2E0 0 level=1 tr", ["trigger-sync="]),
        ]
        for line, expected in cases:
            with self.subTest(line):
                done = subprocess.run(
                    [VLCR_SIM, "bash", "--norc", "-c",
                     'source "$0"; COMP_LINE="$1"; COMP_POINT=${#COMP_LINE}; _vlcr; printf "%s\\n" "${COMPREPLY[@]}"',
                     script, f"{VLCR} {line}"], capture_output=True, text=True, env=self.env(), timeout=30)
                self.assertEqual(done.returncode, 0, done.stderr)
                offered = [w for w in done.stdout.split("\n") if w]
                # Every command at the start (others may come to be); exactly the words meant elsewhere.
                self.assertEqual(offered[:len(expected)] if line == "" else offered, expected)

    def test_every_tool_tells_its_version_and_the_librarys(self):
        trace = os.path.join(os.path.dirname(VLCR_SIM), "vlcr-trace")
        for program, expected in [([VLCR], "vlcr 1.0.0\n"), ([VLCR_SIM], "vlcr-sim 1.0.0 (libvlcr 1.0.0)\n"),
                                  ([trace], "vlcr-trace 1.0.0 (libvlcr 1.0.0)\n")]:
            for flag in ["--version", "-V"]:
                with self.subTest(program=program[0], flag=flag):
                    done = subprocess.run(program + [flag], capture_output=True, text=True, timeout=30)
                    self.assertEqual((done.returncode, done.stdout), (0, expected), done.stderr)

    def test_number_messages_state_the_range_accepted(self):
        cases = [
            (["measure", "E2E0", "0", "-n", "-1"], "bad count '-1': expected a whole number from 0 to 18446744073709551615"),
            (["measure", "E2E0", "0", "--interval", "1e9"], "bad interval '1e9': expected seconds from 0 to 86400"),
            (["measure", "E2E0", "0", "--duration", "400d"], "bad duration '400d': expected more than 0 and up to 366d"),
            (["get", "E2E0", "65536"], "bad channel '65536': expected a whole number from 0 to 65535"),
        ]
        for args, words in cases:
            with self.subTest(args):
                done = self.vlcr(*args)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(words, done.stderr)


class CorrectionsRegistersMessages(SimulatedBoards):
    def test_correction_values_travel_bit_for_bit(self):
        self.ok("set", "E2E1", "0", "frequency=1kHz")
        self.assertEqual(self.ok("correct", "set", "E2E1", "0", "1", "1.5", "-0"), "")
        shown = self.ok("correct", "show", "E2E1", "0", "1").splitlines()
        self.assertEqual(shown[1:], ["value1  1.5 (0x3fc00000)", "value2  -0 (0x80000000)"])

    def test_enable_and_disable_switch_the_correction(self):
        for command, state in [("enable", "1"), ("disable", "0"), ("enable", "1")]:
            with self.subTest(command):
                self.assertEqual(self.ok("correct", command, "E2E1", "0", "2"), "")
                self.assertEqual(self.ok("correct", "show", "E2E1", "0", "2").splitlines()[0], f"enable  {state}")

    def test_correction_values_need_120hz_or_1khz(self):
        self.ok("set", "E2E1", "0", "frequency=2")
        done = self.vlcr("correct", "set", "E2E1", "0", "0", "1", "1")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Undefined error code(-1) (error -1)", done.stderr)
        self.assertIn("120Hz or 1kHz", done.stderr)

    def test_register_written_reads_back(self):
        self.assertEqual(self.ok("reg", "write", "E2E0", "w", "1", "4", "0xbeef"), "")
        self.assertEqual(self.ok("reg", "read", "E2E0", "w", "1", "4"), "0xbeef\n")
        lines = self.ok("reg", "info", "E2E0", "0").splitlines()
        self.assertEqual([line.split()[0] for line in lines], ["param1", "param2", "param3"])

    def test_error_prints_the_librarys_message(self):
        cases = [
            ("0", "C", "Normality completion."),
            ("20106", "C", "Range is out of the settable range."),
            ("-1", "C", "Undefined error code(-1)"),
            ("0x4e84", "C", "Channel No is out of the settable range."),
            ("0", "ja_JP.UTF-8", "正常終了"),
        ]
        for code, lang, message in cases:
            with self.subTest(code=code, lang=lang):
                self.assertEqual(self.ok("error", code, lang=lang), message + "\n")

    def test_every_command_has_help(self):
        commands = [[], ["list"], ["info"], ["get"], ["set"], ["measure"], ["correct"], ["correct", "run"],
                    ["correct", "enable"], ["correct", "disable"], ["correct", "show"], ["correct", "set"],
                    ["reg"], ["reg", "read"], ["reg", "write"], ["reg", "info"], ["error"], ["config"],
                    ["config", "check"]]
        for command in commands:
            with self.subTest(command):
                done = subprocess.run([VLCR, *command, "--help"], capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 0)
                self.assertIn("Usage:", done.stdout)

    def test_config_check_reads_the_librarys_configuration(self):
        # With no FILE, the check reads the path the library reads: here the simulator's file.
        out = self.ok("config", "check")
        self.assertIn("10  E2E0  /dev/vlcr-e2e0  1     TEST-3CH", out)


if __name__ == "__main__":
    unittest.main()
