"""Finds libvardex and declares the C functions the package calls."""
from __future__ import annotations

import ctypes
import logging
import os
import sys
import threading
from pathlib import Path
from typing import Iterator, List, Optional

from .safe_write import WriteOptions, WriteReport

PIN_NAME_SIZE = 64
EXCHANGE_FAILED = 65535
REFUSED = -1
CONFIG_TEXT_MAX = 4084
MAX_TRANSFER_WINDOW = 64


class PinState(ctypes.Structure):
    """VardexPinState: a NUL-terminated pin name and its state."""

    _fields_ = [("name", ctypes.c_char * PIN_NAME_SIZE), ("state", ctypes.c_int)]


#: void (*)(const wchar_t *text, void *user)
TRACE_FN = ctypes.CFUNCTYPE(None, ctypes.c_wchar_p, ctypes.c_void_p)
#: void (*)(void *user, unsigned long long done, unsigned long long total)
PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_ulonglong, ctypes.c_ulonglong)

_handle = ctypes.c_void_p
_message = ctypes.POINTER(ctypes.c_char_p)
_text = ctypes.c_char_p
_int = ctypes.c_int
_regs = ctypes.POINTER(ctypes.c_ubyte)

# name: (result, argument types). Every function here is exported by any libvardex.
_REQUIRED = {
    "OpenDevice": (_int, [ctypes.POINTER(_handle), _text]),
    "CloseDevice": (None, [ctypes.POINTER(_handle)]),
    "Cmd_GPIO": (_int, [_handle, _int, _int, ctypes.POINTER(_int), _message]),
    "Cmd_Reset": (_int, [_handle, _int, _message]),
    "Cmd_ProgCtrlEn": (_int, [_handle, ctypes.c_uint, ctypes.c_float, _message]),
    "Cmd_ReadStatus": (_int, [_handle, _regs, _int, _message]),
    "Cmd_WriteStatus": (_int, [_handle, _regs, _int, _message]),
    "FlashErase": (_int, [_handle, _message]),
    "FlashErase2": (_int, [_handle, _int, _int, _int, _message]),
    "Cmd_Verify": (_int, [_handle, _text, _message]),
    "SendConfigJson": (_int, [_handle, _text, _message]),
    "SendFile": (_int, [_handle, _text, _message]),
    "FlashWrite2": (_int, [_handle, _int, _int, _int, ctypes.c_ubyte, _text, _message]),
    "FlashWriteMEM": (_int, [_handle, _int, _int, _int, _text, _message]),
    "FlashRead": (_int, [_handle, _text, _message]),
    "FlashRead2": (_int, [_handle, _text, _int, _int, _message]),
    "Cmd_Verify2": (_int, [_handle, _text, _int, _int, _int, _message]),
    "GetCompTime": (_int, [ctypes.POINTER(_text)]),
    "VardexSetProgressHandler": (None, [_handle, PROGRESS_FN, ctypes.c_void_p]),
    "VardexSetTraceHandler": (None, [TRACE_FN, ctypes.c_void_p]),
}
# Extensions that an older library may lack; callers check has().
_OPTIONAL = {
    "VardexGPIOStateList": (_int, [_handle, ctypes.POINTER(PinState), _int, ctypes.POINTER(_int), _message]),
    "VardexSetExchangeTimeout": (None, [_handle, ctypes.c_uint]),
    "VardexSetTransferWindow": (None, [_handle, ctypes.c_uint]),
    "VardexOpenDeviceTimeout": (_int, [ctypes.POINTER(_handle), _text, ctypes.c_uint]),
    "VardexSendConfig": (_int, [_handle, _text, _message]),
    "VardexReadToMem": (_int, [_handle, ctypes.c_char_p, ctypes.c_uint, _int, ctypes.POINTER(_int), _message]),
    "VardexPendingRestore": (_int, [_handle, _text, ctypes.POINTER(ctypes.c_ulonglong), _message]),
    "VardexWriteImage": (_int, [_handle, ctypes.c_uint, ctypes.c_char_p, ctypes.c_uint,
                                ctypes.POINTER(WriteOptions), ctypes.POINTER(WriteReport), _message]),
}


def library_names() -> List[str]:
    """The file names libvardex goes by on this system."""
    if os.name == "nt":
        return ["Vardex.dll"]
    if sys.platform == "darwin":
        return ["libvardex.1.dylib", "libvardex.dylib"]
    return ["libvardex.so.1"]


def candidates() -> Iterator[str]:
    """Where the library is looked for, in order: $VARDEX_LIBRARY alone when it
    is set; else beside this package, then the system's loader."""
    explicit = os.environ.get("VARDEX_LIBRARY")
    if explicit:
        yield explicit
        return
    here = Path(__file__).resolve().parent
    for name in library_names():
        if (here / name).exists():
            yield str(here / name)
    yield from library_names()


class Library:
    """The loaded library with its functions' signatures declared."""

    def __init__(self, path: str, cdll: ctypes.CDLL) -> None:
        self.path = path
        self._cdll = cdll
        for table in (_REQUIRED, _OPTIONAL):
            for name, (restype, argtypes) in table.items():
                function = getattr(cdll, name, None)
                if function is None:
                    if table is _REQUIRED:
                        raise OSError(f"{path} is not libvardex: it exports no {name}")
                    continue
                function.restype = restype
                function.argtypes = argtypes

    def has(self, name: str) -> bool:
        return hasattr(self._cdll, name)

    def __getattr__(self, name: str):
        return getattr(self._cdll, name)


_loaded: Optional[Library] = None
_log = logging.getLogger("vardex")
_recent = threading.local()  # the trace lines of this thread's current call


@TRACE_FN
def _trace(text: Optional[str], _user: object) -> None:
    """The library's debug trace (socket and exchange problems) goes to the
    "vardex" logger at DEBUG instead of stderr, and is kept for the error
    message of the call that caused it."""
    if text and text.strip():
        _log.debug("%s", text.rstrip())
        lines = getattr(_recent, "lines", [])
        _recent.lines = (lines + [text.strip()])[-4:]


def take_traces() -> List[str]:
    """The trace lines this thread saw since the last take_traces()."""
    lines = getattr(_recent, "lines", [])
    _recent.lines = []
    return lines


def load() -> Library:
    """Loads libvardex once; OSError names every place that was tried."""
    global _loaded
    if _loaded is None:
        failures = []
        for path in candidates():
            try:
                _loaded = Library(path, ctypes.CDLL(path))
                _loaded.VardexSetTraceHandler(_trace, None)
                break
            except OSError as error:
                failures.append(f"{path}: {error}")
        else:
            raise OSError("libvardex not found (set VARDEX_LIBRARY to its path); tried " + "; ".join(failures))
    return _loaded
