// The library's narrow and wide texts. On Windows the texts the library gives
// (message, pin names) are in the OEM code page and the paths it takes in the
// ANSI code page (UTF-8 when the program's manifest makes that the active code
// page); elsewhere both are UTF-8. wchar_t, in the callbacks, is UTF-16 on
// Windows (2 bytes) and UTF-32 elsewhere (4 bytes).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;

namespace Vardex
{
    internal static class NativeText
    {
        internal static readonly bool OnWindows = Environment.OSVersion.Platform == PlatformID.Win32NT;

        private static Encoding message;
        private static Encoding path;

        [DllImport("kernel32.dll")]
        private static extern uint GetOEMCP();

        [DllImport("kernel32.dll")]
        private static extern uint GetACP();

        /// <summary>The code page of every text the library gives.</summary>
        internal static Encoding MessageEncoding
        {
            get
            {
                if (message == null)
                    message = OnWindows ? Encoding.GetEncoding((int)GetOEMCP()) : new UTF8Encoding(false);
                return message;
            }
        }

        /// <summary>The code page the library takes paths in; a character it cannot hold is an error,
        /// never a '?' that names another file.</summary>
        internal static Encoding PathEncoding
        {
            get
            {
                if (path == null)
                {
                    int codePage = OnWindows ? (int)GetACP() : 65001;
                    path = Encoding.GetEncoding(codePage, EncoderFallback.ExceptionFallback, DecoderFallback.ReplacementFallback);
                }
                return path;
            }
        }

        /// <summary>A NUL-terminated narrow text from the library; null gives "".</summary>
        internal static string FromNarrow(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return MessageEncoding.GetString(bytes);
        }

        /// <summary>The NUL-terminated bytes of a narrow text at the start of a fixed field.</summary>
        internal static string FromField(byte[] field, int offset, int size)
        {
            int length = 0;
            while (length < size && field[offset + length] != 0) ++length;
            return MessageEncoding.GetString(field, offset, length);
        }

        /// <summary>A NUL-terminated wide text (wchar_t *) from a callback.</summary>
        internal static string FromWide(IntPtr text)
        {
            if (text == IntPtr.Zero) return "";
            if (OnWindows) return Marshal.PtrToStringUni(text);
            var units = new List<byte>();
            for (int offset = 0; ; offset += 4)
            {
                int unit = Marshal.ReadInt32(text, offset);
                if (unit == 0) break;
                units.AddRange(BitConverter.GetBytes(unit));
            }
            return new UTF32Encoding(!BitConverter.IsLittleEndian, false).GetString(units.ToArray());
        }

        /// <summary>A path as the NUL-terminated narrow text the library takes.</summary>
        internal static byte[] Path(string value, string name)
        {
            if (value == null) throw new ArgumentNullException(name);
            if (value.IndexOf('\0') >= 0) throw new ArgumentException("a path holds no NUL", name);
            try
            {
                return Terminated(PathEncoding.GetBytes(value));
            }
            catch (EncoderFallbackException)
            {
                throw new ArgumentException("the path " + value + " cannot be written in the code page " +
                                            PathEncoding.WebName + " the library takes", name);
            }
        }

        /// <summary>Text sent as it is (UTF-8), NUL-terminated.</summary>
        internal static byte[] Utf8(string value)
        {
            return Terminated(new UTF8Encoding(false).GetBytes(value));
        }

        private static byte[] Terminated(byte[] bytes)
        {
            var terminated = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, terminated, 0, bytes.Length);
            return terminated;
        }
    }
}
