"""Loading of libvlcr.so.1.0 through ctypes and the prototypes of the functions the package calls."""

from __future__ import annotations

import ctypes
import importlib
import os
import threading
from ctypes import POINTER, c_char_p, c_float, c_int16, c_int32, c_int64, c_uint8, c_uint16, c_uint32
from typing import Any, Dict, Optional, Tuple

LIBRARY_NAME = "libvlcr.so.1.0"
LIBRARY_ENV = "VLCR_LIBRARY"
# Where `cmake --install` puts the library by default. The loader finds it there only once
# ldconfig has run, so a package from the source tree looks for it itself.
DEFAULT_INSTALLED = "/usr/local/lib/libvlcr.so.1.0"

# Buffer sizes of the calls whose buffers carry no length (LCR_*_SIZE in vlcr.h).
ERROR_STRING_SIZE = 97
DEVICE_NAME_SIZE = 50
DEVICE_KIND_SIZE = 256

# Argument types of every function used, as vlcr.h declares them. All return int64_t.
PROTOTYPES: Dict[str, Tuple[Any, ...]] = {
    "LcrQueryDeviceName": (c_int16, c_char_p, c_char_p),
    "LcrInit": (c_char_p, POINTER(c_int16)),
    "LcrExit": (c_int16,),
    "LcrResetDevice": (c_int16,),
    "LcrGetMaxChannels": (c_int16, POINTER(c_uint16)),
    "LcrSetFrequency": (c_int16, c_uint16, c_uint16),
    "LcrGetFrequency": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrSetLevel": (c_int16, c_uint16, c_uint16),
    "LcrGetLevel": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrSetSpeed": (c_int16, c_uint16, c_uint16, c_uint32),
    "LcrGetSpeed": (c_int16, c_uint16, POINTER(c_uint16), POINTER(c_uint32)),
    "LcrSetCircuit": (c_int16, c_uint16, c_uint16),
    "LcrGetCircuit": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrSetRange": (c_int16, c_uint16, c_uint16),
    "LcrGetRange": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrCorrection": (c_int16, c_uint16, c_uint16),
    "LcrSetCorrectionEnable": (c_int16, c_uint16, c_uint16, c_uint16),
    "LcrGetCorrectionEnable": (c_int16, c_uint16, c_uint16, POINTER(c_uint16)),
    "LcrSetCorrectionValue": (c_int16, c_uint16, c_uint16, c_float, c_float, c_uint16),
    "LcrGetCorrectionValue": (c_int16, c_uint16, c_uint16, POINTER(c_float), POINTER(c_float), c_uint16),
    "LcrSetStartDelay": (c_int16, c_uint16, c_float),
    "LcrGetStartDelay": (c_int16, c_uint16, POINTER(c_float)),
    "LcrSetSignalOutputDelay": (c_int16, c_uint16, c_float),
    "LcrGetSignalOutputDelay": (c_int16, c_uint16, POINTER(c_float)),
    "LcrSetTriggerSyncEnable": (c_int16, c_uint16, c_uint16),
    "LcrGetTriggerSyncEnable": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrSetContactCheck": (c_int16, c_uint16, c_uint16),
    "LcrGetContactCheck": (c_int16, c_uint16, POINTER(c_uint16)),
    "LcrSingleCMeasure": (c_int16, c_uint16, POINTER(c_float), POINTER(c_float), POINTER(c_int32)),
    "LcrInpB": (c_int16, c_uint16, c_uint32, POINTER(c_uint8)),
    "LcrInpW": (c_int16, c_uint16, c_uint32, POINTER(c_uint16)),
    "LcrInpD": (c_int16, c_uint16, c_uint32, POINTER(c_uint32)),
    "LcrOutB": (c_int16, c_uint16, c_uint32, c_uint8),
    "LcrOutW": (c_int16, c_uint16, c_uint32, c_uint16),
    "LcrOutD": (c_int16, c_uint16, c_uint32, c_uint32),
    "LcrGetCurrentDeviceInfo": (c_int16, c_uint16, POINTER(c_uint32), POINTER(c_uint32), POINTER(c_uint32)),
    "LcrGetErrorString": (c_int64, c_char_p),
}

# ctypes wraps integers silently into a narrower C type; these bounds let a call refuse instead.
_INTEGER_BOUNDS = {
    c_uint8: (0, 0xFF),
    c_uint16: (0, 0xFFFF),
    c_uint32: (0, 0xFFFFFFFF),
    c_int16: (-0x8000, 0x7FFF),
    c_int64: (-(1 << 63), (1 << 63) - 1),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def installed(name: str) -> Optional[str]:
    """What `cmake --install` wrote into _install.py beside this package about its prefix
    (LIBRARY, the library's file; BOARDS, the board descriptions' folder) when that exists; None
    for a package from elsewhere (a wheel, the source tree)."""
    try:
        module = importlib.import_module(f"{__package__}._install")
    except ImportError:
        return None
    path = str(getattr(module, name, ""))
    return path if path and os.path.exists(path) else None


def library_path() -> str:
    """The file that will be loaded: $VLCR_LIBRARY when set, else the library of the prefix the
    package was installed into, else /usr/local/lib/libvlcr.so.1.0 when it is there, else
    libvlcr.so.1.0 by the loader's search."""
    default = DEFAULT_INSTALLED if os.path.exists(DEFAULT_INSTALLED) else None
    return os.environ.get(LIBRARY_ENV) or installed("LIBRARY") or default or LIBRARY_NAME


def library() -> ctypes.CDLL:
    """The loaded library with its prototypes set; loaded at the first call, then kept."""
    global _library
    with _lock:
        if _library is None:
            path = library_path()
            try:
                loaded = ctypes.CDLL(path)
            except OSError as error:
                raise OSError(
                    f"cannot load {path} ({error}); install libvlcr or set {LIBRARY_ENV} to its path"
                ) from error
            for name, argtypes in PROTOTYPES.items():
                function = getattr(loaded, name)
                function.argtypes = argtypes
                function.restype = c_int64
            _library = loaded
        return _library


def check_arguments(name: str, args: Tuple[Any, ...]) -> None:
    """Raise ValueError for an integer argument that does not fit its C parameter."""
    for position, (ctype, value) in enumerate(zip(PROTOTYPES[name], args)):
        bounds = _INTEGER_BOUNDS.get(ctype)
        if bounds is not None and isinstance(value, int) and not bounds[0] <= value <= bounds[1]:
            raise ValueError(
                f"{name}: argument {position + 1} is {value}, outside {bounds[0]}..{bounds[1]}"
            )
