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
        channel.start_delay = 0.7        # 7 tenths of the driver's unit, as the vlcr tool means it
        for row in channel.readings(n=100, interval=0.5):   # rows of `vlcr measure`
            print(row.time_utc, row.capacitance_f)

vlcr.boards reads board descriptions: what each selector of a board kind stands for.

The library is libvlcr.so.1.0, found by the system's loader, or the file named by the
environment variable VLCR_LIBRARY. It is loaded at the first call, not at import.
"""

from . import boards
from ._codes import Frequency, Result
from ._device import (Channel, CorrectionValues, Device, DeviceEntry, DeviceInfo, Measurement, Reading, Speed,
                      devices)
from ._errors import DeviceClosedError, LcrError, NotOwnerError, error_message
from ._library import library_path
from ._values import (DELAY_EXPECTED, FREQUENCY_NAMES, frequency_from_name, frequency_hertz, frequency_name,
                      shortest_float32)

__version__ = "1.0.0"

__all__ = [
    "DELAY_EXPECTED",
    "FREQUENCY_NAMES",
    "Channel",
    "CorrectionValues",
    "Device",
    "DeviceClosedError",
    "DeviceEntry",
    "DeviceInfo",
    "Frequency",
    "LcrError",
    "Measurement",
    "NotOwnerError",
    "Reading",
    "Result",
    "Speed",
    "boards",
    "devices",
    "error_message",
    "frequency_from_name",
    "frequency_hertz",
    "frequency_name",
    "library_path",
    "shortest_float32",
]
