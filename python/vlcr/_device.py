"""Devices and their channels: vlcr.devices(), vlcr.Device and vlcr.Channel."""

from __future__ import annotations

import ctypes
from ctypes import byref, c_float, c_int16, c_int32, c_uint8, c_uint16, c_uint32
from typing import Any, List, NamedTuple, Tuple, Union

from . import _library
from ._codes import Frequency, Result, as_enum
from ._errors import LcrError, call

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


class CorrectionValues(NamedTuple):
    """The two correction values of a correction type, in the format they were asked in."""

    value1: float
    value2: float


class DeviceInfo(NamedTuple):
    """The three values that LcrGetCurrentDeviceInfo exchanges."""

    param1: int
    param2: int
    param3: int


def _text(buffer: Any) -> str:
    return buffer.value.decode("utf-8", errors="replace")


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


class Channel:
    """One channel of an open device. Every property asks or tells the board at each access.

    Values are passed unchanged; the board judges them and refuses with an LcrError (for example
    Result.CHANNEL for a channel it lacks, Result.FREQUENCY for an unknown selector).
    """

    def __init__(self, device: "Device", number: int) -> None:
        self._device = device
        self.number = number

    def __repr__(self) -> str:
        return f"<vlcr.Channel {self.number} of {self._device!r}>"

    @property
    def device(self) -> "Device":
        return self._device

    def _get16(self, name: str) -> int:
        return _read(name, c_uint16, self._device.id, self.number)

    def _get_float(self, name: str) -> float:
        return _read(name, c_float, self._device.id, self.number)

    def _set(self, name: str, *values: Any) -> None:
        call(name, self._device.id, self.number, *values)

    # ---- Measurement conditions

    @property
    def frequency(self) -> Union[Frequency, int]:
        """Frequency selector: Frequency.HZ120, Frequency.KHZ1, or another int the board knows."""
        return as_enum(Frequency, self._get16("LcrGetFrequency"))

    @frequency.setter
    def frequency(self, selector: int) -> None:
        self._set("LcrSetFrequency", int(selector))

    @property
    def level(self) -> int:
        """Measurement signal level selector."""
        return self._get16("LcrGetLevel")

    @level.setter
    def level(self, selector: int) -> None:
        self._set("LcrSetLevel", selector)

    @property
    def speed(self) -> Speed:
        """Speed selector and averaging count; set with a Speed or a (speed, average_count) pair."""
        speed, count = c_uint16(), c_uint32()
        call("LcrGetSpeed", self._device.id, self.number, byref(speed), byref(count))
        return Speed(speed.value, count.value)

    @speed.setter
    def speed(self, value: Tuple[int, int]) -> None:
        speed, average_count = value
        self._set("LcrSetSpeed", speed, average_count)

    @property
    def circuit(self) -> int:
        """Equivalent-circuit mode selector."""
        return self._get16("LcrGetCircuit")

    @circuit.setter
    def circuit(self, selector: int) -> None:
        self._set("LcrSetCircuit", selector)

    @property
    def range(self) -> int:
        """Measurement range selector."""
        return self._get16("LcrGetRange")

    @range.setter
    def range(self, selector: int) -> None:
        self._set("LcrSetRange", selector)

    # ---- Timing, trigger synchronisation, contact check

    @property
    def start_delay(self) -> float:
        """Start delay. The board keeps tenths: a set stores trunc(time * 10), so 0.7 reads 0.6."""
        return self._get_float("LcrGetStartDelay")

    @start_delay.setter
    def start_delay(self, time: float) -> None:
        self._set("LcrSetStartDelay", time)

    @property
    def signal_output_delay(self) -> float:
        """Signal output delay, kept in tenths like the start delay."""
        return self._get_float("LcrGetSignalOutputDelay")

    @signal_output_delay.setter
    def signal_output_delay(self, time: float) -> None:
        self._set("LcrSetSignalOutputDelay", time)

    @property
    def trigger_sync(self) -> bool:
        """Whether trigger synchronisation is enabled."""
        return self._get16("LcrGetTriggerSyncEnable") != 0

    @trigger_sync.setter
    def trigger_sync(self, enable: bool) -> None:
        self._set("LcrSetTriggerSyncEnable", int(bool(enable)))

    @property
    def contact_check(self) -> int:
        """Contact check setting."""
        return self._get16("LcrGetContactCheck")

    @contact_check.setter
    def contact_check(self, setting: int) -> None:
        self._set("LcrSetContactCheck", setting)

    # ---- Measuring

    def measure(self) -> Measurement:
        """Take one capacitance reading."""
        capacitance, loss, status = c_float(), c_float(), c_int32()
        call("LcrSingleCMeasure", self._device.id, self.number,
             byref(capacitance), byref(loss), byref(status))
        return Measurement(capacitance.value, loss.value, status.value)

    # ---- Correction. The value functions need the channel at 120 Hz or 1 kHz and raise
    # LcrError with Result.FREQUENCY_SELECTOR otherwise.

    def run_correction(self, type: int) -> None:
        """Have the board carry out the correction of `type` on this channel."""
        self._set("LcrCorrection", type)

    def correction_enabled(self, type: int) -> bool:
        """Whether the correction of `type` is used."""
        enable = c_uint16()
        call("LcrGetCorrectionEnable", self._device.id, self.number, type, byref(enable))
        return enable.value != 0

    def set_correction_enabled(self, type: int, enable: bool) -> None:
        """Switch the use of the correction of `type` on or off."""
        self._set("LcrSetCorrectionEnable", type, int(bool(enable)))

    def correction_values(self, type: int, format: int) -> CorrectionValues:
        """The two correction values of `type`, in value format `format`."""
        value1, value2 = c_float(), c_float()
        call("LcrGetCorrectionValue", self._device.id, self.number, type,
             byref(value1), byref(value2), format)
        return CorrectionValues(value1.value, value2.value)

    def set_correction_values(self, type: int, value1: float, value2: float, format: int) -> None:
        """Write the two correction values of `type`, given in value format `format`."""
        self._set("LcrSetCorrectionValue", type, value1, value2, format)


class Device:
    """One opening of a declared device: LcrInit on creation, LcrExit on close().

    Use it as a context manager so that the device is closed however the block is left:

        with vlcr.Device("LCR0") as device:
            print(device.channel(0).measure())

    The library counts openings per name: two Device objects of one name share the id, and the
    device closes with the last of them. A Device that is never closed is closed when it is
    garbage-collected.
    """

    def __init__(self, name: Union[str, DeviceEntry]) -> None:
        self._id = _CLOSED_ID
        self.name = name.name if isinstance(name, DeviceEntry) else name
        device_id = c_int16(_CLOSED_ID)
        call("LcrInit", self.name.encode("utf-8"), byref(device_id))
        self._id = device_id.value

    def __repr__(self) -> str:
        state = f"id {self._id}" if self.is_open else "closed"
        return f"<vlcr.Device {self.name!r} {state}>"

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_id", _CLOSED_ID) != _CLOSED_ID:
            try:
                _library.library().LcrExit(self._id)
            except Exception:  # the interpreter may be shutting down; nothing to report to
                pass

    @property
    def id(self) -> int:
        """The library's id (10 and up) for calling the C interface directly; -1 once closed."""
        return self._id

    @property
    def is_open(self) -> bool:
        return self._id != _CLOSED_ID

    def close(self) -> None:
        """Close this opening now; does nothing when already closed.

        A failure raises LcrError and leaves the device open, as the library does.
        """
        if self.is_open:
            call("LcrExit", self._id)
            self._id = _CLOSED_ID

    def reset(self) -> None:
        """Reset the board to its defaults."""
        call("LcrResetDevice", self._id)

    @property
    def channel_count(self) -> int:
        """Number of channels, as the board reports it."""
        count = c_uint16()
        call("LcrGetMaxChannels", self._id, byref(count))
        return count.value

    def channel(self, number: int) -> Channel:
        """Channel `number`. Not checked here: the board answers Result.CHANNEL for one it lacks."""
        return Channel(self, number)

    def channels(self) -> List[Channel]:
        """Every channel of the device."""
        return [Channel(self, number) for number in range(self.channel_count)]

    # ---- Board registers at (address1, address2), 8, 16 or 32 bits wide

    def in_b(self, address1: int, address2: int) -> int:
        return _read("LcrInpB", c_uint8, self._id, address1, address2)

    def in_w(self, address1: int, address2: int) -> int:
        return _read("LcrInpW", c_uint16, self._id, address1, address2)

    def in_d(self, address1: int, address2: int) -> int:
        return _read("LcrInpD", c_uint32, self._id, address1, address2)

    def out_b(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutB", self._id, address1, address2, data)

    def out_w(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutW", self._id, address1, address2, data)

    def out_d(self, address1: int, address2: int, data: int) -> None:
        call("LcrOutD", self._id, address1, address2, data)

    def device_info(self, info_type: int, param1: int = 0, param2: int = 0,
                    param3: int = 0) -> DeviceInfo:
        """Send the three values with the information type; return what the board put in place."""
        for value in (param1, param2, param3):
            if not 0 <= value <= 0xFFFFFFFF:
                raise ValueError(f"LcrGetCurrentDeviceInfo: value {value} does not fit 32 bits")
        params = [c_uint32(param1), c_uint32(param2), c_uint32(param3)]
        call("LcrGetCurrentDeviceInfo", self._id, info_type, *(byref(p) for p in params))
        return DeviceInfo(*(p.value for p in params))

