#!/usr/bin/env python3
"""`vlcr doctor` against a table of stations, each with its verdict and exit status: nodes that
are missing, a regular file, a FIFO, unreadable for this user, without a driver, or a character
device whose driver is not a board's (the configuration served by the stand-in, the nodes real
files); simulated boards that are usable, refuse the open request, or are held by another
process. Then the udev rule, and the reason `vlcr` adds to the library's 10003."""

import json
import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

VLCR = os.environ.get("VLCR_TOOL", "vlcr")
VLCR_SIM = os.environ.get("VLCR_SIM", "vlcr-sim")
STANDIN = os.environ.get("VLCR_STANDIN", "")
ROOT = os.geteuid() == 0
TEMPLATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "vlcr", "udev",
                        "70-vlcr.rules")


def block(name, node, minor=0, kind="LAB-1"):
    return (f"{{\nDeviceName:String:{name}\nDevice:String:{kind}\nFileNode:String:{node}\nMinor:{minor}\n"
            f"DeviceType:1\n[Sim]\nChannels:1\n}}\n")


class Station(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="vlcr-doctor-")
        os.chmod(self.directory, 0o755)  # a user of the table reaches it too
        self.config = os.path.join(self.directory, "station.conf")

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.directory, name)

    def write_config(self, text):
        with open(self.config, "w") as file:
            file.write(text)
        os.chmod(self.config, 0o644)

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("VLCR_", "LC_", "LD_PRELOAD"))}
        env["LANG"] = "C"
        return env

    def on_disk(self, *args, user=None):
        """vlcr with the configuration served by the stand-in and every node opened on disk."""
        standin = [f"LD_PRELOAD={STANDIN}", f"VLCR_STANDIN_CONFIG={self.config}"]
        # setpriv runs as it is; only vlcr gets the stand-in (a sanitized one would not load into setpriv).
        prefix = ["setpriv", f"--reuid={user}", "--regid=nogroup", "--clear-groups"] if user else []
        return subprocess.run(prefix + ["env", *standin, VLCR, *args], capture_output=True, text=True,
                              env=self.env(), timeout=30)

    def simulated(self, *args, faults=()):
        env = dict(self.env(), VLCR_SIM_CONFIG=self.config, VLCR_SIM_STATE_DIR=self.path("state"))
        launcher = [VLCR_SIM] + [f"--fault={rule}" for rule in faults]
        return subprocess.run(launcher + [VLCR, *args], capture_output=True, text=True, env=env, timeout=30)

    def statuses(self, done):
        """{device: ({check: status}, verdict)} of a --format json run."""
        report = json.loads(done.stdout)
        return {d["name"]: ({c["check"]: c["status"] for c in d["checks"]}, d["verdict"]) for d in report["devices"]}


@unittest.skipUnless(STANDIN, "needs the stand-in (VLCR_STANDIN)")
class NodesOnDisk(Station):
    # (device, how its node is made, {check: status}, verdict, words the text report holds)
    STATIONS = [
        ("MISSING", None, {"node": "fail", "access": "fail", "open request": "fail", "holder": "skipped"},
         "NOT usable: its node does not exist", ["does not exist", "LCR_E_FILE_CREATE"]),
        ("FILE", "file", {"node": "fail", "access": "skipped", "open request": "skipped", "holder": "ok"},
         "NOT usable: its node is a regular file", ["is a regular file (-rw-r--r-- root:root), not a character device"]),
        ("FIFO", "fifo", {"node": "fail", "access": "skipped", "open request": "skipped"},
         "NOT usable: its node is a FIFO", ["is a FIFO"]),
        ("NODRIVER", "no driver", {"node": "warn", "access": "fail", "open request": "fail"},
         "NOT usable: root cannot open its node (ENXIO)",
         ["no driver answers for it", "its minor is 0 where the configuration declares Minor 3"]),
        ("OTHERDRIVER", "other driver", {"node": "ok", "access": "ok", "open request": "fail"},
         "NOT usable: the driver call failed (is the node this board's driver?)",
         ["character device 1:3", "LCR_E_DRIVER_CALL"]),
    ]

    def make(self, name, how):
        path = self.path(name.lower())
        if how == "file":
            open(path, "w").close()
            os.chmod(path, 0o644)
        elif how == "fifo":
            os.mkfifo(path)
        elif how == "no driver":  # a major number no driver has taken
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(511, 0))
        elif how in ("other driver", "locked"):  # /dev/null's numbers: a driver, but not a board's
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
            os.chmod(path, 0o600 if how == "locked" else 0o666)
        return path

    def test_each_kind_of_broken_node_is_told_apart(self):
        rows = [row for row in self.STATIONS if ROOT or row[1] not in ("no driver", "other driver")]
        minors = {"NODRIVER": 3, "OTHERDRIVER": 3}
        self.write_config("".join(block(name, self.make(name, how), minors.get(name, 0))
                                  for name, how, *_ in rows))
        done = self.on_disk("doctor", "--format", "json")
        self.assertEqual(done.returncode, 3, done.stderr)
        found = self.statuses(done)
        text = self.on_disk("doctor")
        self.assertEqual(text.returncode, 3)
        for name, _, checks, verdict, words in rows:
            with self.subTest(name):
                statuses, said = found[name]
                self.assertEqual({check: statuses[check] for check in checks}, checks)
                self.assertEqual((statuses["declared"], said), ("ok", verdict))
                section = text.stdout.split(f"\n{name}\n")[1].split("\n=>")[0]
                for word in words:
                    self.assertIn(word, section)
                self.assertIn(f"  => {name} is {verdict}", text.stdout)

    @unittest.skipUnless(ROOT and shutil.which("setpriv"), "needs root to make a node and setpriv to leave it")
    def test_a_node_this_user_may_not_read(self):
        self.write_config(block("LOCKED", self.make("LOCKED", "locked"), minor=3))
        done = self.on_disk("doctor", "--format", "json", user="nobody")
        self.assertEqual(done.returncode, 3, done.stderr)
        statuses, verdict = self.statuses(done)["LOCKED"]
        self.assertEqual((statuses["node"], statuses["access"], statuses["open request"]), ("ok", "fail", "fail"))
        self.assertEqual(verdict, "NOT usable: nobody cannot open its node (EACCES)")
        text = self.on_disk("doctor", "LOCKED", user="nobody").stdout
        self.assertIn("nobody cannot open it: EACCES (Permission denied): this user may not read it "
                      "(see `vlcr doctor --udev-rule` and docs/station.md)", text)
        self.assertIn("(crw------- root:root)", text)
        # Any other command says the same where the library alone says 10003.
        done = self.on_disk("get", "LOCKED", "0", user="nobody")
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"opening LOCKED (node {self.path('locked')}: EACCES (Permission denied)): "
                      "Failed in the creation of the file. (error 10003)", done.stderr)

    def test_another_process_with_the_node_open_is_named(self):
        node = self.make("FILE", "file")
        self.write_config(block("FILE", node))
        with open(node) as held, subprocess.Popen(["sleep", "30"], stdin=held) as holder:
            try:
                report = json.loads(self.on_disk("doctor", "--format", "json").stdout)
            finally:
                holder.kill()
        check = next(c for c in report["devices"][0]["checks"] if c["check"] == "holder")
        self.assertEqual(check["status"], "warn")
        self.assertIn({"pid": holder.pid, "command": "sleep", "user": "root" if ROOT else check["holders"][0]["user"]},
                      check["holders"])
        self.assertIn(f"pid {holder.pid} (sleep)", check["text"])

    def test_a_missing_node_in_the_message_of_any_command(self):
        self.write_config(block("MISSING", self.path("missing")))
        done = self.on_disk("measure", "MISSING", "0")
        self.assertEqual(done.returncode, 1)
        self.assertIn(f"opening MISSING (node {self.path('missing')}: ENOENT (No such file or directory))",
                      done.stderr)
        self.assertIn("`vlcr doctor` checks the node, its permissions and the driver", done.stderr)

    def test_undeclared_names_and_an_unreadable_configuration(self):
        self.write_config(block("FILE", self.make("FILE", "file")))
        done = self.on_disk("doctor", "NOPE", "--format", "json")
        self.assertEqual(done.returncode, 3)
        self.assertEqual(self.statuses(done)["NOPE"], ({"declared": "fail"}, "NOT usable: it is not declared"))
        os.remove(self.config)
        done = self.on_disk("doctor")
        self.assertEqual(done.returncode, 3)
        self.assertRegex(done.stdout, r"^configuration FAIL  /usr/local/etc/veltar_lcr.conf cannot be read")
        self.assertIn("no devices declared", done.stdout)


class SimulatedStation(Station):
    def setUp(self):
        super().setUp()
        self.write_config(block("SIM0", "/dev/vlcr-doctor0", kind="VLCR-SIM-4CH") +
                          block("SIM1", "/dev/vlcr-doctor1", minor=1, kind="LAB-1"))

    def test_usable_boards_pass_every_check(self):
        done = self.simulated("doctor", "--format", "json")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        found = self.statuses(done)
        self.assertEqual(found["SIM0"], ({"declared": "ok", "node": "warn", "access": "ok", "open request": "ok",
                                          "holder": "ok", "description": "ok"}, "usable"))
        self.assertEqual(found["SIM1"][0]["description"], "warn")  # a kind without one is still usable
        text = self.simulated("doctor", "SIM0").stdout
        self.assertIn("not on disk, yet it opens: an interposer (such as vlcr-sim) serves it", text)
        self.assertRegex(text, r"description   ok    VLCR-SIM-4CH: .*/boards/vlcr-sim\.board")

    def test_what_config_check_says_is_one_line(self):
        with open(self.config, "a") as file:
            file.write(block("SIM0", "/dev/vlcr-doctor2"))  # a name declared twice
        done = self.simulated("doctor", "SIM0")
        self.assertEqual(done.returncode, 0, done.stdout)  # the first block of the name is used, and usable
        first = done.stdout.splitlines()[0]
        self.assertRegex(first, r"^configuration WARN  /usr/local/etc/veltar_lcr.conf: 2 devices; `vlcr config "
                                r"check` reports 1 thing, first: line 20: DeviceName 'SIM0' is already declared")

    def test_a_driver_refusing_the_open_request(self):
        done = self.simulated("doctor", "SIM1", "--format", "json", faults=["OPEN@SIM1 result=LCR_E_DEVICE_BUSY"])
        self.assertEqual(done.returncode, 3)
        statuses, verdict = self.statuses(done)["SIM1"]
        self.assertEqual((statuses["access"], statuses["open request"]), ("ok", "fail"))
        self.assertEqual(verdict, "NOT usable: the driver refused the open request with 20002")
        # One unusable device among usable ones fails the run.
        self.assertEqual(self.simulated("doctor", faults=["OPEN@SIM1 result=LCR_E_DEVICE_BUSY"]).returncode, 3)
        self.assertEqual(self.simulated("doctor", "SIM0", faults=["OPEN@SIM1 result=LCR_E_DEVICE_BUSY"]).returncode,
                         0)

    def test_a_board_held_by_another_process(self):
        env = dict(self.env(), VLCR_SIM_CONFIG=self.config, VLCR_SIM_STATE_DIR=self.path("state"))
        with subprocess.Popen([VLCR_SIM, VLCR, "measure", "SIM0", "0", "-n", "100000", "--interval", "0.05",
                               "--format", "csv"], stdout=subprocess.PIPE, text=True, env=env) as holder:
            try:
                holder.stdout.readline()
                holder.stdout.readline()  # a reading: it holds the board now
                done = self.simulated("doctor", "SIM0", "--format", "json")
                text = self.simulated("doctor", "SIM0").stdout
            finally:
                holder.kill()
        self.assertEqual(done.returncode, 3)
        statuses, verdict = self.statuses(done)["SIM0"]
        self.assertEqual((statuses["open request"], statuses["holder"]), ("fail", "fail"))
        self.assertEqual(verdict, "NOT usable: another process holds it")
        self.assertIn("LCR_E_OTHER_PROCESS", text)
        self.assertIn("the node is not on disk, so the system cannot tell which", text)


# udev's rule syntax, for when `udevadm verify` is not there: KEY[{attr}] OP "value", comma-separated.
RULE_PAIR = re.compile(r'\s*([A-Z]+(?:\{[A-Za-z0-9_.-]+\})?)\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*')
MATCH_KEYS = {"KERNEL", "SUBSYSTEM", "ACTION", "DEVPATH", "DRIVER", "ATTR", "ENV"}
ASSIGN_KEYS = {"GROUP", "MODE", "OWNER", "TAG", "SYMLINK"}


def rule_errors(text):
    errors = []
    for number, line in enumerate(text.splitlines(), 1):
        if not line.strip() or line.lstrip().startswith("#"):
            continue
        for pair in line.split(","):
            match = RULE_PAIR.fullmatch(pair)
            key = match and match.group(1).split("{")[0]
            if not match or (match.group(2) in ("==", "!=")) != (key in MATCH_KEYS) or key not in MATCH_KEYS | ASSIGN_KEYS:
                errors.append(f"line {number}: {pair!r}")
    return errors


class UdevRule(Station):
    def check_rules(self, text):
        self.assertEqual(rule_errors(text), [])
        verify = subprocess.run(["udevadm", "verify", "--help"], capture_output=True) if shutil.which("udevadm") else None
        if verify is not None and verify.returncode == 0:
            rules = self.path("70-vlcr.rules")
            with open(rules, "w") as file:
                file.write(text)
            done = subprocess.run(["udevadm", "verify", rules], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_rule_for_the_default_configuration(self):
        env = dict(self.env(), VLCR_SIM_STATE_DIR=self.path("state"))
        done = subprocess.run([VLCR_SIM, VLCR, "doctor", "--udev-rule"], capture_output=True, text=True, env=env,
                              timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr)
        rules = [line for line in done.stdout.splitlines() if not line.startswith("#")]
        self.assertEqual(rules, ['KERNEL=="vlcr-sim0", GROUP="vlcr", MODE="0660"',
                                 'KERNEL=="vlcr-sim1", GROUP="vlcr", MODE="0660"'])
        self.check_rules(done.stdout)
        with open(TEMPLATE) as file:
            self.check_rules(file.read())

    def test_a_node_name_never_becomes_rule_syntax(self):
        self.write_config(block("QUOTE", '/dev/x", RUN+="/bin/sh') + block("GLOB", "/dev/vlcr*") +
                          block("DEEP", "/dev/lcr/0") + block("ELSEWHERE", "/opt/lcr0") + block("PLAIN", "/dev/lcr0") +
                          block("AGAIN", "/dev/lcr0"))
        done = self.simulated("doctor", "--udev-rule")
        self.assertEqual(done.returncode, 0, done.stderr)
        rules = [line for line in done.stdout.splitlines() if not line.startswith("#")]
        self.assertEqual(rules, ['KERNEL=="lcr0", GROUP="vlcr", MODE="0660"'])
        self.assertIn("# /dev/lcr/0: not directly below /dev", done.stdout)
        self.check_rules(done.stdout)
        done = self.simulated("doctor", "--udev-rule", "NOPE")
        self.assertEqual(done.returncode, 2)


if __name__ == "__main__":
    unittest.main()
