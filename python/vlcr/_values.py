"""What a value means, the same as in vlcr.hpp and the vlcr tool: delays as decimal tenths,
frequency names, and the checks that refuse a Python value no board could mean.

A delay is a decimal in the driver's unit, kept in tenths as the board keeps it. A number means
its shortest decimal (repr) cut after the first decimal: 0.7 is 7 tenths, 2.57 is 25, -1.5 is
-15. The C functions take a float32 and send trunc(time * 10), which for the float32 nearest 0.7
is 6; delay_time() is the float32 they turn into exactly the tenths meant. A delay read back is
the decimal of the stored tenths (0.7, not 0.6000000238).
"""

from __future__ import annotations

import math
import struct
from decimal import ROUND_DOWN, Decimal
from typing import Optional, Tuple

from ._codes import Frequency

# 2^20 units: up to here every count of tenths has a float32 that the C functions send as exactly
# that count, and the float32 a getter gives back holds it.
DELAY_MAX_TENTHS = 10 << 20
# What a valid delay looks like, in every layer's message about one that is not.
DELAY_EXPECTED = "a decimal number from -1048576.0 to 1048576.0, in steps of 0.1"

# The selectors whose meaning the library defines: name as the tool writes it, selector, hertz.
FREQUENCY_NAMES: Tuple[Tuple[str, Frequency, float], ...] = (
    ("120Hz", Frequency.HZ120, 120.0),
    ("1kHz", Frequency.KHZ1, 1000.0),
)


def frequency_from_name(name: str) -> Optional[Frequency]:
    """The selector of a frequency name in any letter case ("1khz" too); None for other text."""
    for known, selector, _ in FREQUENCY_NAMES:
        if name.lower() == known.lower():
            return selector
    return None


def frequency_name(selector: int) -> str:
    """"120Hz", "1kHz", or the number of a selector that has no name."""
    for known, value, _ in FREQUENCY_NAMES:
        if selector == value:
            return known
    return str(int(selector))


def frequency_hertz(selector: int) -> Optional[float]:
    """120.0 or 1000.0 for the selectors the library defines; None for the board's own."""
    for _, value, hertz in FREQUENCY_NAMES:
        if selector == value:
            return hertz
    return None


# ---- checks of Python values, each error naming the parameter

def whole(value: object, name: str, low: int, high: int) -> int:
    """`value` as a plain int when it is an int (an IntEnum member too) from low to high.

    bool is refused: True is no selector, count or address."""
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name}: expected an int, got {type(value).__name__}")
    if not low <= value <= high:
        raise ValueError(f"{name}: {value} is outside {low}..{high}")
    return int(value)


def selector(value: object, name: str) -> int:
    """A 16-bit selector, type or channel number."""
    return whole(value, name, 0, 0xFFFF)


def flag(value: object, name: str) -> bool:
    """An enable flag: True or False only (the string 'false' would be true)."""
    if not isinstance(value, bool):
        raise TypeError(f"{name}: expected a bool, got {type(value).__name__}")
    return value


def number(value: object, name: str) -> float:
    """A value passed as a float32 (a correction value): a float or an int, not a bool."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name}: expected a float, got {type(value).__name__}")
    return float(value)


def text(value: object, name: str) -> bytes:
    """A name for the C interface: a str without NUL bytes (which would cut it), as UTF-8."""
    if not isinstance(value, str):
        raise TypeError(f"{name}: expected a str, got {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{name}: {value!r} contains a NUL byte")
    return value.encode("utf-8")


# ---- delays

def delay_tenths(value: object, name: str) -> int:
    """The tenths that a delay written as an int or a float means; refused before anything is sent."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"{name}: expected a float or an int, got {type(value).__name__}")
    if isinstance(value, float) and not math.isfinite(value):
        raise ValueError(f"bad value '{value!r}' for {name}: expected {DELAY_EXPECTED}")
    decimal = Decimal(value) if isinstance(value, int) else Decimal(repr(value))
    tenths = int((decimal * 10).to_integral_value(rounding=ROUND_DOWN))
    if not -DELAY_MAX_TENTHS <= tenths <= DELAY_MAX_TENTHS:
        raise ValueError(f"bad value '{value!r}' for {name}: expected {DELAY_EXPECTED}")
    return tenths


def _float32(value: float) -> float:
    return float(struct.unpack("<f", struct.pack("<f", value))[0])


def _float32_away_from_zero(value: float) -> float:
    (bits,) = struct.unpack("<I", struct.pack("<f", value))
    return float(struct.unpack("<f", struct.pack("<I", bits + 1))[0])


def delay_time(tenths: int) -> float:
    """The float32 that the C functions send as exactly `tenths`: the nearest to the decimal, or
    the next one or two away from zero where the nearest lies just below it."""
    time = _float32(tenths / 10)
    while int(time * 10.0) != tenths:
        time = _float32_away_from_zero(time)
    return time


def delay_from_reading(time: float) -> float:
    """What the board holds, from the float32 a C getter gave (count / 10): its nearest tenth."""
    return float(f"{time:.1f}")


def shortest_float32(value: float) -> str:
    """The shortest text that reads back as the same float32 (2.2e-09, not 2.1999999599842113e-09)."""
    if not math.isfinite(value):
        return repr(value)
    for digits in range(1, 10):
        text = f"{value:.{digits}g}"
        if _float32(float(text)) == value:
            return repr(float(text))
    return repr(value)

