#!/usr/bin/env python3
"""`vlcr measure` as a logger: its records, its formats and how a run ends, run against simulated
boards. Rows are checked against docs/measurement.schema.json with python3-jsonschema."""

import csv
import datetime
import io
import json
import os
import select
import signal
import subprocess
import time
import unittest

import jsonschema

from vlcr_sim_test import VLCR, VLCR_SIM, SimulatedBoards

SCHEMA_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs",
                           "measurement.schema.json")
with open(SCHEMA_FILE) as schema_file:
    SCHEMA = json.load(schema_file)
ROW = jsonschema.Draft202012Validator(SCHEMA)

COLUMNS = ["time_utc", "elapsed_s", "round", "device", "channel", "frequency_hz", "frequency_selector",
           "capacitance_f", "loss", "status", "error_code", "error_message"]


def csv_rows(text):
    """The rows of a csv output as the schema's objects: comment lines skipped, an empty field
    null, each other field read as the type the schema gives its column."""
    lines = [line for line in text.splitlines() if not line.startswith("#")]
    reader = csv.DictReader(io.StringIO("\n".join(lines)))
    assert reader.fieldnames == COLUMNS, reader.fieldnames
    rows = []
    for raw in reader:
        row = {"type": "reading"}
        for name, text in raw.items():
            kinds = SCHEMA["properties"][name]["type"]
            kinds = kinds if isinstance(kinds, list) else [kinds]
            if text == "":
                row[name] = None
            elif "integer" in kinds:
                row[name] = int(text)
            elif "number" in kinds:
                row[name] = float(text)
            else:
                row[name] = text
        rows.append(row)
    return rows


def parse(fmt, text):
    """(run record, rows, end record) of an output; run and end are None in csv."""
    if fmt == "csv":
        return None, csv_rows(text), None
    if fmt == "json":
        document = json.loads(text)
        return document["run"], document["readings"], document["end"]
    lines = [json.loads(line) for line in text.splitlines()]
    assert lines[0]["type"] == "run" and lines[-1]["type"] == "end", (lines[0], lines[-1])
    return lines[0], lines[1:-1], lines[-1]


class Logging(SimulatedBoards):
    def measure(self, *args, fault=None, **kwargs):
        launcher = [VLCR_SIM] + ([f"--fault={fault}"] if fault else [])
        return subprocess.run(launcher + [VLCR, "measure", *args], capture_output=True, text=True,
                              env=self.env(), timeout=60, **kwargs)

    def start(self, *args):
        return subprocess.Popen([VLCR_SIM, VLCR, "measure", *args], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, env=self.env())

    def wait_for_lines(self, path, count):
        """Waits (at most 10 s) until the file holds `count` complete lines."""
        for _ in range(200):
            if os.path.exists(path):
                with open(path) as file:
                    if file.read().count("\n") >= count:
                        return
            time.sleep(0.05)
        self.fail(f"{path} did not reach {count} lines")

    def read_until(self, run, lines):
        """What the running program wrote to stdout until it holds `lines` lines (at most 10 s)."""
        taken = b""
        deadline = time.monotonic() + 10
        while taken.count(b"\n") < lines and time.monotonic() < deadline:
            if select.select([run.stdout], [], [], 0.1)[0]:
                chunk = os.read(run.stdout.fileno(), 65536)
                if not chunk:
                    break
                taken += chunk
        self.assertGreaterEqual(taken.count(b"\n"), lines, taken)
        return taken.decode()

    def assert_rows_valid(self, rows):
        for row in rows:
            errors = [e.message for e in ROW.iter_errors(row)]
            self.assertEqual(errors, [], row)


class Records(Logging):
    def test_every_format_gives_the_same_rows_in_round_order_and_valid(self):
        # Two channels of one board and one of another, a round each time in command-line order.
        self.ok("set", "E2E0", "2", "frequency=2")
        self.ok("set", "E2E1", "1", "frequency=120Hz")
        order = [(r, d, c) for r in (1, 2) for d, c in (("E2E0", 0), ("E2E0", 2), ("E2E1", 1))]
        for fmt in ["csv", "json", "jsonl"]:
            with self.subTest(fmt):
                done = self.measure("E2E0", "0,2", "E2E1", "1", "-n", "2", "--format", fmt)
                self.assertEqual(done.returncode, 0, done.stderr)
                run, rows, end = parse(fmt, done.stdout)
                self.assert_rows_valid(rows)
                self.assertEqual([(r["round"], r["device"], r["channel"]) for r in rows], order)
                # Hertz where the library knows the selector, else only the selector.
                self.assertEqual([(r["frequency_hz"], r["frequency_selector"]) for r in rows[:3]],
                                 [(1000, 1), (None, 2), (120, 0)])
                self.assertAlmostEqual(rows[0]["capacitance_f"], 2.2e-9, delta=0.1e-9)
                elapsed = [r["elapsed_s"] for r in rows]
                self.assertEqual(elapsed, sorted(elapsed))
                if end is not None:
                    self.assertEqual((end["reason"], end["rounds"], end["readings"], end["failed"]),
                                     ("count", 2, 6, 0))

    def test_the_run_record_says_what_was_measured_and_how(self):
        self.ok("set", "E2E0", "2", "range=3", "start-delay=1.5")
        before = datetime.datetime.now(datetime.timezone.utc)
        done = self.measure("E2E0", "0,2", "E2E1", "1", "--format", "jsonl")
        after = datetime.datetime.now(datetime.timezone.utc)
        run, rows, _ = parse("jsonl", done.stdout)
        self.assertEqual(run["library"]["version"], "1.0")
        self.assertEqual([(d["name"], d["kind"], d["channels"], [m["channel"] for m in d["channel_settings"]])
                          for d in run["devices"]],
                         [("E2E0", "TEST-3CH", 3, [0, 2]), ("E2E1", "TEST-2CH", 2, [1])])
        settings = run["devices"][0]["channel_settings"][1]["settings"]
        self.assertEqual((settings["range"], settings["start_delay"], settings["frequency_hz"]), (3, 1.5, 1000))
        self.assertEqual([c["type"] for c in run["devices"][0]["channel_settings"][0]["corrections"]], [0, 1, 2])
        # The time of a reading is UTC wall-clock time within the run.
        taken = datetime.datetime.strptime(rows[0]["time_utc"], "%Y-%m-%dT%H:%M:%S.%f%z")
        self.assertTrue(before - datetime.timedelta(seconds=1) <= taken <= after, (before, taken, after))
        # csv carries the same record as comment lines before its header.
        done = self.measure("E2E0", "0,2", "--format", "csv")
        comments = [line for line in done.stdout.splitlines() if line.startswith("#")]
        self.assertIn("# device E2E0: kind=TEST-3CH board=? id=10 channels=3 identity=? firmware=?", comments)
        self.assertTrue(any(line.startswith("# E2E0 channel 2: frequency_selector=1 frequency_hz=1000.0")
                            and "range=3" in line for line in comments), comments)
        lines = done.stdout.splitlines()
        header = next(i for i, line in enumerate(lines) if not line.startswith("#"))
        self.assertEqual((lines[header], lines[-1][:6]), (",".join(COLUMNS), "# end:"))

    def test_physical_values_come_from_the_boards_description(self):
        # A kind that a description covers (the simulator's own) against one that none does.
        with open(self.config) as file:
            text = file.read()
        with open(self.config, "w") as file:
            file.write(text.replace("Device:String:TEST-2CH", "Device:String:VLCR-SIM-2CH"))
        for device in ["E2E0", "E2E1"]:
            self.ok("set", device, "0", "frequency=2", "level=1")
        done = self.measure("E2E0", "0", "E2E1", "0", "--format", "jsonl")
        run, rows, _ = parse("jsonl", done.stdout)
        self.assert_rows_valid(rows)
        self.assertEqual([(r["device"], r["frequency_hz"], r["frequency_selector"]) for r in rows],
                         [("E2E0", None, 2), ("E2E1", 10000, 2)])
        bare, described = (d["channel_settings"][0]["settings"] for d in run["devices"])
        self.assertEqual({k: v for k, v in described.items() if k not in bare},
                         {"level_v": 0.5, "speed_s": 0.02, "speed_name": "medium", "circuit_name": "Cs-D",
                          "range_name": "auto", "start_delay_ms": 0.0, "output_delay_ms": 0.0})
        self.assertEqual((bare["level"], bare["frequency_hz"]), (1, None))

    def test_a_failed_reading_stops_the_run_or_is_recorded_and_passed(self):
        fault = "SINGLE_C_MEASURE result=LCR_E_MEASURE_TIMEOUT call=2"
        cases = [
            # (options, rows, failed rows, reason, exit code, words on stderr)
            ([], 2, [2], "error", 1, "(error 20117)"),
            (["--keep-going"], 4, [2], "count", 1, "1 of 4 readings failed"),
        ]
        for options, count, failed, reason, code, words in cases:
            for fmt in ["json", "jsonl", "csv"]:
                with self.subTest(options=options, format=fmt):
                    done = self.measure("E2E0", "0", "-n", "4", "--format", fmt, *options, fault=fault)
                    self.assertEqual(done.returncode, code, done.stderr)
                    self.assertIn(words, done.stderr)
                    _, rows, end = parse(fmt, done.stdout)
                    self.assert_rows_valid(rows)
                    self.assertEqual(len(rows), count)
                    self.assertEqual([r["round"] for r in rows if r["error_code"] != 0], failed)
                    self.assertEqual(rows[1]["error_code"], 20117)
                    self.assertIn("time", rows[1]["error_message"].lower())
                    if end is not None:
                        self.assertEqual(end["reason"], reason)
        # --max-errors N: a run whose readings keep failing stops at the N-th.
        done = self.measure("E2E0", "0", "-n", "0", "--format", "jsonl", "--max-errors", "3",
                            fault="SINGLE_C_MEASURE result=LCR_E_MEASURE_TIMEOUT from=2")
        self.assertEqual(done.returncode, 1)
        _, rows, end = parse("jsonl", done.stdout)
        self.assertEqual(([r["error_code"] for r in rows], end["reason"]), ([0, 20117, 20117, 20117], "max-errors"))

    def test_appending_to_a_csv_file_writes_its_header_once(self):
        path = os.path.join(self.directory, "log.csv")
        for _ in range(2):
            done = self.measure("E2E0", "0", "-n", "2", "--format", "csv", "-o", path)
            self.assertEqual((done.returncode, done.stdout), (0, ""), done.stderr)
        with open(path) as file:
            text = file.read()
        self.assertEqual(text.count("time_utc,elapsed_s"), 1)
        self.assertEqual(text.count("# vlcr measure, started"), 2)
        self.assert_rows_valid(csv_rows(text))
        self.assertEqual(len(csv_rows(text)), 4)


class Ending(Logging):
    def test_a_killed_jsonl_run_keeps_every_line_it_wrote(self):
        path = os.path.join(self.directory, "log.jsonl")
        run = self.start("E2E0", "0,1", "-n", "0", "--interval", "0.01", "--format", "jsonl", "-o", path)
        try:
            self.wait_for_lines(path, 8)
        finally:
            run.kill()
            run.communicate(timeout=30)
        with open(path) as file:
            text = file.read()
        self.assertTrue(text.endswith("\n"))
        lines = [json.loads(line) for line in text.splitlines()]
        self.assertEqual(lines[0]["type"], "run")
        self.assert_rows_valid(lines[1:])
        self.assertGreaterEqual(len(lines), 8)

    def test_sigint_and_sigterm_end_the_run_with_valid_output(self):
        # -n 0 runs until stopped: being stopped is its normal end. With a count, it was cut short.
        cases = [(sig, fmt, count, code) for sig in (signal.SIGINT, signal.SIGTERM)
                 for fmt in ("json", "csv", "jsonl") for count, code in (("0", 0), ("100000", 130))]
        for sig, fmt, count, code in cases:
            with self.subTest(signal=sig.name, format=fmt, count=count):
                run = self.start("E2E0", "0", "-n", count, "--interval", "0.01", "--format", fmt)
                try:
                    # Stopped once it has written a few readings.
                    begun = self.read_until(run, 3 if fmt == "jsonl" else 18 if fmt == "csv" else 4)
                    run.send_signal(sig)
                    out, err = run.communicate(timeout=30)
                    out = begun + out
                finally:
                    run.kill()
                self.assertEqual(run.returncode, code, err)
                _, rows, end = parse(fmt, out)
                self.assert_rows_valid(rows)
                self.assertGreater(len(rows), 0)
                if end is not None:
                    self.assertEqual(end["reason"], "stopped")

    def test_a_json_file_is_replaced_whole_at_the_end(self):
        path = os.path.join(self.directory, "run.json")
        with open(path, "w") as file:
            file.write("old\n")
        os.chmod(path, 0o640)
        run = self.start("E2E0", "0", "-n", "0", "--interval", "0.01", "--format", "json", "-o", path)
        try:
            # Under way once its replacement holds the run's start (signals are caught before
            # that is written), and the file itself is still the old one.
            for _ in range(200):
                beside = [name for name in os.listdir(self.directory) if name.startswith("run.json.")]
                if beside and os.path.getsize(os.path.join(self.directory, beside[0])) > 0:
                    break
                time.sleep(0.05)
            else:
                self.fail("no replacement of run.json was written within 10 s")
            with open(path) as file:
                self.assertEqual(file.read(), "old\n")
            run.send_signal(signal.SIGTERM)
            run.communicate(timeout=30)
        finally:
            run.kill()
        self.assertEqual(run.returncode, 0)
        with open(path) as file:
            _, rows, end = parse("json", file.read())
        self.assert_rows_valid(rows)
        self.assertEqual(os.listdir(self.directory).count("run.json"), 1)
        self.assertEqual([name for name in os.listdir(self.directory) if name.startswith("run.json.")], [])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o640)  # the file's own mode, kept

    def test_sighup_reopens_the_file_for_log_rotation(self):
        for fmt in ["jsonl", "csv"]:
            with self.subTest(fmt):
                path = os.path.join(self.directory, f"log.{fmt}")
                run = self.start("E2E0", "0", "-n", "0", "--interval", "0.01", "--format", fmt, "-o", path)
                try:
                    self.wait_for_lines(path, 20)
                    os.rename(path, path + ".1")
                    run.send_signal(signal.SIGHUP)
                    self.wait_for_lines(path, 20)
                    run.send_signal(signal.SIGTERM)
                    run.communicate(timeout=30)
                finally:
                    run.kill()
                self.assertEqual(run.returncode, 0)
                # Each file is whole on its own: the rotated one without its end, the new one from
                # its run record (and header) on.
                with open(path + ".1") as file:
                    old = file.read()
                with open(path) as file:
                    new = file.read()
                if fmt == "jsonl":
                    old_lines = [json.loads(line) for line in old.splitlines()]
                    self.assertEqual(old_lines[0]["type"], "run")
                    self.assert_rows_valid(old_lines[1:])
                    _, rows, end = parse("jsonl", new)
                    self.assertEqual(end["reason"], "stopped")
                else:
                    self.assert_rows_valid(csv_rows(old))
                    rows = csv_rows(new)
                self.assert_rows_valid(rows)

    def test_a_duration_ends_the_run(self):
        done = self.measure("E2E0", "0", "--duration", "0.3", "--interval", "0.05", "--format", "jsonl")
        self.assertEqual(done.returncode, 0, done.stderr)
        _, rows, end = parse("jsonl", done.stdout)
        self.assertEqual(end["reason"], "duration")
        self.assertGreaterEqual(end["elapsed_s"], 0.3)
        self.assertLess(len(rows), 10)


if __name__ == "__main__":
    unittest.main()
