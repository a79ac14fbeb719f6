// The README's program, run as a user would against a simulated programmer.
using System;
using System.Diagnostics;
using System.IO;
using System.Linq;
using System.Reflection;

namespace Vardex.Tests
{
    public static class ExampleTests
    {
        [Test]
        public static void TheReadmeProgramWritesItsImage()
        {
            string example = Path.Combine(Path.GetDirectoryName(Assembly.GetExecutingAssembly().Location), "Example.exe");
            var image = new byte[10000];
            new Random(7).NextBytes(image);
            File.WriteAllBytes("app.bin", image);
            using (var sim = new Simulator("--flash-size", "1M"))
            {
                var start = new ProcessStartInfo("mono", "\"" + example + "\" " + sim.Address + " app.bin")
                {
                    UseShellExecute = false,
                    RedirectStandardOutput = true,
                };
                using (Process run = Process.Start(start))
                {
                    string output = run.StandardOutput.ReadToEnd();
                    run.WaitForExit();
                    Assert.Equal(0, run.ExitCode, "the example's exit status; it said: " + output);
                    Assert.True(output.Contains("3 of 3 sectors changed, 0 erased, 12288 bytes verified"), "its summary: " + output);
                }
                using (var p = new Programmer(sim.Address))
                    Assert.True(p.Read(0x10000, image.Length).SequenceEqual(image), "the flash holds the image");
            }
        }
    }
}
