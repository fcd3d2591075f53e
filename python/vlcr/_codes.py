"""Result codes and the frequency selectors that the library knows by meaning, as IntEnums."""

from __future__ import annotations

from enum import IntEnum
from typing import Type, TypeVar, Union


class Result(IntEnum):
    """Result codes of the library (LCR_OK and LCR_E_* in vlcr.h, without the prefix)."""

    OK = 0
    # Returned by the library itself.
    RESOURCE = 1
    UNREGISTERED_NAME = 10000
    INVALID_ID = 10001
    DRIVER_CALL = 10002
    FILE_CREATE = 10003
    NO_DEVICE = 10051
    BUFFER_ADDRESS = 10100
    # Defined for callers, each with its message, and never returned by the library.
    INTERRUPT_REGISTER = 2
    MEMORY_ALLOCATE = 3
    SETTING_FILE = 4
    BOARD_ID_DUPLICATE = 5
    FILE_CLOSE = 10004
    THREAD_CREATE = 10005
    NAME_NOT_FOUND = 10050
    INFO_TYPE = 10052
    INFO_NOT_FOUND = 10053
    # Reported by the driver.
    MEMORY = 20000
    UNSUPPORTED = 20001
    DEVICE_BUSY = 20002
    OTHER_PROCESS = 20003
    NO_PROCESS_INFO = 20004
    CHANNEL = 20100
    FREQUENCY = 20101
    LEVEL = 20102
    SPEED = 20103
    AVERAGE_COUNT = 20104
    CIRCUIT = 20105
    RANGE = 20106
    TRIGGER = 20107
    TYPE = 20108
    ENABLE = 20109
    MODE = 20110
    BIN_NO = 20111
    TIME = 20112
    FORMAT = 20113
    TIMEOUT = 20114
    CONTACT_CHECK = 20115
    MEASURE_STOPPED = 20116
    MEASURE_TIMEOUT = 20117
    CONTACT_CHECK_ENABLED = 20118
    # Correction values need a channel at 120 Hz or 1 kHz; this code has no message.
    FREQUENCY_SELECTOR = -1


class Frequency(IntEnum):
    """Measurement frequency selectors. The board may accept others; they are passed as plain ints."""

    HZ120 = 0
    KHZ1 = 1


E = TypeVar("E", bound=IntEnum)


def as_enum(enum: Type[E], value: int) -> Union[E, int]:
    """The member of `enum` for `value`, or `value` itself when the enum has none."""
    try:
        return enum(value)
    except ValueError:
        return value
