"""Python binding of libvlcr, the library for capacitance/impedance measurement boards.

A pure-Python layer over the C interface (through ctypes): devices as context managers,
channel settings as properties, and every non-zero result code raised as LcrError.

    import vlcr
    for entry in vlcr.devices():
        print(entry.name, entry.kind)
    with vlcr.Device("LCR0") as device:
        channel = device.channel(0)
        channel.frequency = vlcr.Frequency.KHZ1
        reading = channel.measure()      # Measurement(capacitance, loss, status)

vlcr.boards reads board descriptions: what each selector of a board kind stands for.

The library is libvlcr.so.1.0, found by the system's loader, or the file named by the
environment variable VLCR_LIBRARY. It is loaded at the first call, not at import.
"""

from . import boards
from ._codes import Frequency, Result
from ._device import (Channel, CorrectionValues, Device, DeviceEntry, DeviceInfo, Measurement, Speed,
                      devices)
from ._errors import LcrError, error_message
from ._library import library_path

__version__ = "1.0.0"

__all__ = [
    "Channel",
    "CorrectionValues",
    "Device",
    "DeviceEntry",
    "DeviceInfo",
    "Frequency",
    "LcrError",
    "Measurement",
    "Result",
    "Speed",
    "boards",
    "devices",
    "error_message",
    "library_path",
]
