// vardex-sim on a loopback address of its own, for one test.
using System;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;

namespace Vardex.Tests
{
    public sealed class Simulator : IDisposable
    {
        private static readonly Random random = new Random();
        private Process process;

        /// <summary>Starts $VARDEX_SIM with the options on a free random 127.a.b.c address.</summary>
        public Simulator(params string[] options) : this(null, options) { }

        /// <summary>Starts $VARDEX_SIM with the options on address (null: a free random one).</summary>
        public Simulator(string address, string[] options)
        {
            string program = Environment.GetEnvironmentVariable("VARDEX_SIM");
            if (string.IsNullOrEmpty(program)) throw new InvalidOperationException("VARDEX_SIM is not set");
            string failure = "";
            for (int attempt = 0; attempt < (address == null ? 20 : 1) && process == null; ++attempt)
            {
                string listen = address;
                if (listen == null)
                    lock (random) listen = "127." + random.Next(1, 255) + "." + random.Next(1, 255) + "." + random.Next(1, 255);
                failure = TryStart(program, listen, options);
                if (failure.Length == 0) Address = listen;
            }
            if (process == null) throw new InvalidOperationException("vardex-sim did not start: " + failure);
        }

        public string Address { get; private set; }

        /// <summary>What vardex-sim printed when it stopped (frames served per command).</summary>
        public string Summary { get; private set; }

        private string TryStart(string program, string address, string[] options)
        {
            var start = new ProcessStartInfo(program, "--listen " + address + " " + string.Join(" ", options))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
                RedirectStandardError = true,
                RedirectStandardInput = true,
            };
            Process started = Process.Start(start);
            var line = started.StandardOutput.ReadLineAsync();
            if (line.Wait(10000) && line.Result != null && line.Result.Contains("listening on"))
            {
                process = started;
                return "";
            }
            string errors = started.HasExited ? started.StandardError.ReadToEnd() : "no answer within 10 s";
            if (!started.HasExited) started.Kill();
            started.WaitForExit();
            return errors.Trim();
        }

        /// <summary>Stops it (SIGTERM, so it prints its summary) and waits; idempotent.</summary>
        public void Dispose()
        {
            Process running = process;
            process = null;
            if (running == null) return;
            Terminate(running.Id);
            if (!running.WaitForExit(10000)) running.Kill();
            running.WaitForExit();
            Summary = running.StandardOutput.ReadToEnd();
        }

        /// <summary>Frames of one command the simulator answered, from its summary.</summary>
        public long Served(string command)
        {
            foreach (string line in (Summary ?? "").Split('\n'))
            {
                string[] parts = line.Trim().Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
                if (parts.Length == 2 && parts[0] == command) return long.Parse(parts[1]);
            }
            return 0;
        }

        [DllImport("libc", EntryPoint = "kill")]
        private static extern int Kill(int pid, int signal);

        private static void Terminate(int pid)
        {
            const int sigterm = 15;  // the tests run on Linux only
            Kill(pid, sigterm);
        }
    }
}
