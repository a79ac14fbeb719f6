"""vardex-sim, the simulated programmer, as a context manager for tests."""
from __future__ import annotations

import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from typing import Optional, Sequence

from .errors import Error

_READY = b"listening on"


def _die_with_parent() -> None:
    """Linux: the simulator gets SIGTERM when the process that started it ends,
    so a test run that is killed leaves no programmer behind."""
    import ctypes

    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


class Simulator:
    """Runs ``vardex-sim`` on a loopback address until stopped.

    >>> with vardex.Simulator() as sim, vardex.Programmer(sim.address) as p:
    ...     p.erase()

    ``address`` is the IPv4 address to listen on (port 9002); by default a
    free one in 127.0.0.0/8 is picked, so parallel tests never collide.
    ``args`` are further vardex-sim options (``["--flash-size", "1M"]``, fault
    triggers such as ``["--drop-after", "3"]``; see ``vardex-sim --help``).
    The program is ``executable``, else $VARDEX_SIM, else vardex-sim on PATH.
    """

    def __init__(
        self,
        address: Optional[str] = None,
        *,
        args: Sequence[str] = (),
        executable: Optional[str] = None,
        startup_timeout: float = 10.0,
    ) -> None:
        self._requested = address
        self._args = list(args)
        self._executable = executable or os.environ.get("VARDEX_SIM") or shutil.which("vardex-sim")
        self._startup_timeout = startup_timeout
        self._process: Optional[subprocess.Popen] = None
        self.address: Optional[str] = None
        #: What vardex-sim printed when it stopped (frames served per command).
        self.summary = ""

    def start(self) -> "Simulator":
        """Starts the simulator; returns once it accepts connections."""
        if self._process is not None:
            raise Error("the simulator is running already")
        if not self._executable:
            raise FileNotFoundError("vardex-sim not found: put it on PATH or set VARDEX_SIM")
        attempts = 1 if self._requested else 20
        failure = ""
        for _ in range(attempts):
            address = self._requested or "127.{}.{}.{}".format(*(random.randint(1, 254) for _ in range(3)))
            failure = self._try_start(address)
            if not failure:
                self.address = address
                return self
        raise Error(f"vardex-sim did not start: {failure}")

    def _try_start(self, address: str) -> str:
        errors = tempfile.TemporaryFile()
        process = subprocess.Popen(
            [self._executable, "--listen", address, *self._args],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=errors,
            preexec_fn=_die_with_parent if sys.platform.startswith("linux") else None,
        )
        deadline = time.monotonic() + self._startup_timeout
        line = b""
        while _READY not in line:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
                process.kill()
                process.wait()
                return f"no answer within {self._startup_timeout} s"
            line = process.stdout.readline()
            if not line:  # it exited: address taken, bad option, ...
                process.wait()
                errors.seek(0)
                return errors.read().decode(errors="replace").strip() or f"exit status {process.returncode}"
        errors.close()
        self._process = process
        return ""

    def stop(self) -> None:
        """Stops the simulator (SIGTERM) and waits for it; idempotent."""
        process, self._process = self._process, None
        if process is None:
            return
        process.terminate()
        try:
            out, _ = process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            out, _ = process.communicate()
        self.summary = out.decode(errors="replace")

    @property
    def running(self) -> bool:
        return self._process is not None and self._process.poll() is None

    def __enter__(self) -> "Simulator":
        return self.start()

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def __repr__(self) -> str:
        return f"<vardex.Simulator {self.address or '-'}{' running' if self.running else ''}>"
