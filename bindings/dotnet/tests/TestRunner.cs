// A small test runner: every public static method marked [Test] in this
// assembly runs once, in name order; a failure is an exception. Exit status 0
// when all pass, 1 otherwise. Arguments, when given, select tests by name part.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;

namespace Vardex.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    public sealed class TestAttribute : Attribute { }

    public static class Assert
    {
        public static void True(bool condition, string what)
        {
            if (!condition) throw new Exception("expected: " + what);
        }

        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new Exception(what + ": expected " + expected + ", got " + actual);
        }

        public static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException error)
            {
                return error;
            }
            catch (Exception error)
            {
                throw new Exception(what + ": expected " + typeof(TException).Name + ", got " + error.GetType().Name +
                                    ": " + error.Message);
            }
            throw new Exception(what + ": expected " + typeof(TException).Name + ", nothing was thrown");
        }
    }

    public static class TestRunner
    {
        public static int Main(string[] filters)
        {
            var tests = Assembly.GetExecutingAssembly().GetTypes()
                .SelectMany(t => t.GetMethods(BindingFlags.Public | BindingFlags.Static))
                .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0)
                .Select(m => new { Name = m.DeclaringType.Name + "." + m.Name, Method = m })
                .Where(t => filters.Length == 0 || filters.Any(f => t.Name.Contains(f)))
                .OrderBy(t => t.Name, StringComparer.Ordinal)
                .ToList();
            int failed = 0;
            foreach (var test in tests)
            {
                string scratch = Path.Combine(Path.GetTempPath(), "vardex-dotnet-" + Guid.NewGuid().ToString("N"));
                Directory.CreateDirectory(scratch);  // the library writes its log and layout files here
                Directory.SetCurrentDirectory(scratch);
                Environment.SetEnvironmentVariable("XDG_STATE_HOME", Path.Combine(scratch, "state"));  // the default journal
                try
                {
                    test.Method.Invoke(null, null);
                    Console.WriteLine("pass  " + test.Name);
                }
                catch (TargetInvocationException error)
                {
                    ++failed;
                    Console.WriteLine("FAIL  " + test.Name + ": " + error.InnerException);
                }
                finally
                {
                    Directory.SetCurrentDirectory(Path.GetTempPath());
                    Directory.Delete(scratch, true);
                }
            }
            Console.WriteLine("{0} of {1} tests passed", tests.Count - failed, tests.Count);
            return failed == 0 && tests.Count > 0 ? 0 : 1;
        }
    }
}
