using System;
using System.Runtime.InteropServices;

namespace Vardex
{
    /// <summary>The library's CProgClient handle: closed (CloseDevice) exactly once, when the
    /// Programmer is disposed or, failing that, finalized. A call in progress keeps it alive.</summary>
    internal sealed class ProgrammerHandle : SafeHandle
    {
        private ProgrammerHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

        protected override bool ReleaseHandle()
        {
            IntPtr client = handle;
            NativeMethods.CloseDevice(ref client);
            return true;
        }
    }
}
