"""LcrError, the exception for every non-zero result code, and the library's messages."""

from __future__ import annotations

import ctypes
from typing import Any, Optional, Tuple, Union

from . import _library
from ._codes import Result, as_enum
from ._values import whole


def error_message(code: int) -> str:
    """The library's message for `code`, in the language that LANG selects at this moment.

    `code` is an int of 64 bits (signed); others raise TypeError or ValueError."""
    code = whole(code, "code", -(1 << 63), (1 << 63) - 1)
    buffer = ctypes.create_string_buffer(_library.ERROR_STRING_SIZE)
    _library.library().LcrGetErrorString(code, buffer)
    return buffer.value.decode("utf-8", errors="replace")


class DeviceClosedError(ValueError):
    """A call on a Device (or one of its channels) after it was closed."""


class NotOwnerError(RuntimeError):
    """close() of a Device in a process that did not open it (a child made by fork)."""


class LcrError(Exception):
    """A library function returned a result code other than 0.

    Attributes:
        code: the result code, an int (compare with Result members).
        message: the library's text for the code, exactly as LcrGetErrorString gives it.
        function: the name of the C function that returned it, e.g. "LcrSetFrequency".
    """

    def __init__(self, code: int, function: str, message: Optional[str] = None) -> None:
        self.code = code
        self.function = function
        self.message = error_message(code) if message is None else message
        super().__init__(f"{function}: {self.message} ({code})")

    def __reduce__(self) -> Tuple[Any, Tuple[int, str, str]]:
        # Rebuilt from its three parts, so that it crosses pickle (multiprocessing) unchanged
        # and without asking the library again.
        return (LcrError, (self.code, self.function, self.message))

    @property
    def result(self) -> Union[Result, int]:
        """The code as a Result member, or the int when it is none of them."""
        return as_enum(Result, self.code)


def call(name: str, *args: Any) -> None:
    """Call the library function `name` and raise LcrError unless it returns 0."""
    _library.check_arguments(name, args)
    code = getattr(_library.library(), name)(*args)
    if code != 0:
        raise LcrError(code, name)
