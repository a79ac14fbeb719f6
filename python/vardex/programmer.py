"""One connection to a programmer box, as a Python object."""
from __future__ import annotations

import ctypes
import ipaddress
import json
import os
import tempfile
import threading
import weakref
from contextlib import contextmanager
from pathlib import Path
from typing import Any, Callable, Dict, Iterator, Mapping, Optional, Union

from . import _library
from .errors import ConnectionFailed, Error, ExchangeFailed, Refused

PathLike = Union[str, "os.PathLike[str]"]
#: progress(done, total): bytes moved so far and the transfer's size (0 when unknown).
ProgressCallback = Callable[[int, int], None]

DEFAULT_FLASH_SIZE = 16 * 1024 * 1024
SECTOR_SIZE = 4096
_INT_MAX = 2**31 - 1
# The narrow text the library takes and gives: UTF-8 on POSIX, the ANSI (paths)
# and OEM (messages) code pages on Windows.
_PATH_ENCODING = "mbcs" if os.name == "nt" else None
_MESSAGE_ENCODING = "oem" if os.name == "nt" else "utf-8"


def _encode_path(path: PathLike) -> bytes:
    if _PATH_ENCODING:
        return os.fspath(path).encode(_PATH_ENCODING)
    return os.fsencode(path)


def _check_range(name: str, value: int, low: int = 0, high: int = _INT_MAX) -> int:
    value = int(value)
    if not low <= value <= high:
        raise ValueError(f"{name} {value} is outside {low}..{high}")
    return value


class Programmer:
    """A connection to one programmer on TCP port 9002.

    >>> with vardex.Programmer("10.0.0.7") as p:
    ...     p.write("app.bin", start=0x10000, erase=True)

    Calls block until the programmer has answered. One Programmer serves one
    call at a time: calls from several threads wait for each other (one
    Programmer per thread runs them side by side), and a progress callback
    cannot call back into its Programmer. The library writes its daily log
    under ./log/ and its layout files in the current directory.

    Failures raise :class:`Refused` (the programmer's status word and text),
    :class:`ExchangeFailed` (nothing sent, or no complete reply) or, from the
    constructor, :class:`ConnectionFailed`. Arguments the library could not
    send raise ValueError before anything is sent.
    """

    def __init__(
        self,
        address: str,
        *,
        progress: Optional[ProgressCallback] = None,
        timeout: Optional[float] = None,
        connect_timeout: Optional[float] = None,
        flash_size: int = DEFAULT_FLASH_SIZE,
    ) -> None:
        """Connects to the programmer at ``address`` (dotted-quad IPv4).

        ``progress`` is called after every 1 KiB chunk of a transfer;
        ``timeout`` bounds each wait for a reply, in seconds (default 500);
        ``connect_timeout`` bounds the connection attempt, in seconds (default:
        the system's own connect time-out);
        ``flash_size`` is the size the region layouts of :meth:`write` and
        :meth:`write_bytes` describe.
        """
        address = str(address)
        try:
            ipaddress.IPv4Address(address)
        except ValueError:
            raise ValueError(f"{address!r} is not a dotted-quad IPv4 address") from None
        self.address = address
        self.flash_size = _check_range("flash_size", flash_size, 1)
        self._lib = _library.load()
        self._handle = ctypes.c_void_p()
        self._message = ""
        self._progress: Optional[ProgressCallback] = None
        self._progress_fn = None
        self._callback_error: Optional[BaseException] = None
        self._lock = threading.Lock()
        self._caller: Optional[int] = None  # thread inside a library call
        connect_ms = 0
        if connect_timeout is not None:
            if not self._lib.has("VardexOpenDeviceTimeout"):
                raise Error(f"{self._lib.path} has no VardexOpenDeviceTimeout; a newer libvardex is needed")
            connect_ms = _check_range("connect_timeout in ms", round(connect_timeout * 1000), 1, 2**32 - 1)
        _library.take_traces()
        if connect_ms:
            result = self._lib.VardexOpenDeviceTimeout(ctypes.byref(self._handle), address.encode("ascii"), connect_ms)
        else:
            result = self._lib.OpenDevice(ctypes.byref(self._handle), address.encode("ascii"))
        self._closer = weakref.finalize(self, self._lib.CloseDevice, ctypes.byref(self._handle))
        if result != 0:
            self.close()
            reason = _library.take_traces()
            raise ConnectionFailed(f"cannot connect to {address}:9002" + (f": {reason[-1]}" if reason else ""))
        try:
            if timeout is not None:
                self._set_timeout(timeout)
            self.progress = progress
        except BaseException:
            self.close()
            raise

    # ---- lifetime ----------------------------------------------------------
    def close(self) -> None:
        """Closes the connection; further calls raise :class:`Error`."""
        if self._caller == threading.get_ident():
            raise Error("a progress callback cannot close its own Programmer")
        with self._lock:
            self._closer()

    @property
    def closed(self) -> bool:
        return not self._closer.alive

    def __enter__(self) -> "Programmer":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<vardex.Programmer {self.address}{' closed' if self.closed else ''}>"

    @property
    def message(self) -> str:
        """The text of the programmer's last reply."""
        return self._message

    @property
    def progress(self) -> Optional[ProgressCallback]:
        """Called as progress(done, total) after every chunk; None turns it off.
        An exception it raises is raised again once the call returns."""
        return self._progress

    @progress.setter
    def progress(self, callback: Optional[ProgressCallback]) -> None:
        with self._exclusive():
            self._set_progress(callback)

    def _set_progress(self, callback: Optional[ProgressCallback]) -> None:
        if callback is None:
            self._progress_fn = None
            self._lib.VardexSetProgressHandler(self._handle, _library.PROGRESS_FN(), None)
        else:
            def relay(_user: Any, done: int, total: int) -> None:
                try:
                    callback(done, total)
                except BaseException as error:  # the C caller cannot take it
                    if self._callback_error is None:
                        self._callback_error = error
            self._progress_fn = _library.PROGRESS_FN(relay)  # kept alive while set
            self._lib.VardexSetProgressHandler(self._handle, self._progress_fn, None)
        self._progress = callback

    # ---- flash ---------------------------------------------------------------
    def write(
        self,
        path: PathLike,
        start: int = 0,
        length: Optional[int] = None,
        *,
        erase: bool = False,
    ) -> None:
        """Programs the host file ``path`` into the flash at ``start``.

        ``length`` is the region's size (default: the file's size); a file
        longer than the region raises ValueError. ``erase`` first erases the
        4 KiB sectors the region covers (NOR flash programs only erased bytes).
        """
        size = os.stat(path).st_size
        start = _check_range("start", start)
        length = _check_range("length", size if length is None else length, 1)
        if size > length:
            raise ValueError(f"{os.fspath(path)} is {size} bytes, longer than the region of {length}")
        if erase:
            self._erase_sectors(start, length)
        self._call("FlashWrite2", start, length, self.flash_size, 1, _encode_path(path))

    def write_bytes(self, data: bytes, start: int = 0, *, erase: bool = False) -> None:
        """Programs ``data`` into the flash at ``start``; ``erase`` as in :meth:`write`."""
        data = bytes(data)
        start = _check_range("start", start)
        _check_range("len(data)", len(data), 1)
        if erase:
            self._erase_sectors(start, len(data))
        self._call("FlashWriteMEM", start, len(data), self.flash_size, data)

    def read(self, path: PathLike, start: Optional[int] = None, length: Optional[int] = None) -> None:
        """Reads ``length`` bytes from ``start`` into the host file ``path``;
        without start and length, the whole flash."""
        if start is None and length is None:
            self._call("FlashRead", _encode_path(path))
            return
        if start is None or length is None:
            raise ValueError("read needs both start and length, or neither")
        self._call("FlashRead2", _encode_path(path), _check_range("start", start),
                   _check_range("length", length, 1))

    def read_bytes(self, start: int, length: int) -> bytes:
        """Reads ``length`` bytes of the flash from ``start``."""
        with tempfile.TemporaryDirectory(prefix="vardex-") as scratch:
            path = Path(scratch) / "TmpLayout_read.bin"
            self.read(path, start, length)
            data = path.read_bytes() if path.exists() else b""
        if len(data) < length:
            raise ExchangeFailed(f"the programmer sent {len(data)} of the {length} bytes asked for")
        return data[:length]

    def erase(self, start: Optional[int] = None, length: Optional[int] = None) -> None:
        """Erases ``length`` bytes from ``start`` (both multiples of 4096);
        without start and length, the whole chip."""
        if start is None and length is None:
            self._call("FlashErase")
            return
        if start is None or length is None:
            raise ValueError("erase needs both start and length, or neither")
        self._call("FlashErase2", _check_range("start", start), _check_range("length", length, 1), 0)

    def verify(
        self,
        path: PathLike,
        start: Optional[int] = None,
        length: Optional[int] = None,
        *,
        upload: bool = True,
    ) -> None:
        """Has the programmer compare the flash with the image ``path``.

        Without ``start`` the whole image is compared at the address the
        programmer's copy was made for (0 after an upload here). With
        ``start``, three sample windows (beginning, middle, end) of the region
        [start, start + length) are compared, ``length`` defaulting to the
        file's size. ``upload`` sends the image first; False uses the copy the
        programmer holds under the file's name. A mismatch raises
        :class:`Refused` naming the first differing address.
        """
        if upload:
            self.send(path)
        if start is None:
            self._call("Cmd_Verify", _encode_path(path))
            return
        if length is None:
            length = os.stat(path).st_size
        self._call("Cmd_Verify2", _encode_path(path), _check_range("start", start),
                   _check_range("length", length, 1), 0)

    def _erase_sectors(self, start: int, length: int) -> None:
        first = start - start % SECTOR_SIZE
        end = -(-(start + length) // SECTOR_SIZE) * SECTOR_SIZE
        self.erase(first, end - first)

    # ---- flash status registers -----------------------------------------------
    def status(self, count: int = 2) -> bytes:
        """Reads ``count`` status register bytes, register 1 first."""
        count = _check_range("count", count, 0, 4096)
        regs = (ctypes.c_ubyte * max(count, 2))()
        self._call("Cmd_ReadStatus", regs, count)
        return bytes(regs[:count])

    def write_status(self, registers: bytes) -> None:
        """Writes one or two status register bytes, register 1 first."""
        registers = bytes(registers)
        _check_range("len(registers)", len(registers), 1, 2)
        regs = (ctypes.c_ubyte * 2)(*registers)
        self._call("Cmd_WriteStatus", regs, len(registers))

    # ---- the programmer's own hardware ----------------------------------------
    def gpio(self, pin: int, value: int) -> None:
        """Drives GPIO ``pin`` (0..255) to ``value`` (0 low, 1 high)."""
        state = ctypes.c_int(_check_range("value", value, 0, 255))
        self._call("Cmd_GPIO", _check_range("pin", pin, 0, 255), 0, ctypes.byref(state))
        self._raise_for(state.value)

    def gpio_states(self) -> Dict[str, int]:
        """The states of the programmer's GPIO pins by name, e.g. {"GPIO5": 1}."""
        self._ensure_open()
        if not self._lib.has("VardexGPIOStateList"):
            raise Error(f"{self._lib.path} has no VardexGPIOStateList; a newer libvardex is needed")
        capacity = 64
        while True:
            states = (_library.PinState * capacity)()
            count = ctypes.c_int(0)
            result = self._invoke("VardexGPIOStateList", states, capacity, ctypes.byref(count))
            if result == -1 and count.value > capacity:
                capacity = count.value
                continue
            self._raise_for(result)
            return {states[i].name.decode(_MESSAGE_ENCODING, "replace"): states[i].state
                    for i in range(count.value)}

    def reset(self, delay_ms: int = 100) -> None:
        """Resets the target: pins 25, 24 and 5 low, ``delay_ms`` later 24 and 5 high."""
        self._call("Cmd_Reset", _check_range("delay_ms", delay_ms))

    def power(self, mask: int, volts: float) -> None:
        """Switches the control outputs in bit ``mask`` to ``volts``."""
        self._call("Cmd_ProgCtrlEn", _check_range("mask", mask, 0, 2**32 - 1), float(volts))

    # ---- files and configuration ------------------------------------------------
    def send(self, path: PathLike) -> None:
        """Stores the host file ``path`` on the programmer under its bare name."""
        if not Path(path).is_file():
            raise FileNotFoundError(f"no file {os.fspath(path)}")
        self._call("SendFile", _encode_path(path))

    def config(self, settings: Union[Mapping[str, Any], str]) -> str:
        """Sends a JSON configuration (a mapping, or JSON text as it is) and
        returns the programmer's answer text."""
        text = settings if isinstance(settings, str) else json.dumps(settings, separators=(",", ":"))
        data = text.encode("utf-8")
        if len(data) > _library.CONFIG_TEXT_MAX or b"\0" in data:
            raise ValueError(f"a configuration is at most {_library.CONFIG_TEXT_MAX} bytes without NUL")
        self._call("SendConfigJson", data)
        return self._message

    # ---- plumbing ----------------------------------------------------------
    def _set_timeout(self, seconds: float) -> None:
        if not self._lib.has("VardexSetExchangeTimeout"):
            raise Error(f"{self._lib.path} has no VardexSetExchangeTimeout; a newer libvardex is needed")
        milliseconds = round(seconds * 1000)
        self._lib.VardexSetExchangeTimeout(self._handle, _check_range("timeout in ms", milliseconds, 1, 2**32 - 1))

    def _ensure_open(self) -> None:
        if self.closed:
            raise Error(f"the connection to {self.address} is closed")

    @staticmethod
    def _decode(message: ctypes.c_char_p) -> str:
        return message.value.decode(_MESSAGE_ENCODING, "replace") if message.value else ""

    @contextmanager
    def _exclusive(self) -> Iterator[None]:
        """One library call on the handle at a time; none from inside one."""
        if self._caller == threading.get_ident():
            raise Error("a progress callback cannot call its own Programmer")
        with self._lock:
            self._ensure_open()
            self._caller = threading.get_ident()
            try:
                yield
            finally:
                self._caller = None

    def _call(self, name: str, *args: Any) -> int:
        """_invoke, raising for a failure."""
        result = self._invoke(name, *args)
        self._raise_for(result)
        return result

    def _invoke(self, name: str, *args: Any) -> int:
        """Calls a library function with the handle first and the message
        pointer last, keeps the reply text and returns its result; an
        exception the progress callback raised is raised here."""
        message = ctypes.c_char_p()
        with self._exclusive():
            self._callback_error = None
            _library.take_traces()
            result = getattr(self._lib, name)(self._handle, *args, ctypes.byref(message))
            self._message = self._decode(message)
            error, self._callback_error = self._callback_error, None
        if error is not None:
            raise error
        return result

    def _raise_for(self, status: int) -> None:
        if status == 0:
            return
        if status == _library.EXCHANGE_FAILED:
            reason = _library.take_traces()
            raise ExchangeFailed(self._message or f"no complete reply from {self.address}"
                                 + (f": {reason[-1]}" if reason else ""))
        raise Refused(status, self._message)
