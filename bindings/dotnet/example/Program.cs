using System;
using System.IO;
using Vardex;

static class Program
{
    static int Main(string[] args)  // Program.exe ADDRESS IMAGE
    {
        byte[] image = File.ReadAllBytes(args[1]);
        using (var programmer = new Programmer(args[0], timeout: TimeSpan.FromSeconds(10)))
        {
            programmer.WriteProgress += (sender, e) => Console.Write("\r{0,-12} {1,9} of {2} bytes ", e.Phase, e.Done, e.Total);
            try
            {
                WriteResult result = programmer.Write(0x10000, image);
                Console.WriteLine("\n{0} of {1} sectors changed, {2} erased, {3} bytes verified",
                                  result.SectorsChanged, result.Sectors, result.SectorsErased, result.BytesVerified);
                programmer.SetGpio(5, 1);  // e.g. a "pass" lamp on the fixture
                return 0;
            }
            catch (VardexException error)  // RefusedException, ExchangeFailedException, VerifyFailedException
            {
                Console.WriteLine("\nfailed with status {0}: {1}", error.Status, error.Message);
                return 1;
            }
        }
    }
}
