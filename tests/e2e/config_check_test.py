#!/usr/bin/env python3
"""`vlcr config check` on configuration files with each kind of surprise.

Each case is a file and the findings it must produce, as (line, words); a case
passes only when exactly those lines are reported, so a check that reports too
much fails as surely as one that misses something."""

import os
import subprocess
import tempfile
import unittest

VLCR = os.environ.get("VLCR_TOOL", "vlcr")


def block(name="DEV0", node="/dev/meas0", minor="0", device_type="1", extra=()):
    """The lines of one complete device block."""
    return ["{", f"DeviceName:String:{name}", "Device:String:BOARD-A", f"FileNode:String:{node}",
            f"Minor:{minor}", f"DeviceType:{device_type}", *extra, "}"]


def check(content: bytes):
    """Runs the check on a file holding `content`; returns (path, exit code, stdout)."""
    directory = tempfile.mkdtemp(prefix="vlcr-config-")
    path = os.path.join(directory, "veltar_lcr.conf")
    with open(path, "wb") as file:
        file.write(content)
    done = subprocess.run([VLCR, "config", "check", path], capture_output=True, text=True,
                          env={**os.environ, "LANG": "C"}, timeout=30)
    return path, done.returncode, done.stdout


def text(lines):
    return ("\n".join(lines) + "\n").encode()


def findings_of(path, stdout):
    """{line: [messages]} of the FILE:LINE: lines; line 0 for FILE: lines."""
    found = {}
    for line in stdout.splitlines():
        if line.startswith(path + ":"):
            rest = line[len(path) + 1:]
            number, _, message = rest.partition(": ")
            key = int(number) if number.isdigit() else 0
            found.setdefault(key, []).append(message if number.isdigit() else rest.strip())
    return found


# (case, file content, {line: words that the finding on that line must hold})
CASES = [
    ("carriage returns", b"{\r\nDeviceName:String:DEV0\r\nFileNode:String:/dev/a\r\nMinor:0\r\nDeviceType:1\r\n}\r\n",
     {1: "carriage return (6 such lines)", 5: "DeviceType reads as 0"}),
    ("text before the first block", text(["Stray:1", *block()]), {1: "outside any block"}),
    ("text after the last block", text([*block(), "Stray:1"]), {8: "outside any block"}),
    ("block without its closing line", text([*block(), *block("DEV1")[:-1]]), {8: "never closed"}),
    ("closing line without newline", text([*block(), *block("DEV1")[:-1]]) + b"}",
     {8: "never closed", 14: "no newline"}),
    ("brace inside an open block", text([*block()[:-1], *block("DEV1")]), {7: "still open"}),
    ("closing line without opening line", text(block()[1:]), {6: "without '{'"}),
    ("no DeviceName", text([*block(), "{", "FileNode:String:/dev/b", "Minor:1", "DeviceType:1", "}"]),
     {8: "no DeviceName"}),
    ("no FileNode", text(["{", "DeviceName:String:DEV0", "Minor:0", "DeviceType:1", "}"]), {1: "no FileNode"}),
    ("no Minor", text(["{", "DeviceName:String:DEV0", "FileNode:String:/dev/a", "DeviceType:1", "}"]),
     {1: "no Minor"}),
    ("device type not 1", text(block(device_type="2")), {6: "DeviceType reads as 2"}),
    ("no device type", text(["{", "DeviceName:String:DEV0", "FileNode:String:/dev/a", "Minor:0", "}"]),
     {1: "no DeviceType"}),
    ("duplicate names", text([*block(), *block(node="/dev/b")]), {9: "already declared by the block at line 1"}),
    ("repeated key", text(block(extra=["Minor:5"])), {7: "Minor appears again"}),
    ("name not marked String", text(["{", "DeviceName:DEV0", "FileNode:String:/dev/a", "Minor:0",
                                     "DeviceType:1", "}"]),
     {2: "not marked String"}),
    ("indented key", text(block(extra=["  BoardID:0x1"])), {7: "begins with a blank"}),
    ("key in the wrong case", text(block(extra=["deviceid:1"])), {7: "is not DeviceID"}),
    ("name cut to its field", text(block(name="N" * 50)), {2: "cuts it to"}),
    ("value cut to its field", text(block(node="/dev/" + "n" * 60)), {4: "cuts it to"}),
    ("key cut to its field", text(block(extra=["K" * 55 + ":1"])), {7: "cuts it to"}),
    ("tenth named section", text(block(extra=[f"[S{i}]" for i in range(10)])), {16: "section line ignored"}),
    ("31st entry", text(block(extra=[f"K{i}:1" for i in range(26)])), {32: "already holds 30 entries"}),
    ("blank lines take places", text(block(extra=[""] * 25 + ["K:1"])), {32: "blank lines"}),
    ("signed number", text(block(extra=["BoardID:-1"])), {7: "reads no sign"}),
    ("number with a blank", text(block(minor="1 ")), {5: "blanks are not allowed"}),
    ("not a number", text(block(extra=["DeviceID:1.5"])), {7: "is not a whole number"}),
    ("too many hexadecimal digits", text(block(extra=["BoardID:0x123456789"])), {7: "first 8 hexadecimal"}),
    ("number beyond 64 bits", text(block(extra=["DeviceID:18446744073709551617"])), {7: "wraps around"}),
    ("number cut to its field", text(block(extra=["DeviceID:65537"])), {7: "stored as 1"}),
    ("long line", text(block(extra=["#" + "c" * 300])), {7: "301 characters long"}),
    ("indented comment", text(block(extra=["  # note"])), {7: "'#' line begins with a blank"}),
    ("NUL byte in a name", text(block(name="DEV0\0junk")), {2: "NUL byte"}),
    ("NUL byte as the last character", text(block()) + b"\0", {8: "drops its last character '\\0'"}),
]


class ConfigCheckTest(unittest.TestCase):
    def test_clean_file_lists_devices_and_exits_0(self):
        lines = ["# two boards", *block(extra=["DeviceID:1", "BoardID:0x0", "[Extra]", "Note:String:spare"]),
                 "", *block("DEV1", "/dev/meas1", "1")]
        path, code, out = check(text(lines))
        self.assertEqual(code, 0, out)
        self.assertEqual(findings_of(path, out), {})
        rows = [line.split() for line in out.splitlines()[1:]]
        self.assertEqual(rows, [["id", "name", "node", "type", "kind"],
                                ["10", "DEV0", "/dev/meas0", "1", "BOARD-A"],
                                ["11", "DEV1", "/dev/meas1", "1", "BOARD-A"]])

    def test_each_surprise_is_reported_on_its_line(self):
        for name, content, expected in CASES:
            with self.subTest(name):
                path, code, out = check(content)
                self.assertEqual(code, 3, out)
                found = findings_of(path, out)
                self.assertEqual(sorted(found), sorted(expected), out)
                for line, words in expected.items():
                    self.assertTrue(any(words in message for message in found[line]), out)

    def test_device_list_shows_ids_the_library_gives(self):
        # The second block lacks Minor: id 0. The third keeps its position's id, 12.
        lines = [*block(), "{", "DeviceName:String:DEV1", "FileNode:String:/dev/b", "DeviceType:1", "}",
                 *block("DEV2", "/dev/c", "2")]
        _, code, out = check(text(lines))
        self.assertEqual(code, 3)
        ids = {row.split()[1]: row.split()[0] for row in out.splitlines() if row.startswith("  ")}
        self.assertEqual(ids, {"name": "id", "DEV0": "10", "DEV1": "0", "DEV2": "12"})

    def test_carriage_return_is_shown_in_the_device_list(self):
        _, _, out = check(b"{\r\nDeviceName:String:DEV0\r\nFileNode:String:/dev/a\r\nMinor:0\r\nDeviceType:1\r\n}\r\n")
        self.assertIn("DEV0\\r", out)

    def test_what_is_no_file_is_refused_without_waiting_or_reading_to_the_end(self):
        directory = tempfile.mkdtemp(prefix="vlcr-config-")
        fifo = os.path.join(directory, "fifo")
        os.mkfifo(fifo)
        for path, words in [(directory, "is a directory"), (fifo, "is a FIFO"),
                            ("/dev/zero", "holds more than any configuration the library can keep")]:
            with self.subTest(path):
                done = subprocess.run([VLCR, "config", "check", path], capture_output=True, text=True, timeout=30)
                self.assertEqual(done.returncode, 3, done.stdout)
                self.assertIn(f"{path}: {words}", done.stdout)

    def test_a_node_that_is_no_character_device_is_reported(self):
        directory = tempfile.mkdtemp(prefix="vlcr-nodes-")
        fifo, plain = os.path.join(directory, "fifo"), os.path.join(directory, "plain")
        os.mkfifo(fifo)
        open(plain, "w").close()
        lines = [*block(node=fifo), *block("DEV1", plain, "1"), *block("DEV2", "/dev/null", "2"),
                 *block("DEV3", os.path.join(directory, "absent"), "3")]
        path, code, out = check(text(lines))
        self.assertEqual(code, 3, out)
        found = findings_of(path, out)
        self.assertEqual(sorted(found), [4, 11], out)
        self.assertIn("is a FIFO, not a character device: LcrInit would wait on it forever", found[4][0])
        self.assertIn("is a regular file, not a character device", found[11][0])

    def test_nul_bytes_are_shown_escaped(self):
        _, _, out = check(text(block()) + b"\0")
        self.assertNotIn("\0", out)
        self.assertIn("'\\0'", out)

    def test_empty_and_missing_files_are_reported(self):
        path, code, out = check(b"")
        self.assertEqual(code, 3)
        self.assertIn("no device block", out)
        missing = os.path.join(os.path.dirname(path), "absent.conf")
        done = subprocess.run([VLCR, "config", "check", missing], capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 3)
        self.assertIn(f"{missing}: cannot be read", done.stdout)


if __name__ == "__main__":
    unittest.main()
