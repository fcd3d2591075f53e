"""Board descriptions: what each selector of a board kind stands for.

A description maps the frequency, level, speed, circuit and range selectors of one board kind
(the Device text of the configuration, DeviceEntry.kind) to their physical values, names the
correction types and the unit of the delays, and says which device information tells who the
board is and what firmware it runs. The library gives no selector a meaning beyond frequency 0 and 1, so a kind
without a description has none: show its selectors as bare numbers.

    found = vlcr.boards.find(entry.kind)
    if found.description:
        level = found.description.entry("level", 2)   # Entry; level.text() == "1 V"

The format (docs/boards.md) is line-based; a file that breaks a rule raises DescriptionError
with the number of the offending line. This reader and the C++ one (vlcr_board.hpp) are checked
against one table of cases.
"""

from __future__ import annotations

import math
import os
import re
from dataclasses import dataclass, field
from typing import List, Optional, Sequence, Tuple

SETTINGS = ("frequency", "level", "speed", "circuit", "range", "correction")
PATH_ENV = "VLCR_BOARDS_PATH"
# Searched after $VLCR_BOARDS_PATH and any directories the program names itself.
INSTALLED_DIR = "/usr/local/share/vlcr/boards"

# Unit name: (base unit, scale, scale as a power of ten).
_UNITS = {
    "Hz": ("Hz", 1.0, 0), "kHz": ("Hz", 1e3, 3), "MHz": ("Hz", 1e6, 6),
    "V": ("V", 1.0, 0), "mV": ("V", 1e-3, -3), "uV": ("V", 1e-6, -6),
    "A": ("A", 1.0, 0), "mA": ("A", 1e-3, -3), "uA": ("A", 1e-6, -6),
    "s": ("s", 1.0, 0), "ms": ("s", 1e-3, -3), "us": ("s", 1e-6, -6),
    "Ohm": ("Ohm", 1.0, 0), "kOhm": ("Ohm", 1e3, 3), "MOhm": ("Ohm", 1e6, 6), "GOhm": ("Ohm", 1e9, 9),
}
_BASES = {"frequency": ("Hz",), "level": ("V", "A"), "speed": ("s",), "range": ("Ohm",)}
_NUMBER = re.compile(r"[0-9]+(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?")
_SELECTOR = re.compile(r"[0-9]{1,5}")
_BLANKS = " \t"
# Selectors 0 and 1 mean 120 Hz and 1 kHz to the library.
_LIBRARY_FREQUENCIES = ((120.0, "120 Hz"), (1000.0, "1 kHz"))


class DescriptionError(ValueError):
    """A description that breaks the format; line 0 when the fault is the file as a whole."""

    def __init__(self, path: str, line: int, message: str) -> None:
        if line > 0:
            where = f"{path}:{line}: " if path else f"line {line}: "
        else:
            where = f"{path}: " if path else ""
        super().__init__(where + message)
        self.path = path
        self.line = line
        self.message = message


@dataclass(frozen=True)
class Quantity:
    """A value as the file writes it, with its value in the base unit (Hz, V, A, s, Ohm)."""

    number: str
    unit: str
    value: float
    base_unit: str

    def text(self) -> str:
        return f"{self.number} {self.unit}"


@dataclass(frozen=True)
class Entry:
    """What one selector of one setting stands for."""

    setting: str
    selector: int
    line: int
    quantity: Optional[Quantity] = None  # frequency, level, speed
    name: str = ""  # speed: optional (fast); circuit: Cs-D; range: "auto" or empty; correction: open
    note: str = ""  # circuit, correction: the rest of its line (series)
    low: Optional[Quantity] = None  # range: the impedance band, low <= |Z| < high; None: no bound
    high: Optional[Quantity] = None

    def text(self) -> str:
        """"1 kHz", "0.5 V", "fast, 2 ms", "Cs-D", "auto", "150 kOhm to 1.5 MOhm", "below 1.5 Ohm"."""
        if self.setting in ("frequency", "level"):
            assert self.quantity is not None
            return self.quantity.text()
        if self.setting == "speed":
            assert self.quantity is not None
            return f"{self.name}, {self.quantity.text()}" if self.name else self.quantity.text()
        if self.setting in ("circuit", "correction") or self.name:
            return self.name
        if self.low is None:
            assert self.high is not None
            return f"below {self.high.text()}"
        if self.high is None:
            return f"{self.low.text()} and up"
        return f"{self.low.text()} to {self.high.text()}"


@dataclass(frozen=True)
class InfoValue:
    """One of the three values that a device information type gives."""

    name: str = ""  # empty: the value means nothing here
    hex: bool = False  # shown in hexadecimal (0x10000), as a packed version or an id usually is

    def text(self, value: int) -> str:
        return f"0x{value:x}" if self.hex else str(value)


@dataclass(frozen=True)
class Information:
    """Which device information type (LcrGetCurrentDeviceInfo) tells something of the board, and
    what each of the three values it answers is."""

    type: int
    line: int
    values: Tuple[InfoValue, InfoValue, InfoValue]

    def text(self, params: Sequence[int]) -> str:
        """"DeviceID 1, BoardID 0x10": each value that means something, with its name."""
        return ", ".join(f"{v.name} {v.text(p)}" for v, p in zip(self.values, params) if v.name)

    def field(self, params: Sequence[int]) -> str:
        """"1-0x10": the values that mean something, joined by '-', as one field of an identity."""
        return "-".join(v.text(p) for v, p in zip(self.values, params) if v.name)


def _trim(text: str) -> str:
    return text.strip(_BLANKS)


def _same_value(a: float, b: float) -> bool:
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b))


def _number(text: str) -> Optional[float]:
    if not _NUMBER.fullmatch(text):
        return None
    value = float(text)
    return value if math.isfinite(value) else None


def _written(text: str) -> Optional[Tuple[float, str]]:
    """A user's "500mV" or "1.5 MOhm" as (value in the base unit, base unit)."""
    text = _trim(text)
    match = _NUMBER.match(text)
    if not match:
        return None
    value = _number(match.group(0))
    unit = _UNITS.get(_trim(text[match.end():]))
    if value is None or unit is None:
        return None
    return value * unit[1], unit[0]


def _shift_decimal(digits_text: str, shift: int) -> str:
    """Moves the decimal point of "2500" or "2.5" by `shift` places (right when positive), exactly."""
    whole, _, fraction = digits_text.partition(".")
    digits = whole + fraction
    point = len(whole) + shift
    if point <= 0:
        digits = "0" * (1 - point) + digits
        point = 1
    digits = digits.ljust(point, "0")
    whole, fraction = digits[:point], digits[point:]
    whole = whole.lstrip("0") or "0"
    fraction = fraction.rstrip("0")
    return f"{whole}.{fraction}" if fraction else whole


def _unit_list(bases: Sequence[str]) -> str:
    return ", ".join(name for name, (base, _, _) in _UNITS.items() if base in bases)


@dataclass
class Description:
    """One board kind's description, as read from its file."""

    kinds: List[str] = field(default_factory=list)  # the Device texts it describes
    title: str = ""
    delay_unit: str = ""  # "ms"; empty: the description does not name it
    entries: List[Entry] = field(default_factory=list)  # in the order of the file
    # The device information that tells who the board is (its serial, its identifiers) and the
    # one that gives its firmware or driver version; None: the description does not say.
    identity: Optional[Information] = None
    firmware: Optional[Information] = None
    path: str = ""

    def entry(self, setting: str, selector: int) -> Optional[Entry]:
        for entry in self.entries:
            if entry.setting == setting and entry.selector == selector:
                return entry
        return None

    def describes(self, setting: str) -> bool:
        return any(entry.setting == setting for entry in self.entries)

    def selector_for(self, setting: str, text: str) -> Optional[int]:
        """The selector a physical value stands for: "1V", "500 mV", "10kHz", "20ms", a circuit's
        or speed's name in any letter case ("Cp-D", "slow"), "auto", or for a range an impedance
        in its band ("100kOhm"). None when no selector matches; a bare number is no physical value."""
        text = _trim(text)
        value = _written(text)
        for entry in self.entries:
            if entry.setting != setting:
                continue
            if entry.name and text.lower() == entry.name.lower():
                return entry.selector
            if value is None:
                continue
            if entry.quantity and entry.quantity.base_unit == value[1] and _same_value(entry.quantity.value, value[0]):
                return entry.selector
            if (setting == "range" and (entry.low or entry.high) and value[1] == "Ohm"
                    and (entry.low is None or value[0] >= entry.low.value)
                    and (entry.high is None or value[0] < entry.high.value)):
                return entry.selector
        return None

    def delay_in_unit(self, text: str) -> Optional[str]:
        """A delay written with a time unit ("2.5ms", "2500 us") as a decimal number in this board's
        delay unit ("2.5"), exactly; a bare number as it is. None for anything else, and for any
        unit when the description names no delay unit."""
        text = _trim(text)
        sign = ""
        if text[:1] in ("-", "+"):
            sign, text = text[0], text[1:]
        match = re.match(r"[0-9.]*", text)
        digits = match.group(0) if match else ""
        unit_text = _trim(text[len(digits):])
        if not digits or digits == "." or digits.count(".") > 1:
            return None
        if not unit_text:
            return sign + digits
        unit = _UNITS.get(unit_text)
        own = _UNITS.get(self.delay_unit)
        if unit is None or own is None or unit[0] != own[0]:
            return None
        return ("-" if sign == "-" else "") + _shift_decimal(digits, unit[2] - own[2])


class _Parser:
    def __init__(self, text: str, path: str) -> None:
        self.text = text
        self.path = path
        self.description = Description(path=path)
        self.line = 0
        self.header = False
        self.title_line = 0
        self.delay_line = 0

    def fail(self, message: str, line: Optional[int] = None) -> DescriptionError:
        return DescriptionError(self.path, self.line if line is None else line, message)

    def run(self) -> Description:
        for line in self.text.split("\n"):
            if line.endswith("\r"):
                line = line[:-1]
            self.line += 1
            self.take(line)
        if not self.header:
            raise self.fail("no 'vlcr-board 1' line", 0)
        if not self.description.kinds:
            raise self.fail("no 'kind' line", 0)
        return self.description

    @staticmethod
    def rest(line: str, first: str) -> str:
        return _trim(_trim(line)[len(first):])

    def take(self, line: str) -> None:
        words = [word for word in re.split(r"[ \t]+", line) if word]
        if not words or words[0].startswith("#"):
            return
        key = words[0]
        if not self.header:
            if key != "vlcr-board":
                raise self.fail("expected 'vlcr-board 1' before anything else")
            if words[1:] != ["1"]:
                raise self.fail(f"format version '{self.rest(line, key)}' is not known (this reader knows 1)")
            self.header = True
            return
        if key == "vlcr-board":
            raise self.fail("'vlcr-board' given twice")
        if key == "kind":
            kind = self.rest(line, key)
            if not kind:
                raise self.fail("'kind' needs the device kind text")
            if kind in self.description.kinds:
                raise self.fail(f"kind '{kind}' given twice")
            self.description.kinds.append(kind)
        elif key == "title":
            if self.title_line:
                raise self.fail(f"'title' given twice (first on line {self.title_line})")
            self.title_line = self.line
            self.description.title = self.rest(line, key)
        elif key == "delay-unit":
            if self.delay_line:
                raise self.fail(f"'delay-unit' given twice (first on line {self.delay_line})")
            if len(words) != 2:
                raise self.fail("'delay-unit' takes one unit")
            unit = _UNITS.get(words[1])
            if unit is None or unit[0] != "s":
                raise self.fail(f"'{words[1]}' is not a unit of time ({_unit_list(('s',))})")
            self.delay_line = self.line
            self.description.delay_unit = words[1]
        elif key in ("identity", "firmware"):
            self.take_information(key, words)
        elif key in SETTINGS:
            self.take_entry(key, words)
        else:
            raise self.fail(f"unknown entry '{key}'")

    def take_information(self, key: str, words: List[str]) -> None:
        """identity TYPE NAME [NAME [NAME]]: the names of the type's three values, '-' for one that
        means nothing, NAME:hex for one shown in hexadecimal."""
        earlier: Optional[Information] = getattr(self.description, key)
        if earlier is not None:
            raise self.fail(f"'{key}' given twice (first on line {earlier.line})")
        if len(words) < 3:
            raise self.fail(f"'{key}' needs an information type and the names of its values")
        if not _SELECTOR.fullmatch(words[1]) or int(words[1]) > 0xFFFF:
            raise self.fail(f"'{words[1]}' is not an information type from 0 to 65535")
        if len(words) > 5:
            raise self.fail(f"too many words for {key} (an information type has three values)")
        values = [InfoValue(), InfoValue(), InfoValue()]
        for i, word in enumerate(words[2:]):
            if word == "-":
                continue
            name, colon, form = word.partition(":")
            if colon and (not name or form != "hex" or ":" in form):
                raise self.fail(f"'{word}' is not a value's name (NAME, or NAME:hex to show it in hexadecimal)")
            values[i] = InfoValue(name, bool(colon))
        if not any(value.name for value in values):
            raise self.fail(f"{key} {int(words[1])} names none of its values")
        setattr(self.description, key, Information(int(words[1]), self.line, (values[0], values[1], values[2])))

    def quantity(self, setting: str, number_text: str, unit_text: str) -> Quantity:
        value = _number(number_text)
        if value is None:
            raise self.fail(f"'{number_text}' is not a number")
        unit = _UNITS.get(unit_text)
        bases = _BASES[setting]
        if unit is None or unit[0] not in bases:
            raise self.fail(f"'{unit_text}' is not a unit of {setting} ({_unit_list(bases)})")
        return Quantity(number_text, unit_text, value * unit[1], unit[0])

    def take_entry(self, setting: str, words: List[str]) -> None:
        if len(words) < 2:
            raise self.fail(f"'{setting}' needs a selector number")
        if not _SELECTOR.fullmatch(words[1]) or int(words[1]) > 0xFFFF:
            raise self.fail(f"'{words[1]}' is not a selector number from 0 to 65535")
        selector = int(words[1])
        what = f"{setting} {selector}"
        earlier = self.description.entry(setting, selector)
        if earlier is not None:
            raise self.fail(f"{what} given twice (first on line {earlier.line})")
        extra = len(words) - 2
        quantity: Optional[Quantity] = None
        name = note = ""
        low: Optional[Quantity] = None
        high: Optional[Quantity] = None
        if setting in ("frequency", "level", "speed"):
            if extra < 2:
                raise self.fail(f"{what} needs a value and a unit")
            if extra > (3 if setting == "speed" else 2):
                raise self.fail(f"too many words for {what}")
            quantity = self.quantity(setting, words[2], words[3])
            name = words[4] if extra == 3 else ""
            if setting == "frequency" and selector <= 1:
                fixed, fixed_text = _LIBRARY_FREQUENCIES[selector]
                if not _same_value(quantity.value, fixed):
                    raise self.fail(f"frequency {selector} is {fixed_text} to the library, not {quantity.text()}")
        elif setting in ("circuit", "correction"):
            if extra < 1:
                raise self.fail(f"{what} needs a name (such as {'Cs-D' if setting == 'circuit' else 'open'})")
            name, note = words[2], " ".join(words[3:])
            # A correction is asked for by its name (SCPI's CORRection:OPEN), so one name is one type.
            same = self.description.selector_for(setting, name) if setting == "correction" else None
            if same is not None:
                first = self.description.entry(setting, same)
                assert first is not None
                raise self.fail(f"correction name '{name}' given twice (first on line {first.line})")
        elif len(words) == 3 and words[2] == "auto":
            name = "auto"
        else:
            low, high = self.range_bounds(what, words)
        self.description.entries.append(Entry(setting, selector, self.line, quantity, name, note, low, high))

    def range_bounds(self, what: str, words: List[str]) -> Tuple[Optional[Quantity], Optional[Quantity]]:
        at = 2
        needs = f"{what} needs 'auto' or two bounds (a value and a unit, or '-')"
        bounds: List[Optional[Quantity]] = []
        for _ in range(2):
            if at >= len(words):
                raise self.fail(needs)
            if words[at] == "-":
                at += 1
                bounds.append(None)
                continue
            if at + 1 >= len(words):
                raise self.fail(needs)
            bounds.append(self.quantity("range", words[at], words[at + 1]))
            at += 2
        low, high = bounds
        if at != len(words):
            raise self.fail(f"too many words for {what}")
        if low is None and high is None:
            raise self.fail(f"{what} needs at least one bound")
        if low is not None and high is not None and not low.value < high.value:
            raise self.fail(f"{what}: the lower bound is not below the upper one")
        return low, high


def parse(text: str, path: str = "") -> Description:
    """Reads a description from its text; raises DescriptionError naming `path` and the line at fault."""
    return _Parser(text, path).run()


def read(path: str) -> Description:
    """Reads a description file; raises DescriptionError (line 0) when it cannot be read."""
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError:
        raise DescriptionError(path, 0, "cannot be read") from None
    return parse(data.decode("utf-8", errors="replace"), path)


def search_path(installed: Sequence[str] = ()) -> List[str]:
    """Where descriptions are looked for, in order: each directory of $VLCR_BOARDS_PATH (separated
    by ':'), then `installed` (the program's own installed directory, when it knows one), then
    INSTALLED_DIR."""
    dirs = [d for d in os.environ.get(PATH_ENV, "").split(":") if d]
    return dirs + list(installed) + [INSTALLED_DIR]


@dataclass
class Lookup:
    """The description found, if any, and every file on the way that could not be read or that
    describes the kind a second time."""

    description: Optional[Description] = None
    problems: List[str] = field(default_factory=list)


def find(kind: str, dirs: Optional[Sequence[str]] = None) -> Lookup:
    """The description of `kind`: the *.board files of each directory in turn, by name; the first
    directory holding one wins. A directory that does not exist is passed over."""
    found = Lookup()
    for directory in search_path() if dirs is None else dirs:
        try:
            names = sorted(name for name in os.listdir(directory) if name.endswith(".board"))
        except OSError:
            continue
        for name in names:
            path = os.path.join(directory, name)
            try:
                description = read(path)
            except DescriptionError as error:
                found.problems.append(str(error))
                continue
            if kind not in description.kinds:
                continue
            if found.description is not None:
                found.problems.append(f"{path}: describes {kind} again; {found.description.path} is used")
            else:
                found.description = description
        if found.description is not None:
            break
    return found
