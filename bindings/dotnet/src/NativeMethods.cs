// The library's exports as P/Invoke declarations. Every export is cdecl.
//
// The library is named "vardex" without prefix or suffix: Windows loads
// vardex.dll, which finds Vardex.dll on its case-insensitive file systems;
// mono and .NET elsewhere probe libvardex.so beside this assembly, then on the
// system's loader path (the -dev package's link, or the one shipped beside
// Vardex.Net.dll). No dllmap is needed.
using System;
using System.Runtime.InteropServices;

namespace Vardex
{
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeProgress(IntPtr user, ulong done, ulong total);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate int NativeNotify(IntPtr text, IntPtr caption, uint style, IntPtr user);

    [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
    internal delegate void NativeTrace(IntPtr text, IntPtr user);

    internal static class NativeMethods
    {
        private const string Library = "vardex";
        private const CallingConvention Cdecl = CallingConvention.Cdecl;

        internal const int Ok = 0;
        internal const int Refused = -1;
        internal const int ExchangeFailed = 65535;
        internal const int PinNameSize = 64;
        internal const int MaxTransferWindow = 64;
        internal const int ConfigTextMax = 4084;

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int OpenDevice(out ProgrammerHandle handle, byte[] ip);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexOpenDeviceTimeout(out ProgrammerHandle handle, byte[] ip, uint milliseconds);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void CloseDevice(ref IntPtr handle);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_GPIO(ProgrammerHandle handle, int pin, int unused, ref int state, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_Reset(ProgrammerHandle handle, int delayMs, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_ProgCtrlEn(ProgrammerHandle handle, uint mask, float value, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_ReadStatus(ProgrammerHandle handle, [Out] byte[] regs, int count, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_WriteStatus(ProgrammerHandle handle, byte[] regs, int count, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int FlashErase(ProgrammerHandle handle, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int FlashErase2(ProgrammerHandle handle, int start, int length, int unused, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_Verify(ProgrammerHandle handle, byte[] path, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int Cmd_Verify2(ProgrammerHandle handle, byte[] path, int start, int length, int unused,
                                               out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexPendingRestore(ProgrammerHandle handle, byte[] journalDir, out ulong bytes,
                                                        out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexSendConfig(ProgrammerHandle handle, byte[] json, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int SendFile(ProgrammerHandle handle, byte[] path, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int FlashRead2(ProgrammerHandle handle, byte[] path, int start, int length, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexReadToMem(ProgrammerHandle handle, [Out] byte[] buffer, uint start, int length,
                                                   out int received, out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexGPIOStateList(ProgrammerHandle handle, IntPtr states, int capacity, out int count,
                                                       out IntPtr message);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void VardexSetProgressHandler(ProgrammerHandle handle, NativeProgress fn, IntPtr user);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void VardexSetExchangeTimeout(ProgrammerHandle handle, uint milliseconds);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void VardexSetTransferWindow(ProgrammerHandle handle, uint frames);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void VardexSetNotifyHandler(NativeNotify fn, IntPtr user);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern void VardexSetTraceHandler(NativeTrace fn, IntPtr user);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int GetCompTime(out IntPtr date);

        [DllImport(Library, CallingConvention = Cdecl)]
        internal static extern int VardexWriteImage(ProgrammerHandle handle, uint start, byte[] data, uint length,
                                                    ref NativeWriteOptions options, ref NativeWriteResult result,
                                                    out IntPtr message);
    }
}
