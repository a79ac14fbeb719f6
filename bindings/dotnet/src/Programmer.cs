using System;
using System.Collections.Generic;
using System.IO;
using System.Net;
using System.Net.Sockets;
using System.Runtime.InteropServices;

namespace Vardex
{
    /// <summary>One connection to a programmer on TCP port 9002.
    ///
    /// Calls block until the programmer has answered and run on the caller's thread. One
    /// Programmer serves one call at a time: calls from several threads wait for each other (one
    /// Programmer per thread runs them side by side). Failures throw RefusedException,
    /// ExchangeFailedException or, from the constructor, ConnectionFailedException; arguments the
    /// library could not send throw ArgumentException before anything is sent. The library writes
    /// its daily log under .\log and its layout files in the current directory.</summary>
    public sealed class Programmer : IDisposable
    {
        private readonly object gate = new object();
        private readonly ProgrammerHandle handle;
        private readonly NativeProgress progressRelay;  // kept alive while the library holds it
        private Exception callbackError;
        private int callerThread;  // the managed thread inside a library call, 0 for none

        /// <summary>Connects to the programmer at address (dotted-quad IPv4).
        /// timeout bounds the connection attempt and then each wait for a reply (null: the
        /// system's connect time-out, then 500 s per reply). window is how many requests a file
        /// transfer keeps in flight, 1..64 (1 waits for each reply; more needs a programmer that
        /// answers frames in order).</summary>
        public Programmer(string address, TimeSpan? timeout = null, int window = 1)
        {
            IPAddress parsed;
            if (address == null) throw new ArgumentNullException("address");
            if (!IPAddress.TryParse(address, out parsed) || parsed.AddressFamily != AddressFamily.InterNetwork ||
                address.Split('.').Length != 4)
                throw new ArgumentException(address + " is not a dotted-quad IPv4 address", "address");
            if (window < 1 || window > NativeMethods.MaxTransferWindow)
                throw new ArgumentOutOfRangeException("window", window, "a transfer window is 1..64 frames");
            uint milliseconds = timeout.HasValue ? Milliseconds(timeout.Value) : 0;
            Address = address;
            Window = window;

            byte[] ip = NativeText.Utf8(address);
            Library.TakeLastTrace();  // the trace handler is installed before the first call
            int result = NativeMethods.VardexOpenDeviceTimeout(out handle, ip, milliseconds);  // 0: the system's bound
            if (result != NativeMethods.Ok)
            {
                handle.Dispose();
                throw new ConnectionFailedException(address, Library.TakeLastTrace());
            }
            if (timeout.HasValue) NativeMethods.VardexSetExchangeTimeout(handle, milliseconds);
            if (window != 1) NativeMethods.VardexSetTransferWindow(handle, (uint)window);
            progressRelay = RelayProgress;
            NativeMethods.VardexSetProgressHandler(handle, progressRelay, IntPtr.Zero);
        }

        /// <summary>The programmer's IPv4 address.</summary>
        public string Address { get; private set; }

        /// <summary>Requests a file transfer keeps in flight.</summary>
        public int Window { get; private set; }

        /// <summary>The text of the programmer's last reply, or why the library refused the last call.</summary>
        public string Message { get; private set; }

        /// <summary>Raised on the calling thread after every 1 KiB chunk of every transfer. An
        /// exception a handler throws is thrown again once the call returns.</summary>
        public event EventHandler<ProgressEventArgs> Progress;

        public void Dispose()
        {
            if (callerThread == Environment.CurrentManagedThreadId)
                throw new InvalidOperationException("a progress handler cannot dispose its own Programmer");
            lock (gate) handle.Dispose();
        }

        /// <summary>True once disposed.</summary>
        public bool IsClosed { get { return handle.IsClosed; } }

        /// <summary>Raised on the calling thread as a Write moves through its phases.</summary>
        public event EventHandler<WriteProgressEventArgs> WriteProgress;

        // ---- flash ------------------------------------------------------------------------------

        /// <summary>Programs data at flash address start and checks it, the safe way by default (see
        /// WriteOptions), and says what it did. A refusal throws RefusedException, a lost connection
        /// ExchangeFailedException, differing bytes after programming VerifyFailedException; each
        /// carries the WriteResult.</summary>
        public WriteResult Write(int start, byte[] data, WriteOptions options = null)
        {
            if (data == null) throw new ArgumentNullException("data");
            CheckRange("start", start, 0, int.MaxValue);
            CheckRange("data.Length", data.Length, 1, int.MaxValue);
            if ((long)start + data.Length > 1L << 31)
                throw new ArgumentOutOfRangeException("data", "the image ends past 2^31");
            options = options ?? new WriteOptions();
            if (options.FlashSize != 0 && (long)start + data.Length > options.FlashSize)
                throw new ArgumentOutOfRangeException("data", "the image ends past the flash's " + options.FlashSize + " bytes");
            if (!Enum.IsDefined(typeof(WriteMode), options.Mode) || !Enum.IsDefined(typeof(VerifyKind), options.Verify))
                throw new ArgumentOutOfRangeException("options", "an unknown mode or verify kind");
            var native = new NativeWriteOptions
            {
                size = (uint)Marshal.SizeOf(typeof(NativeWriteOptions)),
                mode = (int)options.Mode,
                verify = (int)options.Verify,
                total = options.FlashSize,
            };
            var result = new NativeWriteResult { size = (uint)Marshal.SizeOf(typeof(NativeWriteResult)) };
            NativeWriteProgress relay = RelayWriteProgress;
            IntPtr journal = IntPtr.Zero;
            try
            {
                if (options.JournalDirectory != null)
                {
                    Directory.CreateDirectory(options.JournalDirectory);
                    byte[] path = NativeText.Path(options.JournalDirectory, "options.JournalDirectory");
                    journal = Marshal.AllocHGlobal(path.Length);
                    Marshal.Copy(path, 0, journal, path.Length);
                }
                native.journalDir = journal;
                native.progress = Marshal.GetFunctionPointerForDelegate(relay);
                int status = Invoke(delegate (out IntPtr m) {
                    return NativeMethods.VardexWriteImage(handle, (uint)start, data, (uint)data.Length, ref native,
                                                          ref result, out m);
                });
                GC.KeepAlive(relay);  // the library calls it during the call only
                var done = new WriteResult(result, Message);
                try
                {
                    if (status == -2) throw new VerifyFailedException(Message, result.firstDifference, result.bytesDiffering);
                    Check(status);
                }
                catch (VardexException error)
                {
                    error.WriteResult = done;
                    throw;
                }
                return done;
            }
            finally
            {
                if (journal != IntPtr.Zero) Marshal.FreeHGlobal(journal);
            }
        }

        /// <summary>How many bytes an interrupted write to this programmer saved in journalDirectory
        /// (null: the default) and has not put back yet; 0 when none wait. Message then lists them;
        /// the next Write with that journal puts them back first.</summary>
        public ulong PendingRestore(string journalDirectory = null)
        {
            byte[] journal = NativeText.Path(journalDirectory ?? WriteOptions.DefaultJournalDirectory, "journalDirectory");
            ulong waiting = 0;
            int result = Invoke(delegate (out IntPtr m) { return NativeMethods.VardexPendingRestore(handle, journal, out waiting, out m); });
            if (result == 1) return waiting;
            Check(result);
            return 0;
        }

        /// <summary>Write with the bytes of the host file path.</summary>
        public WriteResult WriteFile(string path, int start, WriteOptions options = null)
        {
            if (path == null) throw new ArgumentNullException("path");
            return Write(start, File.ReadAllBytes(path), options);
        }

        /// <summary>Erases the whole chip.</summary>
        public void EraseChip()
        {
            Run(delegate (out IntPtr m) { return NativeMethods.FlashErase(handle, out m); });
        }

        /// <summary>Erases length bytes from start (both multiples of 4096).</summary>
        public void Erase(int start, int length)
        {
            CheckRange("start", start, 0, int.MaxValue);
            CheckRange("length", length, 1, int.MaxValue);
            Run(delegate (out IntPtr m) { return NativeMethods.FlashErase2(handle, start, length, 0, out m); });
        }

        /// <summary>Reads length bytes of the flash from start.</summary>
        public byte[] Read(int start, int length)
        {
            CheckRange("start", start, 0, int.MaxValue);
            CheckRange("length", length, 1, int.MaxValue);
            var data = new byte[length];
            int received = 0;
            Run(delegate (out IntPtr m) {
                return NativeMethods.VardexReadToMem(handle, data, (uint)start, length, out received, out m);
            });
            return data;
        }

        /// <summary>Reads length bytes from start into the host file path.</summary>
        public void ReadToFile(string path, int start, int length)
        {
            byte[] name = NativeText.Path(path, "path");
            CheckRange("start", start, 0, int.MaxValue);
            CheckRange("length", length, 1, int.MaxValue);
            Run(delegate (out IntPtr m) { return NativeMethods.FlashRead2(handle, name, start, length, out m); });
        }

        /// <summary>Uploads the image path to the programmer and has it compare the flash with it:
        /// the whole image from address 0 without start, else three sample windows (beginning,
        /// middle, end) of [start, start + length). A mismatch throws RefusedException.</summary>
        public void Verify(string path, int? start = null, int? length = null)
        {
            SendFile(path);
            byte[] name = NativeText.Path(path, "path");
            if (!start.HasValue)
            {
                Run(delegate (out IntPtr m) { return NativeMethods.Cmd_Verify(handle, name, out m); });
                return;
            }
            int first = CheckRange("start", start.Value, 0, int.MaxValue);
            int size = CheckRange("length", length ?? (int)Math.Min(new FileInfo(path).Length, int.MaxValue), 1, int.MaxValue);
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_Verify2(handle, name, first, size, 0, out m); });
        }

        /// <summary>Stores the host file path on the programmer under its bare name.</summary>
        public void SendFile(string path)
        {
            byte[] name = NativeText.Path(path, "path");
            if (!File.Exists(path)) throw new FileNotFoundException("no file " + path, path);
            Run(delegate (out IntPtr m) { return NativeMethods.SendFile(handle, name, out m); });
        }

        // ---- status registers, GPIO, power, configuration ----------------------------------------

        /// <summary>Reads count (1..3 on most chips) status register bytes, register 1 first.</summary>
        public byte[] ReadStatus(int count = 2)
        {
            CheckRange("count", count, 0, 4096);
            var registers = new byte[Math.Max(count, 2)];
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_ReadStatus(handle, registers, count, out m); });
            Array.Resize(ref registers, count);
            return registers;
        }

        /// <summary>Writes one or two status register bytes, register 1 first.</summary>
        public void WriteStatus(params byte[] registers)
        {
            if (registers == null) throw new ArgumentNullException("registers");
            CheckRange("registers.Length", registers.Length, 1, 2);
            var both = new byte[2];
            Array.Copy(registers, both, registers.Length);
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_WriteStatus(handle, both, registers.Length, out m); });
        }

        /// <summary>Drives GPIO pin (0..255) to value (0 low, 1 high).</summary>
        public void SetGpio(int pin, int value)
        {
            CheckRange("pin", pin, 0, 255);
            int state = CheckRange("value", value, 0, 255);
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_GPIO(handle, pin, 0, ref state, out m); });
            Check(state);  // Cmd_GPIO returns 0 and leaves the programmer's status word in state
        }

        /// <summary>The states of the programmer's GPIO pins by name, e.g. "GPIO5" -> 1.</summary>
        public IDictionary<string, int> GpioStates()
        {
            const int entrySize = NativeMethods.PinNameSize + 4;  // VardexPinState: char name[64]; int state
            int capacity = 64;
            while (true)
            {
                IntPtr states = Marshal.AllocHGlobal(capacity * entrySize);
                try
                {
                    int count = 0;
                    int result = Invoke(delegate (out IntPtr m) {
                        return NativeMethods.VardexGPIOStateList(handle, states, capacity, out count, out m);
                    });
                    if (result == NativeMethods.Refused && count > capacity)
                    {
                        capacity = count;
                        continue;
                    }
                    Check(result);
                    var bytes = new byte[count * entrySize];
                    Marshal.Copy(states, bytes, 0, bytes.Length);
                    var pins = new SortedDictionary<string, int>(StringComparer.Ordinal);
                    for (int i = 0; i < count; ++i)
                        pins[NativeText.FromField(bytes, i * entrySize, NativeMethods.PinNameSize)] =
                            BitConverter.ToInt32(bytes, i * entrySize + NativeMethods.PinNameSize);
                    return pins;
                }
                finally
                {
                    Marshal.FreeHGlobal(states);
                }
            }
        }

        /// <summary>Resets the target: pins 25, 24 and 5 low, delayMs later 24 and 5 high.</summary>
        public void Reset(int delayMs = 100)
        {
            CheckRange("delayMs", delayMs, 0, int.MaxValue);
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_Reset(handle, delayMs, out m); });
        }

        /// <summary>Switches the control outputs in bit mask to volts.</summary>
        public void Power(uint mask, float volts)
        {
            if (float.IsNaN(volts) || float.IsInfinity(volts)) throw new ArgumentOutOfRangeException("volts", volts, "not a voltage");
            Run(delegate (out IntPtr m) { return NativeMethods.Cmd_ProgCtrlEn(handle, mask, volts, out m); });
        }

        /// <summary>Sends a JSON configuration text as it is and returns the programmer's answer.
        /// A configuration the programmer refuses throws RefusedException with its status word.</summary>
        public string Configure(string json)
        {
            if (json == null) throw new ArgumentNullException("json");
            byte[] text = NativeText.Utf8(json);
            if (text.Length - 1 > NativeMethods.ConfigTextMax || json.IndexOf('\0') >= 0)
                throw new ArgumentException("a configuration is at most 4084 bytes without NUL", "json");
            Run(delegate (out IntPtr m) { return NativeMethods.VardexSendConfig(handle, text, out m); });
            return Message;
        }

        // ---- plumbing ----------------------------------------------------------------------------

        internal delegate int NativeCall(out IntPtr message);

        internal void Run(NativeCall call)
        {
            Check(Invoke(call));
        }

        /// <summary>One library call on the handle at a time, none from inside a progress handler;
        /// keeps the message text and throws what a progress handler threw.</summary>
        internal int Invoke(NativeCall call)
        {
            if (callerThread == Environment.CurrentManagedThreadId)
                throw new InvalidOperationException("a progress handler cannot call its own Programmer");
            lock (gate)
            {
                if (handle.IsClosed) throw new ObjectDisposedException("Programmer", "the connection to " + Address + " is closed");
                callerThread = Environment.CurrentManagedThreadId;
                callbackError = null;
                Library.TakeLastTrace();
                try
                {
                    IntPtr message;
                    int result = call(out message);
                    Message = NativeText.FromNarrow(message);
                    if (callbackError != null) throw callbackError;
                    return result;
                }
                finally
                {
                    callerThread = 0;
                    callbackError = null;
                }
            }
        }

        internal void Check(int result)
        {
            if (result == NativeMethods.Ok) return;
            if (result == NativeMethods.ExchangeFailed)
            {
                string trace = Library.TakeLastTrace();
                throw new ExchangeFailedException(Address, Message.Length > 0 ? Message : trace);
            }
            throw new RefusedException(result, Message);
        }

        private void RelayWriteProgress(IntPtr user, int phase, ulong done, ulong total, uint sectors)
        {
            try
            {
                EventHandler<WriteProgressEventArgs> handler = WriteProgress;
                if (handler != null) handler(this, new WriteProgressEventArgs((WritePhase)phase, done, total, sectors));
            }
            catch (Exception error)
            {
                if (callbackError == null) callbackError = error;
            }
        }

        private void RelayProgress(IntPtr user, ulong done, ulong total)
        {
            try
            {
                EventHandler<ProgressEventArgs> handler = Progress;
                if (handler != null) handler(this, new ProgressEventArgs(done, total));
            }
            catch (Exception error)  // it cannot cross the library's frames
            {
                if (callbackError == null) callbackError = error;
            }
        }

        internal static int CheckRange(string name, long value, long low, long high)
        {
            if (value < low || value > high)
                throw new ArgumentOutOfRangeException(name, value, name + " is outside " + low + ".." + high);
            return (int)value;
        }

        private static uint Milliseconds(TimeSpan timeout)
        {
            double milliseconds = Math.Ceiling(timeout.TotalMilliseconds);
            if (milliseconds < 1 || milliseconds > uint.MaxValue)
                throw new ArgumentOutOfRangeException("timeout", timeout, "a time-out is 1 ms to 49 days");
            return (uint)milliseconds;
        }
    }
}
