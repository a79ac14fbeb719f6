// Vardex.Programmer against vardex-sim: data round trips with progress, the
// programmer's refusals as exceptions with their status word and text,
// arguments refused before anything is sent, and the handle's lifetime.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Net;
using System.Net.Sockets;

namespace Vardex.Tests
{
    public static class ProgrammerTests
    {
        private const int Start = 0x10000;

        [Test]
        public static void TransfersReportProgressAtEveryWindow()
        {
            foreach (int window in new[] { 1, 8, 64 })
            using (var sim = new Simulator("--flash-size", "1M"))
            using (var p = new Programmer(sim.Address, window: window))
            {
                var calls = new List<ulong>();
                p.Progress += (sender, e) => calls.Add(e.Done);
                File.WriteAllBytes("image.bin", new byte[3000]);  // three chunks, the last one short
                p.SendFile("image.bin");
                Assert.True(calls.SequenceEqual(new ulong[] { 1024, 2048, 3000 }), "progress after every chunk, window " + window);
                p.Erase(Start, 4096);
                calls.Clear();
                byte[] back = p.Read(Start, 3000);
                Assert.True(back.All(b => b == 0xFF), "an erased sector reads back as 0xFF");
                Assert.Equal(3000UL, calls.Last(), "the download's progress ends at its length");
            }
        }

        [Test]
        public static void WritesSayWhatTheyDidInEveryModeAndPhase()
        {
            using (var sim = new Simulator("--flash-size", "1M"))
            using (var p = new Programmer(sim.Address))
            {
                var data = new byte[3000];
                new Random(3).NextBytes(data);
                var phases = new List<WritePhase>();
                p.WriteProgress += (sender, e) => { if (phases.LastOrDefault() != e.Phase) phases.Add(e.Phase); };
                var options = new WriteOptions { FlashSize = 1 << 20, JournalDirectory = null };
                WriteResult first = p.Write(Start, data, options);
                Assert.True(p.Read(Start, data.Length).SequenceEqual(data), "the flash holds the image");
                Assert.True(phases.SequenceEqual(new[] { WritePhase.ReadingBack, WritePhase.Programming, WritePhase.Verifying }),
                            "the phases in order: " + string.Join(", ", phases));
                Assert.Equal(1UL, first.SectorsProgrammed, "a blank sector programmed");
                Assert.Equal(4096UL, first.BytesVerified, "every byte of the sector verified");

                var again = p.Write(Start, data, options);
                Assert.Equal(0UL, again.SectorsChanged + again.SectorsErased + again.SectorsProgrammed, "nothing to do the second time");
                options.Mode = WriteMode.Erase;
                options.Verify = VerifyKind.None;
                var erased = p.Write(Start, data, options);
                Assert.Equal(1UL, erased.SectorsErased, "erase mode erases the sector");
                Assert.Equal(0UL, erased.BytesVerified, "no verify");
                Assert.Equal(VerifyKind.None, erased.Verify, "the verify kind asked for");
                options.Mode = (WriteMode)7;
                Assert.Throws<ArgumentOutOfRangeException>(() => p.Write(Start, data, options), "an unknown mode");
                Assert.Throws<ArgumentNullException>(() => p.Write(Start, null), "no data");
                options.Mode = WriteMode.Diff;
                Assert.Throws<ArgumentOutOfRangeException>(() => p.Write((1 << 20) - 100, data, options), "past the flash's end");
            }
        }

        [Test]
        public static void RefusalsCarryTheStatusWordAndTheProgrammersText()
        {
            var cases = new Dictionary<string, KeyValuePair<Action<Programmer>, int>>
            {
                { "unaligned erase", Case(p => p.Erase(0x1001, 0x1000), 2) },
                { "erase past the end", Case(p => p.Erase(0, 2 << 20), 2) },
                { "too many volts", Case(p => p.Power(1, 9.0f), 2) },
                { "four registers", Case(p => p.ReadStatus(4), 2) },
                { "read past the end", Case(p => p.Read(2 << 20, 2), 2) },
                { "read into a file past the end", Case(p => p.ReadToFile("back.bin", 2 << 20, 4), 2) },
            };
            using (var sim = new Simulator("--flash-size", "1M"))
            using (var p = new Programmer(sim.Address))
            {
                foreach (var c in cases)
                {
                    var refused = Assert.Throws<RefusedException>(() => c.Value.Key(p), c.Key);
                    Assert.Equal(c.Value.Value, refused.Status, c.Key);
                    Assert.True(refused.ProgrammerMessage.Length > 0 && refused.ProgrammerMessage == p.Message, c.Key + " has the text");
                    p.SetGpio(5, 1);  // the connection still serves
                }
            }
        }

        [Test]
        public static void NonAsciiNamesAndTextsKeepTheirCharacters()
        {
            using (var sim = new Simulator("--flash-size", "1M"))
            using (var p = new Programmer(sim.Address))
            {
                File.WriteAllBytes("prüfung-镜像.bin", new byte[] { 1, 2, 3 });
                p.SendFile("prüfung-镜像.bin");
                p.Erase(0, 4096);
                var mismatch = Assert.Throws<RefusedException>(() => p.Verify("prüfung-镜像.bin"), "verify a blank sector");
                Assert.Equal(4, mismatch.Status, "verify mismatch");
                Assert.True(p.Configure("{\"name\":\"Prüfstand 3\"}").Contains("stored"), "the configuration is stored");
            }
        }

        [Test]
        public static void ArgumentsTheLibraryCannotSendAreRefusedBeforeSending()
        {
            var sim = new Simulator("--flash-size", "1M");
            using (var p = new Programmer(sim.Address))
            {
                Assert.Throws<ArgumentOutOfRangeException>(() => p.Erase(-1, 4096), "negative start");
                Assert.Throws<ArgumentOutOfRangeException>(() => p.Read(0, 0), "nothing to read");
                Assert.Throws<ArgumentOutOfRangeException>(() => p.SetGpio(256, 1), "pin 256");
                Assert.Throws<ArgumentOutOfRangeException>(() => p.ReadStatus(-1), "negative count");
                Assert.Throws<ArgumentOutOfRangeException>(() => p.WriteStatus(new byte[3]), "three registers");
                Assert.Throws<ArgumentOutOfRangeException>(() => p.Power(1, float.NaN), "NaN volts");
                Assert.Throws<ArgumentException>(() => p.Configure(new string('x', 5000)), "a long configuration");
                Assert.Throws<ArgumentNullException>(() => p.Configure(null), "no configuration");
                Assert.Throws<FileNotFoundException>(() => p.SendFile("missing.bin"), "a missing file");
                Assert.Throws<ArgumentException>(() => p.SendFile("a\0b"), "a NUL in a path");
            }
            Assert.Throws<ArgumentOutOfRangeException>(() => new Programmer(sim.Address, window: 0), "window 0");
            Assert.Throws<ArgumentOutOfRangeException>(() => new Programmer(sim.Address, window: 65), "window 65");
            Assert.Throws<ArgumentOutOfRangeException>(() => new Programmer(sim.Address, TimeSpan.Zero), "no time at all");
            Assert.Throws<ArgumentException>(() => new Programmer("10.0.0"), "three numbers");
            sim.Dispose();
            Assert.True(sim.Summary.Contains("frames served"), "the simulator's summary: " + sim.Summary);
            foreach (string command in new[] { "CMD_ERASE", "CMD_READ_FILE", "CMD_GPIO", "CMD_READ_STATUS", "CMD_CREATE_FILE" })
                Assert.Equal(0L, sim.Served(command), command + " frames served");
        }

        [Test]
        public static void StatusRegistersGpioAndReset()
        {
            using (var sim = new Simulator("--flash-size", "1M"))
            using (var p = new Programmer(sim.Address))
            {
                p.WriteStatus(0x1c, 0x02);
                Assert.True(p.ReadStatus(2).SequenceEqual(new byte[] { 0x1c, 0x02 }), "status registers read back");
                p.SetGpio(7, 1);
                p.SetGpio(24, 0);
                IDictionary<string, int> states = p.GpioStates();
                Assert.Equal(1, states["GPIO7"], "GPIO7");
                Assert.Equal(0, states["GPIO24"], "GPIO24");
                p.Reset(0);
                p.Power(1, 3.3f);
            }
        }

        [Test]
        public static void FailedExchangesAndConnections()
        {
            using (var sim = new Simulator("--drop-after", "1"))
            using (var p = new Programmer(sim.Address))
            {
                p.SetGpio(5, 1);
                var failed = Assert.Throws<ExchangeFailedException>(() => p.SetGpio(5, 0), "after the drop");
                Assert.Equal(65535, failed.Status, "the exchange's status");
            }
            using (var sim = new Simulator("--status-at", "1=7"))
            using (var p = new Programmer(sim.Address))
            {
                var refused = Assert.Throws<RefusedException>(() => p.Configure("{\"spi_mhz\": 40}"), "a refused configuration");
                Assert.Equal(7, refused.Status, "the programmer's status word");
                Assert.Equal("injected status 7", refused.ProgrammerMessage, "the programmer's text");
            }
            using (var sim = new Simulator("--stall-after", "0"))
            using (var p = new Programmer(sim.Address, TimeSpan.FromMilliseconds(300)))
                Assert.Throws<ExchangeFailedException>(() => p.Configure("{}"), "a configuration nobody answers");
            using (var queueFull = new FullAcceptQueue())
                Assert.Throws<ConnectionFailedException>(() => new Programmer(queueFull.Address, TimeSpan.FromMilliseconds(300)),
                                                         "a connect bounded by the time-out, not the system's minutes");
            string gone;
            using (var sim = new Simulator()) gone = sim.Address;
            var unreachable = Assert.Throws<ConnectionFailedException>(() => new Programmer(gone), "nobody listens");
            Assert.True(unreachable.Message.Contains("refused"), "the reason from the library's trace: " + unreachable.Message);
        }

        [Test]
        public static void DisposedProgrammersAndProgressHandlers()
        {
            using (var sim = new Simulator("--flash-size", "1M"))
            {
                var p = new Programmer(sim.Address);
                p.Progress += (sender, e) => { throw new InvalidOperationException("stop"); };
                File.WriteAllBytes("image.bin", new byte[2048]);
                var stopped = Assert.Throws<InvalidOperationException>(() => p.SendFile("image.bin"), "the handler's exception");
                Assert.Equal("stop", stopped.Message, "it is the handler's own");
                p.Dispose();
                p.Dispose();
                Assert.True(p.IsClosed, "closed");
                Assert.Throws<ObjectDisposedException>(() => p.SetGpio(5, 1), "a call after Dispose");

                var q = new Programmer(sim.Address);
                q.Progress += (sender, e) => q.ReadStatus(1);
                Assert.Throws<InvalidOperationException>(() => q.SendFile("image.bin"), "a call from the handler");
                q.Dispose();
            }
        }

        /// <summary>A listener on port 9002 of a loopback address of its own that never accepts, its
        /// queue full: new connection attempts go unanswered.</summary>
        private sealed class FullAcceptQueue : IDisposable
        {
            private readonly Socket listener = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
            private readonly List<Socket> held = new List<Socket>();

            public FullAcceptQueue()
            {
                var random = new Random();
                while (Address == null)
                {
                    string address = "127." + random.Next(1, 255) + "." + random.Next(1, 255) + "." + random.Next(1, 255);
                    try
                    {
                        listener.Bind(new IPEndPoint(IPAddress.Parse(address), 9002));
                        Address = address;
                    }
                    catch (SocketException)
                    {
                    }
                }
                listener.Listen(0);
                while (true)
                {
                    var client = new Socket(AddressFamily.InterNetwork, SocketType.Stream, ProtocolType.Tcp);
                    IAsyncResult attempt = client.BeginConnect(Address, 9002, null, null);
                    if (!attempt.AsyncWaitHandle.WaitOne(200))
                    {
                        client.Close();
                        return;
                    }
                    client.EndConnect(attempt);
                    held.Add(client);
                }
            }

            public string Address { get; private set; }

            public void Dispose()
            {
                foreach (Socket client in held) client.Close();
                listener.Close();
            }
        }

        private static KeyValuePair<Action<Programmer>, int> Case(Action<Programmer> call, int status)
        {
            return new KeyValuePair<Action<Programmer>, int>(call, status);
        }
    }
}
