"""The safe write's options and result, as the library's VardexWriteImage takes and gives them."""
from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Dict

#: progress(phase, done, total, sectors): bytes done of the phase's total; `sectors`
#: is the number of sectors an "erasing" phase erases (0 in the others).
WriteProgressCallback = Callable[[str, int, int, int], None]

MODES: Dict[str, int] = {"diff": 0, "no-diff": 1, "erase": 2}
VERIFY_KINDS: Dict[str, int] = {"full": 0, "touched": 1, "sample": 2, "none": 3}
PHASES: Dict[int, str] = {0: "", 1: "restoring", 2: "reading back", 3: "erasing", 4: "programming",
                          5: "verifying"}
VERIFY_FAILED = -2

#: void (*)(void *user, int phase, unsigned long long done, unsigned long long total, unsigned int sectors)
WRITE_PROGRESS_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int, ctypes.c_ulonglong, ctypes.c_ulonglong,
                                     ctypes.c_uint)


class WriteOptions(ctypes.Structure):
    """VardexWriteOptions."""

    _fields_ = [
        ("size", ctypes.c_uint),
        ("mode", ctypes.c_int),
        ("verify", ctypes.c_int),
        ("total", ctypes.c_uint),
        ("journal_dir", ctypes.c_char_p),
        ("progress", WRITE_PROGRESS_FN),
        ("progress_user", ctypes.c_void_p),
    ]


_COUNTS = ("sectors", "sectors_changed", "sectors_erased", "sectors_programmed", "bytes_programmed",
           "bytes_read_back", "bytes_verified", "bytes_saved", "bytes_restored", "first_difference",
           "bytes_differing")


class WriteReport(ctypes.Structure):
    """VardexWriteResult."""

    _fields_ = [("size", ctypes.c_uint), ("verify", ctypes.c_int), ("phase", ctypes.c_int),
                ("reserved", ctypes.c_int)] + [(name, ctypes.c_ulonglong) for name in _COUNTS]


@dataclass(frozen=True)
class WriteResult:
    """What one safe write did. Sector counts are of 4 KiB sectors; byte counts are bytes.

    ``phase`` is the last phase begun ("reading back", "erasing", ...), after a
    failure the one that failed; ``verify`` the check asked for. The flash's
    sectors the image touches were read back and compared (``sectors``); of
    those ``sectors_changed`` differed, ``sectors_erased`` had to be erased and
    ``sectors_programmed`` were programmed. ``bytes_saved`` were saved in the
    journal before an erase, ``bytes_restored`` put back from one an
    interrupted write left. ``message`` is the library's summary.
    """

    verify: str
    phase: str
    sectors: int
    sectors_changed: int
    sectors_erased: int
    sectors_programmed: int
    bytes_programmed: int
    bytes_read_back: int
    bytes_verified: int
    bytes_saved: int
    bytes_restored: int
    first_difference: int
    bytes_differing: int
    message: str

    @classmethod
    def from_report(cls, report: WriteReport, message: str) -> "WriteResult":
        verify = {v: k for k, v in VERIFY_KINDS.items()}.get(report.verify, str(report.verify))
        return cls(verify=verify, phase=PHASES.get(report.phase, str(report.phase)),
                   message=message, **{name: getattr(report, name) for name in _COUNTS})


def default_journal() -> Path:
    """Where bytes a sector erase would lose are saved first, the same place the
    vardex tool uses: %LOCALAPPDATA%\\vardex on Windows, else
    $XDG_STATE_HOME/vardex (when absolute) or ~/.local/state/vardex. Created
    when missing, for its owner only."""
    if os.name == "nt":
        base = Path(os.environ.get("LOCALAPPDATA") or Path.home() / "AppData" / "Local")
    else:
        state = os.environ.get("XDG_STATE_HOME", "")
        base = Path(state) if state.startswith("/") else Path.home() / ".local" / "state"
    path = base / "vardex"
    path.mkdir(mode=0o700, parents=True, exist_ok=True)
    return path
