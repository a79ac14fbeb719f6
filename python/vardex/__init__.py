"""vardex: drive a network SPI flash programmer from Python.

    import vardex

    with vardex.Programmer("10.0.0.7") as p:
        p.write("app.bin", start=0x10000, erase=True)
        p.verify("app.bin", start=0x10000)

The package calls libvardex through ctypes. The library is looked for through
the VARDEX_LIBRARY environment variable, beside this package, then the
system's loader (libvardex.so.1; Vardex.dll on Windows).
"""
from .errors import ConnectionFailed, Error, ExchangeFailed, Refused
from .programmer import DEFAULT_FLASH_SIZE, Programmer, ProgressCallback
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
    "library_path",
]


def library_path() -> str:
    """Loads libvardex if it is not loaded yet and says which file it is."""
    from . import _library

    return _library.load().path
