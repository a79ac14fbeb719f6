// The safe-write cases of tests/safe_write_cases.json, the table the C API and
// Python suites run too, through Programmer.Write.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;

namespace Vardex.Tests
{
    public static class SafeWriteTableTests
    {
        [Test]
        public static void EveryCaseOfTheTable()
        {
            string file = Environment.GetEnvironmentVariable("VARDEX_SAFE_WRITE_CASES");
            var table = (Dictionary<string, object>)MiniJson.Parse(File.ReadAllText(file));
            int flashSize = (int)(long)table["flash_size"];
            var failures = new List<string>();
            foreach (Dictionary<string, object> c in (List<object>)table["cases"])
            {
                string failure = Run(c, flashSize);
                if (failure != null) failures.Add(c["name"] + ": " + failure);
            }
            Assert.True(failures.Count == 0, "every case as the table says\n  " + string.Join("\n  ", failures));
        }

        [Test]
        public static void AWriteCutOffAfterItsEraseIsFinishedByTheNext()
        {
            // The table's unaligned case, dropped right after the erase (frame 11).
            var table = (Dictionary<string, object>)MiniJson.Parse(File.ReadAllText(
                Environment.GetEnvironmentVariable("VARDEX_SAFE_WRITE_CASES")));
            int flashSize = (int)(long)table["flash_size"];
            var c = ((List<object>)table["cases"]).Cast<Dictionary<string, object>>().First(e => (string)e["name"] == "unaligned over old data");
            var prior = Enumerable.Repeat((byte)0xFF, flashSize).ToArray();
            Lay(prior, Number(Entry(c["prior"]), "start"), ImageOf(Entry(c["prior"])));
            byte[] data = ImageOf(Entry(c["image"]));
            int start = Number(Entry(c["image"]), "start");
            string flashFile = Path.GetFullPath("flash.bin");
            File.WriteAllBytes(flashFile, prior);
            var options = new WriteOptions { FlashSize = (uint)flashSize, JournalDirectory = Path.GetFullPath("journal") };
            string[] sim = { "--flash-size", flashSize.ToString(), "--flash-file", flashFile };

            string address;
            using (var cut = new Simulator(sim.Concat(new[] { "--drop-after", "11" }).ToArray()))
            {
                address = cut.Address;
                using (var p = new Programmer(address))
                {
                    var failed = Assert.Throws<ExchangeFailedException>(() => p.Write(start, data, options), "cut off");
                    Assert.Equal(3192UL, failed.WriteResult.BytesSaved, "bytes saved before the erase");
                }
                using (var p = new Programmer(address))
                    Assert.Equal(3192UL, p.PendingRestore(options.JournalDirectory), "bytes waiting");
            }
            using (new Simulator(address, sim))
            using (var p = new Programmer(address))
            {
                Assert.Equal(3192UL, p.Write(start, data, options).BytesRestored, "bytes put back first");
                Assert.Equal(0UL, p.PendingRestore(options.JournalDirectory), "nothing waits any more");
            }
            Assert.True(File.ReadAllBytes(flashFile).SequenceEqual(ExpectedFlash("image", prior, start, data)), "the flash holds all of it");
        }

        private static string Run(Dictionary<string, object> c, int flashSize)
        {
            var image = Entry(c["image"]);
            int start = Number(image, "start");
            byte[] data = ImageOf(image);
            var prior = Enumerable.Repeat((byte)0xFF, flashSize).ToArray();
            if (c.ContainsKey("prior")) Lay(prior, Number(Entry(c["prior"]), "start"), ImageOf(Entry(c["prior"])));
            string flashFile = Path.GetFullPath("flash.bin");
            File.WriteAllBytes(flashFile, prior);
            string journal = Path.GetFullPath("journal-" + c["name"]);

            var options = new List<string> { "--flash-size", flashSize.ToString(), "--flash-file", flashFile };
            if (c.ContainsKey("sim")) options.AddRange(((List<object>)c["sim"]).Cast<string>());
            int status = 0;
            WriteResult result;
            using (var sim = new Simulator(options.ToArray()))
            using (var p = new Programmer(sim.Address))
            {
                try
                {
                    result = p.Write(start, data, new WriteOptions { FlashSize = (uint)flashSize, JournalDirectory = journal });
                }
                catch (VardexException error)
                {
                    status = error.Status;
                    result = error.WriteResult;
                }
            }
            var got = new Dictionary<string, object>
            {
                { "result", (long)status }, { "phase", PhaseName(result.Phase) }, { "sectors", (long)result.Sectors },
                { "sectors_changed", (long)result.SectorsChanged }, { "sectors_erased", (long)result.SectorsErased },
                { "sectors_programmed", (long)result.SectorsProgrammed },
                { "bytes_programmed", (long)result.BytesProgrammed }, { "bytes_verified", (long)result.BytesVerified },
                { "bytes_saved", (long)result.BytesSaved },
            };
            var expect = Entry(c["expect"]);
            foreach (var wanted in expect.Where(e => e.Key != "flash"))
                if (!got.ContainsKey(wanted.Key) || !Equals(got[wanted.Key], wanted.Value))
                    return wanted.Key + " is " + (got.ContainsKey(wanted.Key) ? got[wanted.Key] : "not known") +
                           ", the table says " + wanted.Value;
            byte[] flash = File.ReadAllBytes(flashFile);
            byte[] expected = ExpectedFlash((string)expect["flash"], prior, start, data);
            return flash.SequenceEqual(expected) ? null : "the flash does not hold " + expect["flash"];
        }

        private static byte[] ExpectedFlash(string kind, byte[] prior, int start, byte[] image)
        {
            var flash = (byte[])prior.Clone();
            if (kind == "image") Lay(flash, start, image);
            if (kind == "erased")
            {
                int first = start / 4096 * 4096, end = (start + image.Length + 4095) / 4096 * 4096;
                Lay(flash, first, Enumerable.Repeat((byte)0xFF, end - first).ToArray());
            }
            return flash;
        }

        /// <summary>The table's byte generator: a 31-bit LCG, one byte per step.</summary>
        private static byte[] Generated(long seed, int length)
        {
            var bytes = new byte[length];
            long x = seed;
            for (int i = 0; i < length; ++i)
            {
                x = (x * 1103515245 + 12345) % (1L << 31);
                bytes[i] = (byte)((x >> 16) & 0xFF);
            }
            return bytes;
        }

        private static byte[] ImageOf(Dictionary<string, object> entry)
        {
            byte[] data = Generated((long)entry["seed"], Number(entry, "length"));
            if (entry.ContainsKey("patches"))
                foreach (Dictionary<string, object> patch in (List<object>)entry["patches"])
                    Lay(data, Number(patch, "offset"), Generated((long)patch["seed"], Number(patch, "length")));
            return data;
        }

        private static void Lay(byte[] into, int at, byte[] bytes)
        {
            Buffer.BlockCopy(bytes, 0, into, at, bytes.Length);
        }

        private static string PhaseName(WritePhase phase)
        {
            switch (phase)
            {
                case WritePhase.Restoring: return "restoring";
                case WritePhase.ReadingBack: return "reading back";
                case WritePhase.Erasing: return "erasing";
                case WritePhase.Programming: return "programming";
                case WritePhase.Verifying: return "verifying";
                default: return "";
            }
        }

        private static Dictionary<string, object> Entry(object value)
        {
            return (Dictionary<string, object>)value;
        }

        private static int Number(Dictionary<string, object> entry, string name)
        {
            return checked((int)(long)entry[name]);
        }
    }
}
