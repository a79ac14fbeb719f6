using System;
using System.Runtime.InteropServices;

namespace Vardex
{
    /// <summary>What the library does for every handle: its notifications and its trace.</summary>
    public static class Library
    {
        /// <summary>Answers a notification: text, caption, and whether it is a question (OK and
        /// Cancel) rather than a notice (OK only); true answers OK, false Cancel.</summary>
        public delegate bool NotifyHandler(string text, string caption, bool question);

        private static readonly NativeTrace traceRelay = RelayTrace;
        private static readonly NativeNotify notifyRelay = RelayNotify;
        private static NotifyHandler notify;

        [ThreadStatic] private static string lastTrace;

        static Library()
        {
            NativeMethods.VardexSetTraceHandler(traceRelay, IntPtr.Zero);
        }

        /// <summary>The library's debug trace lines (socket and exchange problems), from whichever
        /// thread made the call. Without a handler they are dropped (and kept for the exception of
        /// the call that caused them).</summary>
        public static event Action<string> Trace;

        /// <summary>How notifications are shown. null restores the library's default: a modal
        /// message box on Windows (which fails, and counts as Cancel, without a desktop), stderr
        /// elsewhere. Headless stations set one.</summary>
        public static NotifyHandler Notify
        {
            get { return notify; }
            set
            {
                notify = value;
                NativeMethods.VardexSetNotifyHandler(value == null ? null : notifyRelay, IntPtr.Zero);
            }
        }

        /// <summary>The library's build date text, e.g. "Nov  4 2022   18:09:39".</summary>
        public static string BuildDate
        {
            get
            {
                IntPtr date;
                NativeMethods.GetCompTime(out date);
                return NativeText.FromNarrow(date);
            }
        }

        internal static string TakeLastTrace()
        {
            string line = lastTrace ?? "";
            lastTrace = null;
            return line;
        }

        private static void RelayTrace(IntPtr text, IntPtr user)
        {
            try
            {
                string line = NativeText.FromWide(text).Trim();
                if (line.Length == 0) return;
                lastTrace = line;
                Action<string> handler = Trace;
                if (handler != null) handler(line);
            }
            catch (Exception)  // a trace line is not worth a crash across the library's frames
            {
            }
        }

        private static int RelayNotify(IntPtr text, IntPtr caption, uint style, IntPtr user)
        {
            const int answerOk = 1, answerCancel = 2, okCancel = 49;
            try
            {
                NotifyHandler handler = notify;
                bool ok = handler == null || handler(NativeText.FromWide(text), NativeText.FromWide(caption), style == okCancel);
                return ok ? answerOk : answerCancel;
            }
            catch (Exception)
            {
                return answerCancel;
            }
        }
    }
}
