"""vlcr.boards, the reader of board descriptions, against the table of cases it shares with the
C++ reader (tests/boards/description_cases.json), and the lookup of a kind along the search path."""

from __future__ import annotations

import json
import os
import tempfile
import unittest
from typing import Any, Dict
from unittest import mock

from vlcr import boards

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CASES = os.path.join(ROOT, "tests", "boards", "description_cases.json")
SIM_BOARD = os.path.join(ROOT, "boards", "vlcr-sim.board")


def _cases() -> Dict[str, Any]:
    with open(CASES, encoding="utf-8") as file:
        return json.load(file)  # type: ignore[no-any-return]


class SharedCasesTest(unittest.TestCase):
    def test_reads_or_refuses_each_description(self) -> None:
        for case in _cases()["descriptions"]:
            with self.subTest(case["name"]):
                text = "\n".join(case["lines"])
                if "error" in case:
                    with self.assertRaises(boards.DescriptionError) as raised:
                        boards.parse(text, "x.board")
                    self.assertEqual((raised.exception.line, raised.exception.message),
                                     (case["error"]["line"], case["error"]["message"]))
                    continue
                description = boards.parse(text)
                expect = case["expect"]
                self.assertEqual(description.kinds, expect["kinds"])
                self.assertEqual(description.title, expect["title"])
                self.assertEqual(description.delay_unit, expect["delay_unit"])
                for key in ("identity", "firmware"):
                    information = getattr(description, key)
                    self.assertEqual(information is not None, key in expect, key)
                    if information is not None:
                        want = expect[key]
                        self.assertEqual((information.type, information.line, information.text(want["params"]),
                                          information.field(want["params"])),
                                         (want["type"], want["line"], want["text"], want["field"]))
                self.assertEqual(len(description.entries), len(expect["entries"]))
                for entry, want in zip(description.entries, expect["entries"]):
                    self.assertEqual((entry.setting, entry.selector, entry.line, entry.text()),
                                     (want["setting"], want["selector"], want["line"], want["text"]))
                    if "value" in want:
                        assert entry.quantity is not None
                        self.assertAlmostEqual(entry.quantity.value, want["value"], delta=1e-12 * want["value"])

    def test_physical_values_of_the_simulated_boards_turn_into_selectors(self) -> None:
        sim = boards.read(SIM_BOARD)
        cases = _cases()
        for case in cases["selectors"]:
            with self.subTest(f"{case['setting']} {case['text']}"):
                self.assertEqual(sim.selector_for(case["setting"], case["text"]), case["selector"])
        for case in cases["delays"]:
            with self.subTest(f"{case['text']} in '{case['unit']}'"):
                self.assertEqual(boards.Description(delay_unit=case["unit"]).delay_in_unit(case["text"]),
                                 case["result"])


class LookupTest(unittest.TestCase):
    def test_messages_name_the_file_and_line(self) -> None:
        with self.assertRaisesRegex(boards.DescriptionError, r"^/b/x\.board:3: 'Hz' is not a unit of level"):
            boards.parse("vlcr-board 1\nkind X\nlevel 0 1 Hz\n", "/b/x.board")
        with self.assertRaisesRegex(boards.DescriptionError, r"^/nonexistent/x\.board: cannot be read$"):
            boards.read("/nonexistent/x.board")

    def test_first_directory_holding_the_kind_wins_and_bad_files_are_reported(self) -> None:
        with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
            files = {(first, "a.board"): "vlcr-board 1\nkind OTHER\n",
                     (first, "b.board"): "vlcr-board 1\nkind X\nlevel 0\n",
                     (first, "notes.txt"): "vlcr-board 1\nkind X\n",
                     (second, "x.board"): "vlcr-board 1\nkind X\ntitle second\n",
                     (second, "y.board"): "vlcr-board 1\nkind X\ntitle again\n"}
            for (folder, name), text in files.items():
                with open(os.path.join(folder, name), "w", encoding="utf-8") as file:
                    file.write(text)
            found = boards.find("X", ["/nonexistent", first, second])
            assert found.description is not None
            self.assertEqual(found.description.title, "second")
            x_board = os.path.join(second, "x.board")
            self.assertEqual(found.problems, [
                f"{os.path.join(first, 'b.board')}:3: level 0 needs a value and a unit",
                f"{os.path.join(second, 'y.board')}: describes X again; {x_board} is used"])
            self.assertIsNone(boards.find("UNKNOWN", [second]).description)

    def test_search_path_is_the_environment_then_the_programs_then_the_installed_directory(self) -> None:
        with mock.patch.dict(os.environ, {"VLCR_BOARDS_PATH": "/a::/b:"}):
            self.assertEqual(boards.search_path(["/own"]), ["/a", "/b", "/own", boards.INSTALLED_DIR])
        with mock.patch.dict(os.environ, {}, clear=True):
            self.assertEqual(boards.search_path(), [boards.INSTALLED_DIR])


if __name__ == "__main__":
    unittest.main()
