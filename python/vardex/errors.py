"""The exceptions every vardex call may raise."""


class Error(Exception):
    """Base class of every vardex failure."""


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
