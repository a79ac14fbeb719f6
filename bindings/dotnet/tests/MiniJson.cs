// Just enough JSON to read the tests' own table: objects become
// Dictionary<string, object>, arrays List<object>, numbers long, plus string,
// bool and null. Throws FormatException on anything else.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Text;

namespace Vardex.Tests
{
    public static class MiniJson
    {
        public static object Parse(string text)
        {
            int at = 0;
            object value = Value(text, ref at);
            Skip(text, ref at);
            if (at != text.Length) throw new FormatException("trailing text at " + at);
            return value;
        }

        private static object Value(string s, ref int at)
        {
            Skip(s, ref at);
            if (at >= s.Length) throw new FormatException("unexpected end");
            char c = s[at];
            if (c == '{')
            {
                var members = new Dictionary<string, object>();
                ++at;
                if (Next(s, ref at) == '}') { ++at; return members; }
                while (true)
                {
                    Skip(s, ref at);
                    string name = String(s, ref at);
                    if (Next(s, ref at) != ':') throw new FormatException("':' expected at " + at);
                    ++at;
                    members.Add(name, Value(s, ref at));
                    char after = Next(s, ref at);
                    ++at;
                    if (after == '}') return members;
                    if (after != ',') throw new FormatException("',' or '}' expected at " + (at - 1));
                }
            }
            if (c == '[')
            {
                var items = new List<object>();
                ++at;
                if (Next(s, ref at) == ']') { ++at; return items; }
                while (true)
                {
                    items.Add(Value(s, ref at));
                    char after = Next(s, ref at);
                    ++at;
                    if (after == ']') return items;
                    if (after != ',') throw new FormatException("',' or ']' expected at " + (at - 1));
                }
            }
            if (c == '"') return String(s, ref at);
            foreach (var word in new[] { "true", "false", "null" })
                if (string.CompareOrdinal(s, at, word, 0, word.Length) == 0)
                {
                    at += word.Length;
                    return word == "null" ? null : (object)(word == "true");
                }
            int start = at;
            while (at < s.Length && (char.IsDigit(s[at]) || s[at] == '-')) ++at;
            if (start == at) throw new FormatException("unexpected '" + c + "' at " + at);
            return long.Parse(s.Substring(start, at - start), CultureInfo.InvariantCulture);
        }

        private static string String(string s, ref int at)
        {
            if (s[at] != '"') throw new FormatException("string expected at " + at);
            var text = new StringBuilder();
            for (++at; s[at] != '"'; ++at)
            {
                if (s[at] != '\\') { text.Append(s[at]); continue; }
                char escaped = s[++at];
                if (escaped == 'u') { text.Append((char)Convert.ToInt32(s.Substring(at + 1, 4), 16)); at += 4; }
                else text.Append(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
            }
            ++at;
            return text.ToString();
        }

        private static char Next(string s, ref int at)
        {
            Skip(s, ref at);
            if (at >= s.Length) throw new FormatException("unexpected end");
            return s[at];
        }

        private static void Skip(string s, ref int at)
        {
            while (at < s.Length && char.IsWhiteSpace(s[at])) ++at;
        }
    }
}
