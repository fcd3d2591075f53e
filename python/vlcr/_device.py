"""Devices and their channels: vlcr.devices(), vlcr.Device and vlcr.Channel."""

from __future__ import annotations

import ctypes
import datetime
import os
import time
from ctypes import byref, c_float, c_int16, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, Dict, Iterator, List, NamedTuple, Optional, Tuple, Union, overload

from . import _library, boards
from ._codes import Frequency, Result, as_enum
from ._errors import DeviceClosedError, LcrError, NotOwnerError, call, error_message
from ._values import (delay_from_reading, delay_tenths, delay_time, flag, frequency_hertz, number, selector,
                      shortest_float32, text, whole)

_CLOSED_ID = -1


class DeviceEntry(NamedTuple):
    """A declared device: the name that Device() takes and the device kind text."""

    name: str
    kind: str


class Speed(NamedTuple):
    """A channel's measurement speed selector and averaging count."""

    speed: int
    average_count: int


class Measurement(NamedTuple):
    """One reading: capacitance in farads, loss (dissipation factor) and the board's status word.

    At 1 kHz the library has compensated the loss of readings taken in ranges 3 to 7.
    """

    capacitance: float
    loss: float
    status: int

    def __repr__(self) -> str:
        return (f"Measurement(capacitance={shortest_float32(self.capacitance)}, "
                f"loss={shortest_float32(self.loss)}, status={self.status})")


class CorrectionValues(NamedTuple):
    """The two correction values of a correction type, in the format they were asked in."""

    value1: float
    value2: float

    def __repr__(self) -> str:
        return f"CorrectionValues(value1={shortest_float32(self.value1)}, value2={shortest_float32(self.value2)})"


class Reading(NamedTuple):
    """One row of Channel.readings(), with the fields and names of a row of `vlcr measure`
    (docs/measurement.schema.json): when it was taken, where, at which frequency, and the reading
    or, for a failed one (error_code not 0), None in its values and the library's message."""

    time_utc: str  # ISO 8601 in UTC with microseconds, "2026-12-24T04:44:10.123456Z"
    elapsed_s: float  # since the run began, by the monotonic clock, to the microsecond
    round: int  # from 1
    device: str
    channel: int
    frequency_hz: Optional[float]  # where a description or the library gives the selector a meaning
    frequency_selector: Optional[int]
    capacitance_f: Optional[float]
    loss: Optional[float]
    status: Optional[int]
    error_code: int
    error_message: Optional[str]

    def __repr__(self) -> str:
        def shown(name: str, value: object) -> str:
            if name in ("capacitance_f", "loss") and isinstance(value, float):
                return shortest_float32(value)
            return repr(value)
        return "Reading(" + ", ".join(f"{name}={shown(name, value)}" for name, value in zip(self._fields, self)) + ")"

    def as_json(self) -> Dict[str, object]:
        """The row as `vlcr measure --format jsonl` writes it (with "type": "reading")."""
        return {"type": "reading", **self._asdict()}


class DeviceInfo(NamedTuple):
    """The three values that LcrGetCurrentDeviceInfo exchanges."""

    param1: int
    param2: int
    param3: int


def _text(buffer: Any) -> str:
    return str(buffer.value.decode("utf-8", errors="replace"))


def devices() -> List[DeviceEntry]:
    """Every declared device, in the order of the configuration. Opens nothing."""
    entries: List[DeviceEntry] = []
    lib = _library.library()
    for index in range(0x8000):
        name = ctypes.create_string_buffer(_library.DEVICE_NAME_SIZE)
        kind = ctypes.create_string_buffer(_library.DEVICE_KIND_SIZE)
        code = lib.LcrQueryDeviceName(index, name, kind)
        if code == Result.NO_DEVICE:
            break
        if code != 0:
            raise LcrError(code, "LcrQueryDeviceName")
        entries.append(DeviceEntry(_text(name), _text(kind)))
    return entries


def _read(name: str, ctype: Any, *args: Any) -> Any:
    """Call a getter whose last parameter is one output variable of `ctype`; return its value."""
    value = ctype()
    call(name, *args, byref(value))
    return value.value


class _SpeedSetting:
    """Channel.speed: reads as a Speed, takes a Speed or any (speed, average_count) pair. A
    descriptor rather than a property, so that a type checker accepts `ch.speed = (1, 16)`."""

    @overload
    def __get__(self, channel: None, owner: Any) -> "_SpeedSetting": ...
    @overload
    def __get__(self, channel: "Channel", owner: Any) -> Speed: ...

    def __get__(self, channel: Optional["Channel"], owner: Any) -> Union["_SpeedSetting", Speed]:
        """Speed selector and averaging count; set with a Speed or a (speed, average_count) pair."""
        if channel is None:
            return self
        speed, count = c_uint16(), c_uint32()
        call("LcrGetSpeed", channel.device._open_id(), channel.number, byref(speed), byref(count))
        return Speed(speed.value, count.value)

    def __set__(self, channel: "Channel", value: Tuple[int, int]) -> None:
        if not isinstance(value, tuple) or len(value) != 2:
            raise TypeError(f"speed: expected a Speed or a (speed, average_count) pair, got {type(value).__name__}")
        call("LcrSetSpeed", channel.device._open_id(), channel.number, selector(value[0], "speed"),
             whole(value[1], "average_count", 0, 0xFFFFFFFF))


class Channel:
    """One channel of an open device. Every property asks or tells the board at each access.

    Values are checked for what no board could mean (a str for a selector, a bool's place taken
    by 'false', a NaN delay), raising TypeError or ValueError that name the parameter; the board
    judges the rest and refuses with an LcrError (for example Result.CHANNEL for a channel it
    lacks, Result.FREQUENCY for an unknown selector).
    """

    def __init__(self, device: "Device", number: int) -> None:
        self._device = device
        self.number = selector(number, "number")

    def __repr__(self) -> str:
        return f"<vlcr.Channel {self.number} of {self._device!r}>"

    @property
    def device(self) -> "Device":
        return self._device

    def _get16(self, name: str) -> int:
        return int(_read(name, c_uint16, self._device._open_id(), self.number))

    def _get_float(self, name: str) -> float:
        return float(_read(name, c_float, self._device._open_id(), self.number))

    def _set(self, name: str, *values: Any) -> None:
        call(name, self._device._open_id(), self.number, *values)

    # ---- Measurement conditions

    @property
    def frequency(self) -> Union[Frequency, int]:
        """Frequency selector: Frequency.HZ120, Frequency.KHZ1, or another int the board knows."""
        return as_enum(Frequency, self._get16("LcrGetFrequency"))

    @frequency.setter
    def frequency(self, value: int) -> None:
        self._set("LcrSetFrequency", selector(value, "frequency"))

    @property
    def level(self) -> int:
        """Measurement signal level selector."""
        return self._get16("LcrGetLevel")

    @level.setter
    def level(self, value: int) -> None:
        self._set("LcrSetLevel", selector(value, "level"))

    speed = _SpeedSetting()

    @property
    def circuit(self) -> int:
        """Equivalent-circuit mode selector."""
        return self._get16("LcrGetCircuit")

    @circuit.setter
    def circuit(self, value: int) -> None:
        self._set("LcrSetCircuit", selector(value, "circuit"))

    @property
    def range(self) -> int:
        """Measurement range selector."""
        return self._get16("LcrGetRange")

    @range.setter
    def range(self, value: int) -> None:
        self._set("LcrSetRange", selector(value, "range"))

    # ---- Timing, trigger synchronisation, contact check. Delays are decimals in tenths of the
    # driver's unit, as in vlcr.hpp and the tool: 0.7 stores 7 tenths and reads back as 0.7.

    @property
    def start_delay(self) -> float:
        """Start delay, a decimal with one place: the stored tenths / 10."""
        return delay_from_reading(self._get_float("LcrGetStartDelay"))

    @start_delay.setter
    def start_delay(self, value: float) -> None:
        self._set("LcrSetStartDelay", delay_time(delay_tenths(value, "start_delay")))

    @property
    def signal_output_delay(self) -> float:
        """Signal output delay, kept in tenths like the start delay."""
        return delay_from_reading(self._get_float("LcrGetSignalOutputDelay"))

    @signal_output_delay.setter
    def signal_output_delay(self, value: float) -> None:
        self._set("LcrSetSignalOutputDelay", delay_time(delay_tenths(value, "signal_output_delay")))

    @property
    def trigger_sync(self) -> bool:
        """Whether trigger synchronisation is enabled."""
        return self._get16("LcrGetTriggerSyncEnable") != 0

    @trigger_sync.setter
    def trigger_sync(self, enable: bool) -> None:
        self._set("LcrSetTriggerSyncEnable", int(flag(enable, "trigger_sync")))

    @property
    def contact_check(self) -> int:
        """Contact check setting."""
        return self._get16("LcrGetContactCheck")

    @contact_check.setter
    def contact_check(self, value: int) -> None:
        self._set("LcrSetContactCheck", selector(value, "contact_check"))

    # ---- What the board's description says a selector stands for

    def meaning(self, setting: str) -> Optional[boards.Entry]:
        """What the channel's current selector of `setting` (frequency, level, speed, circuit or
        range) stands for in the board's description: an Entry whose text() is "1 V", "Cs-D"...
        None where the device's kind has no description, or it does not cover the selector."""
        if setting not in boards.SETTINGS:
            raise ValueError(f"setting: expected one of {', '.join(boards.SETTINGS)}, got {setting!r}")
        description = self._device.description
        if description is None:
            return None
        current = self.speed.speed if setting == "speed" else int(getattr(self, setting))
        return description.entry(setting, current)

    def frequency_hz(self, selector_value: Optional[int] = None) -> Optional[float]:
        """The frequency in hertz of a selector (the channel's own by default): from the board's
        description, else for the two selectors the library defines; None otherwise."""
        value = int(self.frequency) if selector_value is None else selector(selector_value, "selector_value")
        description = self._device.description
        if description is not None and description.describes("frequency"):
            entry = description.entry("frequency", value)
            return entry.quantity.value if entry and entry.quantity else None
        return frequency_hertz(value)

    # ---- Measuring

    def measure(self) -> Measurement:
        """Take one capacitance reading."""
        capacitance, loss, status = c_float(), c_float(), c_int32()
        call("LcrSingleCMeasure", self._device._open_id(), self.number,
             byref(capacitance), byref(loss), byref(status))
        return Measurement(capacitance.value, loss.value, status.value)

    def readings(self, n: Optional[int] = None, interval: float = 0.0,
                 keep_going: bool = False) -> Iterator[Reading]:
        """Take readings one at a time, as `vlcr measure` does: `n` of them (None: until the caller
        stops), a round every `interval` seconds from the first. Each is a Reading row with its
        time, the frequency selector read just before it and its frequency in hertz. A failure
        raises LcrError, or with keep_going=True is yielded as a row with its error_code."""
        count = None if n is None else whole(n, "n", 0, 1 << 63)
        if isinstance(interval, bool) or not isinstance(interval, (int, float)) or not 0 <= interval < float("inf"):
            raise ValueError(f"interval: expected a number of seconds from 0, got {interval!r}")
        flag(keep_going, "keep_going")
        return self._readings(count, float(interval), keep_going)

    def _readings(self, count: Optional[int], interval: float, keep_going: bool) -> Iterator[Reading]:
        start = time.monotonic()
        done = 0
        while count is None or done < count:
            if done and interval:
                time.sleep(max(0.0, start + done * interval - time.monotonic()))
            done += 1
            code = 0
            selector_read: Optional[int] = None
            m: Optional[Measurement] = None
            try:
                selector_read = int(self.frequency)
                m = self.measure()
            except LcrError as error:
                if not keep_going:
                    raise
                code = error.code
            now = time.monotonic()
            utc = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")
            yield Reading(
                time_utc=utc, elapsed_s=round(now - start, 6), round=done, device=self._device.name,
                channel=self.number,
                frequency_hz=None if selector_read is None else self.frequency_hz(selector_read),
                frequency_selector=selector_read,
                capacitance_f=m.capacitance if m else None, loss=m.loss if m else None,
                status=m.status if m else None, error_code=code,
                error_message=error_message(code) if code else None)

    # ---- Correction. The value functions need the channel at 120 Hz or 1 kHz and raise
    # LcrError with Result.FREQUENCY_SELECTOR otherwise.

    def run_correction(self, type: int) -> None:
        """Have the board carry out the correction of `type` on this channel."""
        self._set("LcrCorrection", selector(type, "type"))

    def correction_enabled(self, type: int) -> bool:
        """Whether the correction of `type` is used."""
        enable = c_uint16()
        call("LcrGetCorrectionEnable", self._device._open_id(), self.number, selector(type, "type"), byref(enable))
        return enable.value != 0

    def set_correction_enabled(self, type: int, enable: bool) -> None:
        """Switch the use of the correction of `type` on or off."""
        self._set("LcrSetCorrectionEnable", selector(type, "type"), int(flag(enable, "enable")))

    def correction_values(self, type: int, format: int) -> CorrectionValues:
        """The two correction values of `type`, in value format `format`."""
        value1, value2 = c_float(), c_float()
        call("LcrGetCorrectionValue", self._device._open_id(), self.number, selector(type, "type"),
             byref(value1), byref(value2), selector(format, "format"))
        return CorrectionValues(value1.value, value2.value)

    def set_correction_values(self, type: int, value1: float, value2: float, format: int) -> None:
        """Write the two correction values of `type`, given in value format `format`."""
        self._set("LcrSetCorrectionValue", selector(type, "type"), number(value1, "value1"),
                  number(value2, "value2"), selector(format, "format"))


class Device:
    """One opening of a declared device: LcrInit on creation, LcrExit on close().

    Use it as a context manager so that the device is closed however the block is left:

        with vlcr.Device("LCR0") as device:
            print(device.channel(0).measure())

    The library counts openings per name: two Device objects of one name share the id, and the
    device closes with the last of them. A Device that is never closed is closed when it is
    garbage-collected. A closed device raises DeviceClosedError at any call.

    A Device belongs to the process that opened it. In a child made by os.fork (or a
    multiprocessing worker started by fork), garbage collection leaves it alone, since the
    parent still holds the device and the driver knows it by the parent's process id, and
    close() raises NotOwnerError. The child opens devices of its own.
    """

    def __init__(self, name: Union[str, DeviceEntry]) -> None:
        self._id = _CLOSED_ID
        self._owner = 0
        self._description: Optional[Tuple[Optional[boards.Description]]] = None
        self.name = name.name if isinstance(name, DeviceEntry) else name
        encoded = text(self.name, "name")
        device_id = c_int16(_CLOSED_ID)
        call("LcrInit", encoded, byref(device_id))
        self._id = device_id.value
        self._owner = os.getpid()

    def __repr__(self) -> str:
        state = f"id {self._id}" if self._id != _CLOSED_ID else "closed"
        return f"<vlcr.Device {self.name!r} {state}>"

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __del__(self) -> None:
        # Only the opening process closes: a forked child's LcrExit would send the close request
        # with the child's process id and take the device from the parent.
        if getattr(self, "_id", _CLOSED_ID) != _CLOSED_ID and self._owner == os.getpid():
            try:
                _library.library().LcrExit(self._id)
            except Exception:  # the interpreter may be shutting down; nothing to report to
                pass

    @property
    def id(self) -> int:
        """The library's id (10 and up) for calling the C interface directly; -1 once closed."""
        return self._id

    def _open_id(self) -> int:
        """The id for a call; DeviceClosedError once closed, rather than the library's bare
        Result.INVALID_ID (or, had the id been given out again, another device's answer)."""
        if self._id == _CLOSED_ID:
            raise DeviceClosedError(f"device {self.name!r} is closed")
        return self._id

    @property
    def is_open(self) -> bool:
        return self._id != _CLOSED_ID

    @property
    def owner(self) -> int:
        """The process id of the process that opened the device."""
        return self._owner

    def close(self) -> None:
        """Close this opening now; does nothing when already closed.

        A failure raises LcrError and leaves the device open, as the library does. In any process
        but the one that opened it, raises NotOwnerError and leaves the device to its owner."""
        if not self.is_open:
            return
        if self._owner != os.getpid():
            raise NotOwnerError(f"device {self.name!r} was opened by process {self._owner}; "
                                f"only that process can close it")
        call("LcrExit", self._id)
        self._id = _CLOSED_ID

    def reset(self) -> None:
        """Reset the board to its defaults."""
        call("LcrResetDevice", self._open_id())

    @property
    def kind(self) -> str:
        """The device kind text that the configuration gives this device ("" if not listed)."""
        for entry in devices():
            if entry.name == self.name:
                return entry.kind
        return ""

    @property
    def description(self) -> Optional[boards.Description]:
        """The description of the device's board kind (vlcr.boards.find), read once; None when the
        kind has none, and then its selectors have no physical meaning beyond frequency 0 and 1."""
        if self._description is None:
            prefix_boards = _library.installed("BOARDS")
            dirs = boards.search_path([prefix_boards] if prefix_boards else [])
            self._description = (boards.find(self.kind, dirs).description,)
        return self._description[0]

    @property
    def channel_count(self) -> int:
        """Number of channels, as the board reports it."""
        count = c_uint16()
        call("LcrGetMaxChannels", self._open_id(), byref(count))
        return count.value

    def channel(self, number: int) -> Channel:
        """Channel `number`. Not checked here: the board answers Result.CHANNEL for one it lacks."""
        return Channel(self, number)

    def channels(self) -> List[Channel]:
        """Every channel of the device."""
        return [Channel(self, number) for number in range(self.channel_count)]

    # ---- Board registers at (address1, address2), 8, 16 or 32 bits wide

    def _address(self, address1: int, address2: int) -> Tuple[int, int, int]:
        return self._open_id(), selector(address1, "address1"), whole(address2, "address2", 0, 0xFFFFFFFF)

    def in_b(self, address1: int, address2: int) -> int:
        return int(_read("LcrInpB", c_uint8, *self._address(address1, address2)))

    def in_w(self, address1: int, address2: int) -> int:
        return int(_read("LcrInpW", c_uint16, *self._address(address1, address2)))

    def in_d(self, address1: int, address2: int) -> int:
        return int(_read("LcrInpD", c_uint32, *self._address(address1, address2)))

    def out_b(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutB", *self._address(address1, address2), whole(data, "data", 0, 0xFF))

    def out_w(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutW", *self._address(address1, address2), whole(data, "data", 0, 0xFFFF))

    def out_d(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutD", *self._address(address1, address2), whole(data, "data", 0, 0xFFFFFFFF))

    def device_info(self, info_type: int, param1: int = 0, param2: int = 0,
                    param3: int = 0) -> DeviceInfo:
        """Send the three values with the information type; return what the board put in place."""
        values = [whole(value, name, 0, 0xFFFFFFFF)
                  for name, value in (("param1", param1), ("param2", param2), ("param3", param3))]
        params = [c_uint32(value) for value in values]
        call("LcrGetCurrentDeviceInfo", self._open_id(), selector(info_type, "info_type"),
             *(byref(p) for p in params))
        return DeviceInfo(*(p.value for p in params))

    def information(self, which: boards.Information) -> DeviceInfo:
        """The three values of the device information that a description's identity or firmware
        line names (description.identity), for its text() ("DeviceID 1, BoardID 0x10") or field()."""
        return self.device_info(which.type)
