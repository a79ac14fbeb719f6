"""The exceptions every vardex call may raise."""


class Error(Exception):
    """Base class of every vardex failure.

    ``result`` is, for a failed :meth:`Programmer.write` or
    :meth:`Programmer.write_bytes`, the :class:`WriteResult` saying what was
    done before the failure; None for other calls.
    """

    result = None


class ConnectionFailed(Error):
    """No connection to the programmer could be made."""


class ExchangeFailed(Error):
    """A request could not be sent, or no complete reply came (status 65535),
    or the reply did not carry what was asked for."""


class Refused(Error):
    """The programmer, or the library before sending, refused the request.

    ``status`` is the programmer's status word (1..65534), or -1 when the
    library refused the call before sending anything; ``message`` is the text
    that came with it.
    """

    def __init__(self, status: int, message: str) -> None:
        super().__init__(f"status {status}: {message}" if message else f"status {status}")
        self.status = status
        self.message = message


class VerifyFailed(Error):
    """The check after a write found bytes that differ from the image:
    ``first_difference`` is the first differing flash address, ``bytes_differing``
    how many differ."""

    def __init__(self, message: str, first_difference: int, bytes_differing: int) -> None:
        super().__init__(message or f"{bytes_differing} bytes differ from 0x{first_difference:x} on")
        self.first_difference = first_difference
        self.bytes_differing = bytes_differing
