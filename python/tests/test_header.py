"""The package's copies of the C interface held to include/vlcr.h itself: every result code and
frequency selector in _codes.py, the buffer sizes and every prototype in _library.py. A code or a
parameter type changed on one side only fails here rather than in a caller's program."""

from __future__ import annotations

import ctypes
import os
import re
import unittest
from typing import Any, Dict, List, Tuple

from vlcr import _library
from vlcr._codes import Frequency, Result

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
HEADER = os.path.join(ROOT, "include", "vlcr.h")

_C_TYPES: Dict[str, Any] = {
    "int16_t": ctypes.c_int16,
    "uint16_t": ctypes.c_uint16,
    "int32_t": ctypes.c_int32,
    "uint32_t": ctypes.c_uint32,
    "uint8_t": ctypes.c_uint8,
    "int64_t": ctypes.c_int64,
    "uint64_t": ctypes.c_uint64,
    "int8_t": ctypes.c_int8,
    "float": ctypes.c_float,
}


def _header() -> str:
    with open(HEADER, encoding="utf-8") as file:
        text = file.read()
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def _defines(text: str) -> Dict[str, int]:
    """Every #define whose value is an integer, possibly negative and in parentheses."""
    found = re.findall(r"^#define\s+(LCR_\w+)\s+\(?(-?\d+)\)?\s*$", text, flags=re.M)
    return {name: int(value) for name, value in found}


def _ctype(parameter: str) -> Any:
    """The ctypes type of one C parameter declaration such as `const char *DeviceName`."""
    words = parameter.replace("*", " * ").split()
    words = [word for word in words if word != "const"][:-1]  # the last word is the name
    pointers = words.count("*")
    base = " ".join(word for word in words if word != "*")
    if base == "char" and pointers == 1:
        return ctypes.c_char_p
    if base == "void" and pointers == 1:
        return ctypes.c_void_p
    result = _C_TYPES[base]
    for _ in range(pointers):
        result = ctypes.POINTER(result)
    return result


def _functions(text: str) -> Dict[str, Tuple[str, Tuple[Any, ...]]]:
    """Each declared function: its return type's spelling and its parameters as ctypes types."""
    functions: Dict[str, Tuple[str, Tuple[Any, ...]]] = {}
    for returns, name, parameters in re.findall(r"(\w+)\s+(Lcr\w+)\s*\(([^)]*)\)\s*VLCR_NOEXCEPT\s*;", text):
        words: List[str] = [p.strip() for p in parameters.split(",")]
        types = () if words == ["void"] else tuple(_ctype(p) for p in words)
        functions[name] = (returns, types)
    return functions


class HeaderTest(unittest.TestCase):
    def setUp(self) -> None:
        self.text = _header()
        self.defines = _defines(self.text)

    def test_result_codes_are_the_headers(self) -> None:
        header = {name[len("LCR_E_"):] if name.startswith("LCR_E_") else "OK": value
                  for name, value in self.defines.items() if name.startswith("LCR_E_") or name == "LCR_OK"}
        package = {member.name: member.value for member in Result}
        self.assertEqual(package, header)

    def test_frequency_selectors_and_buffer_sizes_are_the_headers(self) -> None:
        selectors = {"LCR_FREQUENCY_120HZ": Frequency.HZ120, "LCR_FREQUENCY_1KHZ": Frequency.KHZ1}
        header = {name: value for name, value in self.defines.items() if name.startswith("LCR_FREQUENCY_")}
        self.assertEqual({name: member.value for name, member in selectors.items()}, header)
        self.assertEqual(len(Frequency), len(selectors))
        self.assertEqual(_library.ERROR_STRING_SIZE, self.defines["LCR_ERROR_STRING_SIZE"])
        self.assertEqual(_library.DEVICE_NAME_SIZE, self.defines["LCR_DEVICE_NAME_SIZE"])
        self.assertEqual(_library.DEVICE_KIND_SIZE, self.defines["LCR_DEVICE_KIND_SIZE"])

    def test_prototypes_are_the_headers(self) -> None:
        functions = _functions(self.text)
        for name, arguments in _library.PROTOTYPES.items():
            with self.subTest(name):
                self.assertIn(name, functions, "not declared in vlcr.h")
                returns, parameters = functions[name]
                self.assertEqual(returns, "int64_t")  # what the package sets as restype
                self.assertEqual(arguments, parameters)

    def test_the_parser_reads_what_it_must_refuse(self) -> None:
        # The checks above mean something only if a changed type would be seen.
        functions = _functions("int64_t LcrX(int16_t Id, uint32_t *Value, const char *Name) VLCR_NOEXCEPT;")
        self.assertEqual(functions["LcrX"],
                         ("int64_t", (ctypes.c_int16, ctypes.POINTER(ctypes.c_uint32), ctypes.c_char_p)))
        self.assertNotEqual(functions["LcrX"][1], (ctypes.c_int16, ctypes.POINTER(ctypes.c_uint16), ctypes.c_char_p))
        self.assertEqual(_defines("#define LCR_E_X (-1)\n#define LCR_Y 20100\n"), {"LCR_E_X": -1, "LCR_Y": 20100})


if __name__ == "__main__":
    unittest.main()
