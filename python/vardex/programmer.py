"""One connection to a programmer box, as a Python object."""
from __future__ import annotations

import ctypes
import ipaddress
import json
import math
import numbers
import operator
import os
import threading
import weakref
from contextlib import contextmanager
from pathlib import Path
from typing import Any, Callable, Dict, Iterator, Mapping, Optional, Union

from . import _library
from . import safe_write as _safe_write
from .errors import ConnectionFailed, Error, ExchangeFailed, Refused, VerifyFailed
from .safe_write import WriteProgressCallback, WriteResult

PathLike = Union[str, "os.PathLike[str]"]
#: progress(done, total): bytes moved so far and the transfer's size (0 when unknown).
ProgressCallback = Callable[[int, int], None]

DEFAULT_FLASH_SIZE = 16 * 1024 * 1024
_INT_MAX = 2**31 - 1
# The narrow text the library takes and gives: UTF-8 on POSIX, the ANSI (paths)
# and OEM (messages) code pages on Windows.
_PATH_ENCODING = "mbcs" if os.name == "nt" else None
_MESSAGE_ENCODING = "oem" if os.name == "nt" else "utf-8"


def _fspath(path: PathLike) -> str:
    """A path as text; anything else (an int, which os.stat would take for a
    file descriptor, or None) is a TypeError."""
    if not isinstance(path, (str, os.PathLike)):
        raise TypeError(f"a path must be str or os.PathLike, not {type(path).__name__}")
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError(f"a path must give str, not {type(path).__name__}")
    return path


def _encode_path(path: PathLike) -> bytes:
    path = _fspath(path)
    if _PATH_ENCODING:
        return path.encode(_PATH_ENCODING)
    return os.fsencode(path)


def _check_range(name: str, value: int, low: int = 0, high: int = _INT_MAX) -> int:
    """An integer argument within low..high. Only integers are taken: "16",
    1.5 and True are TypeErrors, never converted."""
    if isinstance(value, bool) or not hasattr(type(value), "__index__"):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    value = operator.index(value)
    if not low <= value <= high:
        raise ValueError(f"{name} {value} is outside {low}..{high}")
    return value


def _check_bytes(name: str, value: Any) -> bytes:
    """A bytes-like argument; an int (bytes(4096) would be 4096 zeros) or a
    str is a TypeError."""
    if isinstance(value, (str, int)):
        raise TypeError(f"{name} must be bytes-like, not {type(value).__name__}")
    try:
        return bytes(memoryview(value))
    except TypeError:
        raise TypeError(f"{name} must be bytes-like, not {type(value).__name__}") from None


def _check_number(name: str, value: Any) -> float:
    """A real number (int or float, not bool or text); NaN is a ValueError."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    value = float(value)
    if math.isnan(value):
        raise ValueError(f"{name} is NaN")
    return value


def _milliseconds(seconds: Any) -> int:
    """A time-out in seconds as the library's whole milliseconds, at least 1."""
    seconds = _check_number("timeout", seconds)
    milliseconds = math.ceil(seconds * 1000) if math.isfinite(seconds) else 0
    if not 1 <= milliseconds <= 2**32 - 1:
        raise ValueError(f"timeout {seconds} s is outside 0.001..{(2**32 - 1) / 1000}")
    return milliseconds


def _choice(name: str, value: Any, choices: Mapping[str, int]) -> int:
    """One of a fixed set of names, as its number."""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, not {type(value).__name__}")
    if value not in choices:
        raise ValueError(f"{name} {value!r} is none of {', '.join(choices)}")
    return choices[value]


def _configuration_text(settings: Any) -> str:
    """The JSON text of a configuration, checked as strictly as a programmer does."""
    if isinstance(settings, str):
        try:
            value = json.loads(settings, parse_constant=_refuse_constant, object_pairs_hook=_unique_members)
        except (json.JSONDecodeError, RecursionError) as error:
            raise ValueError(f"the configuration is not JSON: {error}") from None
        text = settings
    elif isinstance(settings, Mapping):
        try:
            text = json.dumps(settings, separators=(",", ":"), allow_nan=False)
        except ValueError as error:
            raise ValueError(f"the configuration cannot be JSON: {error}") from None
        value = settings
    else:
        raise TypeError(f"a configuration is a mapping or JSON text, not {type(settings).__name__}")
    if not isinstance(value, Mapping):
        raise ValueError("a configuration is a JSON object")
    return text


def _refuse_constant(name: str) -> Any:
    raise ValueError(f"{name} is not JSON")


def _unique_members(pairs: Any) -> Dict[str, Any]:
    members: Dict[str, Any] = {}
    for name, value in pairs:
        if name in members:
            raise ValueError(f"the member {name!r} is given twice")
        members[name] = value
    return members


class Programmer:
    """A connection to one programmer on TCP port 9002.

    >>> with vardex.Programmer("10.0.0.7") as p:
    ...     result = p.write("app.bin", start=0x10000)  # the safe write

    Calls block until the programmer has answered. One Programmer serves one
    call at a time: calls from several threads wait for each other (one
    Programmer per thread runs them side by side), and a progress callback
    cannot call back into its Programmer. The library writes its daily log
    under ./log/ and its layout files in the current directory.

    Failures raise :class:`Refused` (the programmer's status word and text),
    :class:`ExchangeFailed` (nothing sent, or no complete reply),
    :class:`VerifyFailed` (a write's check) or, from the constructor,
    :class:`ConnectionFailed`. Arguments of the wrong type raise TypeError
    (nothing is converted: "16", 1.5 and True are not integers, an int is not
    bytes), values the library could not send ValueError, both before
    anything is sent.
    """

    def __init__(
        self,
        address: str,
        *,
        progress: Optional[ProgressCallback] = None,
        timeout: Optional[float] = None,
        window: int = 1,
        flash_size: int = DEFAULT_FLASH_SIZE,
    ) -> None:
        """Connects to the programmer at ``address`` (dotted-quad IPv4).

        ``progress`` is called after every 1 KiB chunk of a transfer;
        ``timeout`` bounds the connection attempt and then each wait for a
        reply, in seconds (default: the system's connect time-out, then 500 s
        per reply); ``window`` is how many requests a file transfer keeps in
        flight, 1..64 (1, the default, waits for each reply; more needs a
        programmer that answers frames in order, see VardexSetTransferWindow);
        ``flash_size`` is the flash's size in bytes: a write past it is refused
        before anything is sent, and the region layouts describe it.
        """
        if not isinstance(address, str):
            raise TypeError(f"address must be a str, not {type(address).__name__}")
        try:
            ipaddress.IPv4Address(address)
        except ValueError:
            raise ValueError(f"{address!r} is not a dotted-quad IPv4 address") from None
        self.address = address
        self.flash_size = _check_range("flash_size", flash_size, 1)
        self.window = _check_range("window", window, 1, _library.MAX_TRANSFER_WINDOW)
        milliseconds = None if timeout is None else _milliseconds(timeout)
        self._lib = _library.load()
        self._handle = ctypes.c_void_p()
        self._message = ""
        self._progress: Optional[ProgressCallback] = None
        self._progress_fn = None
        self._callback_error: Optional[BaseException] = None
        self._lock = threading.Lock()
        self._caller: Optional[int] = None  # thread inside a library call
        _library.take_traces()
        if milliseconds is not None and self._lib.has("VardexOpenDeviceTimeout"):
            result = self._lib.VardexOpenDeviceTimeout(ctypes.byref(self._handle), address.encode("ascii"),
                                                       milliseconds)
        else:
            result = self._lib.OpenDevice(ctypes.byref(self._handle), address.encode("ascii"))
        self._closer = weakref.finalize(self, self._lib.CloseDevice, ctypes.byref(self._handle))
        if result != 0:
            self.close()
            reason = _library.take_traces()
            raise ConnectionFailed(f"cannot connect to {address}:9002" + (f": {reason[-1]}" if reason else ""))
        try:
            if milliseconds is not None:
                self._set_timeout(milliseconds)
            if self.window != 1:
                if not self._lib.has("VardexSetTransferWindow"):
                    raise Error(f"{self._lib.path} has no VardexSetTransferWindow; a newer libvardex is needed")
                self._lib.VardexSetTransferWindow(self._handle, self.window)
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
        **options: Any,
    ) -> WriteResult:
        """Programs the host file ``path`` into the flash at ``start`` the safe
        way, as :meth:`write_bytes` does with the file's bytes.

        ``length`` is the region's size (default: the file's size); a file
        longer than the region raises ValueError before anything is sent.
        """
        path = _fspath(path)
        size = os.stat(path).st_size
        start = _check_range("start", start)
        length = _check_range("length", size if length is None else length, 1)
        if size > length:
            raise ValueError(f"{path} is {size} bytes, longer than the region of {length}")
        with open(path, "rb") as image:
            data = image.read(length + 1)
        if len(data) != size:
            raise ValueError(f"{path} changed size while it was read")
        return self.write_bytes(data, start, **options)

    def write_bytes(
        self,
        data: bytes,
        start: int = 0,
        *,
        mode: str = "diff",
        verify: str = "full",
        erase: bool = False,
        journal: Union[PathLike, bool, None] = True,
        progress: Optional[WriteProgressCallback] = None,
    ) -> WriteResult:
        """Programs ``data`` into the flash at ``start`` and checks it.

        ``mode`` "diff" (the default) reads the image's 4 KiB sectors back,
        erases only those where a bit must rise, programs only the sectors
        that differ and keeps every byte of an erased sector outside the
        image; "erase" (or ``erase=True``) erases every sector the image
        touches first, losing the bytes outside it, and programs all of it;
        "no-diff" programs it as it stands. ``verify`` "full" (the default)
        reads back every byte of every sector the image touches, "touched"
        those of the sectors the run erased or programmed, "sample" the
        programmer's three-window check, "none" nothing.

        ``journal`` is where the bytes a sector erase would lose are saved
        first, flushed to disk, until they are back on the flash and checked:
        True (the default) the directory the vardex tool uses (see
        :func:`vardex.safe_write.default_journal`), a directory of your own,
        or None for nothing saved. A write with the same journal that finds
        bytes an interrupted write left puts them back first.

        ``progress(phase, done, total, sectors)`` reports each phase. Returns a
        :class:`WriteResult`. A refusal raises :class:`Refused`, a lost
        connection :class:`ExchangeFailed`, differing bytes after programming
        :class:`VerifyFailed`; each carries the WriteResult as ``result``.
        """
        data = _check_bytes("data", data)
        start = _check_range("start", start)
        _check_range("len(data)", len(data), 1)
        if start + len(data) > self.flash_size:
            raise ValueError(f"the image ends at {start + len(data)}, past the flash's {self.flash_size} bytes")
        if not isinstance(erase, bool):
            raise TypeError(f"erase must be a bool, not {type(erase).__name__}")
        if erase:
            mode = "erase"
        options = _safe_write.WriteOptions(size=ctypes.sizeof(_safe_write.WriteOptions),
                                           mode=_choice("mode", mode, _safe_write.MODES),
                                           verify=_choice("verify", verify, _safe_write.VERIFY_KINDS),
                                           total=min(self.flash_size, 2**32 - 1))
        if journal is True:
            journal = _safe_write.default_journal()
        if journal is not None and journal is not False:
            options.journal_dir = _encode_path(journal)
        relay = None
        if progress is not None:
            if not callable(progress):
                raise TypeError(f"progress must be callable, not {type(progress).__name__}")

            def on_phase(_user: Any, phase: int, done: int, total: int, sectors: int) -> None:
                try:
                    progress(_safe_write.PHASES.get(phase, str(phase)), done, total, sectors)
                except BaseException as error:  # the C caller cannot take it
                    if self._callback_error is None:
                        self._callback_error = error
            relay = options.progress = _safe_write.WRITE_PROGRESS_FN(on_phase)
        if not self._lib.has("VardexWriteImage"):
            raise Error(f"{self._lib.path} has no VardexWriteImage; a newer libvardex is needed")
        report = _safe_write.WriteReport(size=ctypes.sizeof(_safe_write.WriteReport))
        status = self._invoke("VardexWriteImage", start, data, len(data), ctypes.byref(options),
                              ctypes.byref(report))
        del relay  # the library held it during the call only
        result = _safe_write.WriteResult.from_report(report, self._message)
        try:
            if status == _safe_write.VERIFY_FAILED:
                raise VerifyFailed(self._message, report.first_difference, report.bytes_differing)
            self._raise_for(status)
        except Error as error:
            error.result = result
            raise
        return result

    def pending_restore(self, journal: Union[PathLike, bool] = True) -> int:
        """How many bytes an interrupted write to this programmer saved in
        ``journal`` (True: the default journal) and has not put back yet; 0
        when none wait. :attr:`message` then lists them; the next write with
        that journal puts them back first."""
        if journal is True:
            journal = _safe_write.default_journal()
        if journal is False or journal is None:
            raise TypeError("pending_restore needs a journal directory")
        if not self._lib.has("VardexPendingRestore"):
            raise Error(f"{self._lib.path} has no VardexPendingRestore; a newer libvardex is needed")
        waiting = ctypes.c_ulonglong(0)
        result = self._invoke("VardexPendingRestore", _encode_path(journal), ctypes.byref(waiting))
        if result == 1:
            return waiting.value
        self._raise_for(result)
        return 0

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
        """Reads ``length`` bytes of the flash from ``start`` straight into memory."""
        start = _check_range("start", start)
        length = _check_range("length", length, 1)
        if not self._lib.has("VardexReadToMem"):
            raise Error(f"{self._lib.path} has no VardexReadToMem; a newer libvardex is needed")
        buffer = ctypes.create_string_buffer(length)
        received = ctypes.c_int(0)
        result = self._invoke("VardexReadToMem", buffer, start, length, ctypes.byref(received))
        if result == _library.REFUSED and received.value < length:
            raise ExchangeFailed(self._message or f"the programmer sent {received.value} of the {length} bytes asked for")
        self._raise_for(result)
        return buffer.raw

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
            length = os.stat(_fspath(path)).st_size
        self._call("Cmd_Verify2", _encode_path(path), _check_range("start", start),
                   _check_range("length", length, 1), 0)

    # ---- flash status registers -----------------------------------------------
    def status(self, count: int = 2) -> bytes:
        """Reads ``count`` status register bytes, register 1 first."""
        count = _check_range("count", count, 0, 4096)
        regs = (ctypes.c_ubyte * max(count, 2))()
        self._call("Cmd_ReadStatus", regs, count)
        return bytes(regs[:count])

    def write_status(self, registers: bytes) -> None:
        """Writes one or two status register bytes, register 1 first."""
        registers = _check_bytes("registers", registers)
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
        self._call("Cmd_ProgCtrlEn", _check_range("mask", mask, 0, 2**32 - 1), _check_number("volts", volts))

    # ---- files and configuration ------------------------------------------------
    def send(self, path: PathLike) -> None:
        """Stores the host file ``path`` on the programmer under its bare name."""
        if not Path(_fspath(path)).is_file():
            raise FileNotFoundError(f"no file {os.fspath(path)}")
        self._call("SendFile", _encode_path(path))

    def config(self, settings: Union[Mapping[str, Any], str]) -> str:
        """Sends a JSON configuration and returns the programmer's answer text.

        ``settings`` is a mapping, or JSON text sent as it is. Either must be
        a JSON object as a programmer takes it: text with comments, trailing
        commas or trailing text, duplicate names, NaN or Infinity is a
        ValueError, and so is a mapping holding NaN or Infinity; None, or
        anything else that is neither a mapping nor a str, is a TypeError.
        Nothing is sent then. A configuration the programmer refuses raises
        :class:`Refused` with its status word, no answer :class:`ExchangeFailed`.
        """
        data = _configuration_text(settings).encode("utf-8")
        if len(data) > _library.CONFIG_TEXT_MAX or b"\0" in data:
            raise ValueError(f"a configuration is at most {_library.CONFIG_TEXT_MAX} bytes without NUL")
        if self._lib.has("VardexSendConfig"):
            self._call("VardexSendConfig", data)
            return self._message
        self._call("SendConfigJson", data)  # 0 whatever came; the text alone tells of an answer
        if not self._message:
            self._raise_for(_library.EXCHANGE_FAILED)
        return self._message

    # ---- plumbing ----------------------------------------------------------
    def _set_timeout(self, milliseconds: int) -> None:
        if not self._lib.has("VardexSetExchangeTimeout"):
            raise Error(f"{self._lib.path} has no VardexSetExchangeTimeout; a newer libvardex is needed")
        self._lib.VardexSetExchangeTimeout(self._handle, milliseconds)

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
