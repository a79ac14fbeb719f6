// The safe write: VardexWriteImage's options and result as C# types.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Vardex
{
    /// <summary>How a write treats what the flash already holds.</summary>
    public enum WriteMode
    {
        /// <summary>Read the image's 4 KiB sectors back, erase only those where a bit must rise,
        /// program only those that differ, keep every byte of an erased sector outside the image.</summary>
        Diff = 0,
        /// <summary>Program the whole image as it stands: no read-back, no erase.</summary>
        NoDiff = 1,
        /// <summary>Erase every sector the image touches (bytes outside the image in them are lost),
        /// then program the whole image.</summary>
        Erase = 2,
    }

    /// <summary>What a write checks after programming.</summary>
    public enum VerifyKind
    {
        /// <summary>Every byte of every sector the image touches.</summary>
        Full = 0,
        /// <summary>Every byte of every sector the run erased or programmed.</summary>
        Touched = 1,
        /// <summary>The programmer's three-window check of each programmed run.</summary>
        Sample = 2,
        None = 3,
    }

    /// <summary>The phases of a write, in order.</summary>
    public enum WritePhase
    {
        NotBegun = 0,
        /// <summary>Putting back bytes saved before an interrupted write.</summary>
        Restoring = 1,
        ReadingBack = 2,
        Erasing = 3,
        Programming = 4,
        Verifying = 5,
    }

    /// <summary>Options of Programmer.Write; every default is the safe one.</summary>
    public sealed class WriteOptions
    {
        public WriteOptions()
        {
            Mode = WriteMode.Diff;
            Verify = VerifyKind.Full;
            JournalDirectory = DefaultJournalDirectory;
        }

        public WriteMode Mode { get; set; }
        public VerifyKind Verify { get; set; }

        /// <summary>The flash size the region layout describes, bytes; 0 = the larger of 16 MiB
        /// and the image's end.</summary>
        public uint FlashSize { get; set; }

        /// <summary>Where the bytes a sector erase would lose are saved first, flushed to disk, until
        /// they are back on the flash and checked; a later write with the same directory that finds
        /// bytes an interrupted write left puts them back first. null saves nothing. Default: the
        /// directory the vardex tool uses, created when missing.</summary>
        public string JournalDirectory { get; set; }

        /// <summary>%LOCALAPPDATA%\vardex on Windows; $XDG_STATE_HOME/vardex (when absolute) or ~/.local/state/vardex
        /// elsewhere.</summary>
        public static string DefaultJournalDirectory
        {
            get
            {
                string state;
                if (NativeText.OnWindows)
                    state = Environment.GetFolderPath(Environment.SpecialFolder.LocalApplicationData);
                else
                    state = Environment.GetEnvironmentVariable("XDG_STATE_HOME") is string xdg && xdg.StartsWith("/")
                        ? xdg : Path.Combine(Environment.GetFolderPath(Environment.SpecialFolder.UserProfile), ".local", "state");
                return Path.Combine(state, "vardex");
            }
        }
    }

    /// <summary>What one write did. Sector counts are of 4 KiB sectors.</summary>
    public sealed class WriteResult
    {
        internal WriteResult(NativeWriteResult r, string message)
        {
            Verify = (VerifyKind)r.verify;
            Phase = (WritePhase)r.phase;
            Sectors = r.sectors;
            SectorsChanged = r.sectorsChanged;
            SectorsErased = r.sectorsErased;
            SectorsProgrammed = r.sectorsProgrammed;
            BytesProgrammed = r.bytesProgrammed;
            BytesReadBack = r.bytesReadBack;
            BytesVerified = r.bytesVerified;
            BytesSaved = r.bytesSaved;
            BytesRestored = r.bytesRestored;
            FirstDifference = r.firstDifference;
            BytesDiffering = r.bytesDiffering;
            Message = message;
        }

        /// <summary>The check asked for.</summary>
        public VerifyKind Verify { get; private set; }
        /// <summary>The last phase begun; after a failure, the one that failed.</summary>
        public WritePhase Phase { get; private set; }
        /// <summary>Sectors the image touches (read back and compared in Diff mode).</summary>
        public ulong Sectors { get; private set; }
        public ulong SectorsChanged { get; private set; }
        public ulong SectorsErased { get; private set; }
        public ulong SectorsProgrammed { get; private set; }
        public ulong BytesProgrammed { get; private set; }
        public ulong BytesReadBack { get; private set; }
        public ulong BytesVerified { get; private set; }
        /// <summary>Bytes outside the image saved in the journal before an erase.</summary>
        public ulong BytesSaved { get; private set; }
        /// <summary>Bytes put back first from a journal an interrupted write left.</summary>
        public ulong BytesRestored { get; private set; }
        /// <summary>After a failed check: the first differing flash address.</summary>
        public ulong FirstDifference { get; private set; }
        public ulong BytesDiffering { get; private set; }
        /// <summary>The library's summary of the write, or why it stopped.</summary>
        public string Message { get; private set; }
    }

    /// <summary>Progress of one phase of a write: Done of Total bytes; Sectors is the number of
    /// sectors an Erasing phase erases (0 in the others).</summary>
    public sealed class WriteProgressEventArgs : EventArgs
    {
        internal WriteProgressEventArgs(WritePhase phase, ulong done, ulong total, uint sectors)
        {
            Phase = phase;
            Done = done;
            Total = total;
            Sectors = sectors;
        }

        public WritePhase Phase { get; private set; }
        public ulong Done { get; private set; }
        public ulong Total { get; private set; }
        public uint Sectors { get; private set; }
    }

    /// <summary>The check after programming found bytes that differ from the image (Status -2).</summary>
    public class VerifyFailedException : VardexException
    {
        public VerifyFailedException(string message, ulong firstDifference, ulong bytesDiffering)
            : base(-2, message, string.IsNullOrEmpty(message)
                   ? bytesDiffering + " bytes differ from 0x" + firstDifference.ToString("x") + " on" : message)
        {
            FirstDifference = firstDifference;
            BytesDiffering = bytesDiffering;
        }

        public ulong FirstDifference { get; private set; }
        public ulong BytesDiffering { get; private set; }
    }

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeWriteProgress(IntPtr user, int phase, ulong done, ulong total, uint sectors);

    /// <summary>VardexWriteOptions.</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeWriteOptions
    {
        public uint size;
        public int mode;
        public int verify;
        public uint total;
        public IntPtr journalDir;
        public IntPtr progress;
        public IntPtr progressUser;
    }

    /// <summary>VardexWriteResult.</summary>
    [StructLayout(LayoutKind.Sequential)]
    internal struct NativeWriteResult
    {
        public uint size;
        public int verify;
        public int phase;
        public int reserved;
        public ulong sectors;
        public ulong sectorsChanged;
        public ulong sectorsErased;
        public ulong sectorsProgrammed;
        public ulong bytesProgrammed;
        public ulong bytesReadBack;
        public ulong bytesVerified;
        public ulong bytesSaved;
        public ulong bytesRestored;
        public ulong firstDifference;
        public ulong bytesDiffering;
    }
}
