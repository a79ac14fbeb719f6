using System;

namespace Vardex
{
    /// <summary>Every failure of a vardex call. Status is the call's result: the programmer's
    /// status word 1..65534, 65535 when the exchange failed, -1 when the library refused the call
    /// before sending anything. ProgrammerMessage is the text that came with it (may be empty).</summary>
    public class VardexException : Exception
    {
        public VardexException(int status, string message, string description)
            : base(description)
        {
            Status = status;
            ProgrammerMessage = message ?? "";
        }

        public int Status { get; private set; }
        public string ProgrammerMessage { get; private set; }

        /// <summary>For a failed Programmer.Write: what it did before it stopped; else null.</summary>
        public WriteResult WriteResult { get; internal set; }
    }

    /// <summary>No connection to the programmer could be made.</summary>
    public class ConnectionFailedException : VardexException
    {
        public ConnectionFailedException(string address, string message)
            : base(NativeMethods.Refused, message, "cannot connect to " + address + ":9002" +
                   (string.IsNullOrEmpty(message) ? "" : ": " + message)) { }
    }

    /// <summary>A request could not be sent, or no complete reply came (status 65535).</summary>
    public class ExchangeFailedException : VardexException
    {
        public ExchangeFailedException(string address, string message)
            : base(NativeMethods.ExchangeFailed, message, string.IsNullOrEmpty(message)
                   ? "no complete reply from " + address : message) { }
    }

    /// <summary>The programmer refused the request (Status 1..65534), or the library refused it
    /// before sending anything (Status -1).</summary>
    public class RefusedException : VardexException
    {
        public RefusedException(int status, string message)
            : base(status, message, "status " + status + (string.IsNullOrEmpty(message) ? "" : ": " + message)) { }
    }

    /// <summary>Progress of a transfer: bytes done and the transfer's size (0 when not known).</summary>
    public class ProgressEventArgs : EventArgs
    {
        public ProgressEventArgs(ulong done, ulong total)
        {
            Done = done;
            Total = total;
        }

        public ulong Done { get; private set; }
        public ulong Total { get; private set; }
    }
}
