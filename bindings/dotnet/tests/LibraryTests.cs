// The library-wide callbacks: their wide text arrives whole (UTF-32 wchar_t on
// Linux, UTF-16 on Windows), and a handler's answer goes back.
using System;
using System.Runtime.InteropServices;

namespace Vardex.Tests
{
    public static class LibraryTests
    {
        // A null handle is the one way to make the library notify without a programmer.
        [DllImport("vardex", CallingConvention = CallingConvention.Cdecl)]
        private static extern int FlashErase(IntPtr handle, out IntPtr message);

        [Test]
        public static void NotificationsArriveAsTextAndTakeTheHandlersAnswer()
        {
            string text = null, caption = null;
            bool? question = null;
            Library.Notify = (t, c, q) => { text = t; caption = c; question = q; return true; };
            try
            {
                IntPtr message;
                Assert.Equal(-1, FlashErase(IntPtr.Zero, out message), "a null handle is refused");
            }
            finally
            {
                Library.Notify = null;
            }
            Assert.Equal("尚未联机", text, "the notification's text");
            Assert.True(caption != null && caption.StartsWith("无法执行该操作!") && caption.Contains("FlashErase"),
                        "the caption names the call: " + caption);
            Assert.Equal(false, question.Value, "a notice, not a question");
            Assert.True(Library.BuildDate.Length > 0, "the build date");
        }
    }
}
