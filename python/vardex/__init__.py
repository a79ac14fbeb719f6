"""vardex: drive a network SPI flash programmer from Python.

    import vardex

    with vardex.Programmer("10.0.0.7") as p:
        result = p.write("app.bin", start=0x10000)  # read back, erase and program what differs, verify
        print(result.sectors_changed, "sectors changed,", result.bytes_verified, "bytes verified")

The package calls libvardex through ctypes. The library is looked for through
the VARDEX_LIBRARY environment variable, beside this package, then the
system's loader (libvardex.so.1; Vardex.dll on Windows).
"""
from .errors import ConnectionFailed, Error, ExchangeFailed, Refused, VerifyFailed
from .programmer import DEFAULT_FLASH_SIZE, Programmer, ProgressCallback
from .safe_write import WriteProgressCallback, WriteResult
from .simulator import Simulator

__version__ = "1.0.0"
__all__ = [
    "ConnectionFailed",
    "DEFAULT_FLASH_SIZE",
    "Error",
    "ExchangeFailed",
    "Programmer",
    "ProgressCallback",
    "Refused",
    "Simulator",
    "VerifyFailed",
    "WriteProgressCallback",
    "WriteResult",
    "library_path",
]


def library_path() -> str:
    """Loads libvardex if it is not loaded yet and says which file it is."""
    from . import _library

    return _library.load().path
