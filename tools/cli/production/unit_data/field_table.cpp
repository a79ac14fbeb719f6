/*
 * Turns the [[field]] tables of a parsed job file into Field records, stopping at the first
 * mistake with a JobFileError that carries a line. ReadFields wraps each table in a FieldReader
 * and passes it to ReadField, which reads the shared keys first because the reader for each kind
 * checks its own keys against the field's size. Those readers fill in the rest of the same Field.
 * Placeholders are checked only after the last table, since a text may name a field that comes
 * further down.
 */
#include "field_table.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cli/planning/numbers.h"
#include "cli/production/job_file/job_file_error.h"
#include "common/sha256.h"
#include "field_encoding.h"

namespace vardex::cli::production {

namespace {

// One past the largest 32-bit address, compared with exclusive ends: 0x100 bytes at 0xFFFFFF00 end
// exactly here and still fit.
constexpr std::uint64_t kAddressLimit = 0x100000000ull;
constexpr std::uint64_t kLargestField = 1 << 16;  // a certificate, not an image
// Caps the summed length of a list's lines, since its entries are all kept in memory.
constexpr std::size_t kLargestList = 64u << 20;

const std::set<std::string> &CommonKeys() {
    static const std::set<std::string> keys = {"name", "kind", "address", "size", "pool", "keep-existing", "fill"};
    return keys;
}

// The keys each kind takes beyond the common ones, and also the list of valid kinds. ReadField
// refuses a key found in neither set, so a key newly read by one of the kind readers must be added
// here too. A new kind also needs its own branch in ReadField, whose last branch treats whatever
// is left as a checksum.
const std::map<std::string, std::set<std::string>> &KindKeys() {
    static const std::map<std::string, std::set<std::string>> keys = {
        {"counter", {"start", "step", "end", "encoding", "width", "padding", "prefix", "suffix", "byte-order"}},
        {"mac", {"first", "last", "step", "encoding", "separator", "case"}},
        {"list", {"file", "format"}},
        {"text", {"text"}},
        {"checksum", {"algorithm", "from", "length", "byte-order"}},
    };
    return keys;
}

int LineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// Typed access to one table's keys. A missing key gives nullopt or the caller's fallback, while a
// key of the wrong type ends in Fail, so callers handle only absence and their own limits. Path
// and table are held by reference and must outlive the reader.
class FieldReader {
public:
    FieldReader(const std::string &path, const toml::table &table) : path_(path), table_(table) {}

    // With a null node the error points at the table itself. That lets callers pass Node(key) for
    // a key that may be absent, such as a size that was left out. Since this never returns, code
    // after a failed check may use the value without testing it again.
    [[noreturn]] void Fail(const toml::node *node, const std::string &reason) const {
        throw JobFileError(path_, node ? LineOf(*node) : LineOf(table_), reason);
    }
    const toml::node *Node(const std::string &key) const { return table_.get(key); }

    std::optional<std::string> Text(const std::string &key) const {
        const toml::node *node = Node(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) Fail(node, "'" + key + "' in [[field]] must be text in quotes");
        return *node->value<std::string>();
    }

    // Accepts a TOML integer or a number in quotes. TOML integers are signed 64-bit, so a value
    // above 0x7FFFFFFFFFFFFFFF has to be given as text; `max` applies to both forms.
    std::optional<std::uint64_t> Number(const std::string &key, std::uint64_t max = UINT64_MAX) const {
        const toml::node *node = Node(key);
        if (!node) return std::nullopt;
        if (node->is_integer()) {
            std::int64_t value = *node->value<std::int64_t>();
            // Must come before the cast to unsigned below, which would turn -1 into the largest
            // 64-bit number.
            if (value < 0) Fail(node, "'" + key + "' in [[field]] must not be negative");
            if (static_cast<std::uint64_t>(value) > max) {
                Fail(node, "'" + key + "' in [[field]] is " + std::to_string(value) + ", more than " + std::to_string(max));
            }
            return static_cast<std::uint64_t>(value);
        }
        std::string error;
        if (node->is_string()) {
            auto value = ParseNumberUpTo(*node->value<std::string>(), max, &error);
            if (!value) Fail(node, "'" + key + "' in [[field]]: " + error);
            return value;
        }
        Fail(node, "'" + key + "' in [[field]] must be a number (4096, 0x1000, \"0xFFFFFFFFFFFF\")");
    }

    bool Flag(const std::string &key) const {
        const toml::node *node = Node(key);
        if (!node) return false;
        if (!node->is_boolean()) Fail(node, "'" + key + "' in [[field]] is true or false");
        return *node->value<bool>();
    }

    // Maps a text key to one of the listed values. The match is exact, including case, which is
    // how a counter tells "hex" from "HEX". The loop collects the names as it goes, so when
    // nothing matches the error can list every choice.
    template <typename T>
    T Choice(const std::string &key, const std::vector<std::pair<const char *, T>> &choices, T fallback) const {
        auto text = Text(key);
        if (!text) return fallback;
        std::string names;
        for (const auto &[name, value] : choices) {
            if (*text == name) return value;
            names += (names.empty() ? "" : ", ") + std::string(name);
        }
        Fail(Node(key), "'" + key + "' in [[field]] is one of " + names + ", not '" + *text + "'");
    }

    char Character(const std::string &key, const std::string &allowed, char fallback) const {
        auto text = Text(key);
        if (!text) return fallback;
        if (text->size() > 1 || (!text->empty() && allowed.find((*text)[0]) == std::string::npos) ||
            (text->empty() && allowed.find('\0') == std::string::npos)) {
            Fail(Node(key), "'" + key + "' in [[field]] is one character of \"" + allowed + "\"");
        }
        return text->empty() ? '\0' : (*text)[0];
    }

private:
    const std::string &path_;
    const toml::table &table_;
};

// A relative path counts from the job file's folder, not from the working directory: "../keys.txt"
// in jobs/a.toml becomes keys.txt. An absolute path is used as given.
std::string Resolved(const std::string &job_path, const std::string &relative) {
    std::filesystem::path given(relative);
    if (given.is_absolute()) return given.string();
    return (std::filesystem::path(job_path).parent_path() / given).lexically_normal().string();
}

// How many ASCII digits the number takes: the width if one is set, otherwise what prefix and
// suffix leave over. A 10-byte field with prefix "SN" has 8. When the affixes are longer than the
// field the result is 0, as the unsigned subtraction would wrap to a huge width.
std::uint64_t AsciiWidthOf(const NumberFormat &format, std::uint64_t size) {
    std::uint64_t affixes = format.prefix.size() + format.suffix.size();
    if (format.width) return format.width;
    return size > affixes ? size - affixes : 0;
}

// The largest number `format` can write in `size` bytes.
std::uint64_t LargestNumber(const NumberFormat &format, std::uint64_t size) {
    // Shifting a 64-bit value by 64 is undefined, so 8 bytes are answered without the shift. Two
    // bytes give 65535.
    if (format.encoding == NumberEncoding::kBinary) return size >= 8 ? UINT64_MAX : (1ull << (8 * size)) - 1;
    std::uint64_t digits = format.width;
    // Without a width, BCD fills the field at two digits a byte, and ASCII digits take the room
    // beside the affixes.
    if (!digits) digits = format.encoding == NumberEncoding::kBcd ? 2 * size : AsciiWidthOf(format, size);
    std::uint64_t base = format.encoding == NumberEncoding::kDecimal || format.encoding == NumberEncoding::kBcd ? 10 : 16;
    std::uint64_t largest = 0;
    for (std::uint64_t i = 0; i < digits; ++i) {
        // Stops before the next digit would overflow. Sixteen hex digits still reach exactly
        // UINT64_MAX, while the twentieth decimal digit would go past it, so any longer decimal
        // width is capped there too.
        if (largest > (UINT64_MAX - (base - 1)) / base) return UINT64_MAX;
        largest = largest * base + (base - 1);
    }
    return largest;
}

// Needs field.size already set and not 0. The format is read and checked first, because the
// largest number it can write bounds the counter's range and serves as the default end.
void ReadCounter(const FieldReader &r, Field &field) {
    NumberFormat &format = field.number;
    format.encoding = r.Choice<NumberEncoding>("encoding",
                                               {{"decimal", NumberEncoding::kDecimal},
                                                {"hex", NumberEncoding::kHexLower},
                                                {"HEX", NumberEncoding::kHexUpper},
                                                {"bcd", NumberEncoding::kBcd},
                                                {"binary", NumberEncoding::kBinary}},
                                               NumberEncoding::kDecimal);
    // Zero stands for no width given, so writing `width = 0` is the same as leaving it out.
    format.width = static_cast<unsigned>(r.Number("width", kLargestField).value_or(0));
    format.padding = r.Character("padding", "0 ", '0');
    format.prefix = r.Text("prefix").value_or("");
    format.suffix = r.Text("suffix").value_or("");
    format.order = r.Choice<ByteOrder>("byte-order", {{"big", ByteOrder::kBig}, {"little", ByteOrder::kLittle}},
                                       ByteOrder::kBig);
    bool ascii = format.encoding != NumberEncoding::kBcd && format.encoding != NumberEncoding::kBinary;
    if (!ascii) {
        // Presence alone is the mistake here: even a value equal to the default is refused, so
        // that no key in the job file is silently without effect.
        for (const char *key : {"padding", "prefix", "suffix"}) {
            if (r.Node(key)) r.Fail(r.Node(key), std::string("'") + key + "' is for ASCII digits (decimal, hex)");
        }
    } else if (r.Node("byte-order")) {
        r.Fail(r.Node("byte-order"), "'byte-order' is for bcd and binary numbers");
    }
    if (format.encoding == NumberEncoding::kBinary && (field.size < 1 || field.size > 8)) {
        r.Fail(r.Node("size"), "a binary counter is 1 to 8 bytes, not " + std::to_string(field.size));
    }
    if (format.encoding == NumberEncoding::kBinary && format.width) r.Fail(r.Node("width"), "a binary counter has no width");
    if (format.encoding == NumberEncoding::kBcd && format.width > 2 * field.size) {
        r.Fail(r.Node("width"), "BCD holds 2 digits a byte: " + std::to_string(2 * field.size) + " in this field");
    }
    // With prefix "SN" in a 10-byte field, width 8 just fits and width 9 makes 11 and fails.
    // Without a width the digits take only what is left, so this then fails only when the affixes
    // alone are longer than the field.
    if (ascii && format.prefix.size() + AsciiWidthOf(format, field.size) + format.suffix.size() > field.size) {
        r.Fail(r.Node("size"), "prefix, digits and suffix take more than the field's " + std::to_string(field.size) +
                                   " bytes");
    }
    // Catches affixes that fill the field exactly: the check above lets them through with zero
    // digits.
    if (ascii && format.prefix.size() + format.suffix.size() >= field.size && !format.width) {
        r.Fail(r.Node("size"), "prefix and suffix leave no room for digits");
    }
    // In a 2-byte decimal field without affixes the largest number is 99. The counter then runs
    // from 1 to 99 unless told otherwise, and an `end` of 100 is refused.
    std::uint64_t largest = LargestNumber(format, field.size);
    field.start = r.Number("start").value_or(1);
    field.step = r.Number("step").value_or(1);
    field.end = r.Number("end").value_or(largest);
    if (field.step == 0) r.Fail(r.Node("step"), "'step' must be 1 or more");
    if (field.end > largest) {
        r.Fail(r.Node("end"), "'end' " + std::to_string(field.end) + " does not fit: the field holds at most " +
                                  std::to_string(largest));
    }
    // Since `end` is already known to fit, this also keeps `start` within what the field can hold,
    // including when `end` was left to its default.
    if (field.end < field.start) r.Fail(r.Node("end"), "'end' is below 'start'");
}

// Handles the addresses as plain numbers, so a block has a start, an end and a step like a
// counter. It also settles the field's size, which may still be 0 on entry.
void ReadMac(const FieldReader &r, Field &field) {
    auto mac = [&r](const std::string &key) -> std::optional<std::uint64_t> {
        auto text = r.Text(key);
        if (!text) return std::nullopt;
        auto value = ParseMac(*text);
        if (!value) r.Fail(r.Node(key), "'" + key + "' in [[field]] is a MAC address such as \"02:00:5E:10:00:00\"");
        return value;
    };
    auto first = mac("first");
    if (!first) r.Fail(nullptr, "a mac field needs 'first' = \"02:00:5E:10:00:00\"");
    auto last = mac("last");
    // The error points at 'first', the half of the block that was written.
    if (!last) r.Fail(r.Node("first"), "a mac field needs 'last': the last address of the block");
    field.start = *first;
    field.end = *last;
    // A MAC address has 48 bits, so a step above 2^48 would be larger than the whole address
    // space.
    field.step = r.Number("step", 1ull << 48).value_or(1);
    if (field.step == 0) r.Fail(r.Node("step"), "'step' must be 1 or more");
    if (field.end < field.start) r.Fail(r.Node("last"), "'last' is below 'first'");
    field.mac.text = r.Choice<bool>("encoding", {{"bytes", false}, {"text", true}}, false);
    field.mac.separator = r.Character("separator", ":-", ':');
    field.mac.upper = r.Choice<bool>("case", {{"upper", true}, {"lower", false}}, true);
    // Raw bytes take 6. Text such as "02:00:5E:10:00:00" takes 17: six pairs of digits and five
    // separators. A size left out is filled in, and one that was written must agree.
    std::uint64_t size = field.mac.text ? (field.mac.separator ? 17 : 12) : 6;
    if (!r.Node("size")) field.size = size;
    if (field.size != size) {
        r.Fail(r.Node("size"), "a MAC address written so takes " + std::to_string(size) + " bytes, not " +
                                   std::to_string(field.size));
    }
}

// Blanks and tabs are dropped before the digits are paired, so "DE AD" and "DEAD" both give the
// bytes 0xDE 0xAD. An odd number of digits, as in "DE A", gives nullopt.
std::optional<Bytes> HexEntry(const std::string &line) {
    Bytes bytes;
    std::string digits;
    for (char c : line) {
        if (c == ' ' || c == '\t') continue;
        digits += c;
    }
    if (digits.size() % 2) return std::nullopt;
    // Every character is checked before stoul sees it: stoul throws on text like "zz" and would
    // accept a sign, as in "+1".
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Loads the whole list while the job file is being read, so a bad entry is reported before any
// board is touched. Each entry must fit field.size, which therefore has to be known by now.
void ReadList(const FieldReader &r, Field &field, const std::string &job_path) {
    auto file = r.Text("file");
    if (!file) r.Fail(nullptr, "a list field needs 'file' = \"keys.txt\" (one entry a line)");
    field.list_hex = r.Choice<bool>("format", {{"text", false}, {"hex", true}}, false);
    field.list_path = Resolved(job_path, *file);
    std::ifstream in(field.list_path, std::ios::binary);
    if (!in) r.Fail(r.Node("file"), "cannot read the list " + field.list_path);
    std::string line;
    std::size_t number = 0, total = 0;
    while (std::getline(in, line)) {
        // Counts empty lines as well, so that the number in an error matches what an editor shows.
        ++number;
        total += line.size();
        if (total > kLargestList) r.Fail(r.Node("file"), "the list " + field.list_path + " is larger than 64 MiB");
        // The file is opened in binary, so lines ending in CR LF keep their CR; left in place, it
        // would become an extra byte of a text entry.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::optional<Bytes> entry = field.list_hex ? HexEntry(line) : Bytes(line.begin(), line.end());
        std::string where = field.list_path + " line " + std::to_string(number);
        if (!entry) r.Fail(r.Node("file"), where + " is not hex bytes (two digits a byte)");
        // Only entries that are too long are refused; shorter ones pass.
        if (entry->size() > field.size) {
            r.Fail(r.Node("file"), where + " has " + std::to_string(entry->size()) + " bytes, the field " +
                                       std::to_string(field.size));
        }
        field.entries.push_back(*entry);
    }
    if (field.entries.empty()) r.Fail(r.Node("file"), "the list " + field.list_path + " has no entries");
    // Each entry goes into the digest behind its length, so the boundaries count: "ab","c" is
    // hashed as "2:ab1:c" and "a","bc" as "1:a2:bc". Without the lengths both would be "abc" and
    // look like the same list.
    std::string all;
    for (const Bytes &entry : field.entries) {
        all += std::to_string(entry.size()) + ":";
        all.append(entry.begin(), entry.end());
    }
    field.list_digest = tools::Sha256Hex(all.data(), all.size());
}

// The byte order goes into field.number, the same place a counter keeps its own. Only CRC-32 has a
// size of its own; a sum without a `size` still has 0 here and fails the size check.
void ReadChecksum(const FieldReader &r, Field &field) {
    field.checksum = r.Choice<ChecksumKind>("algorithm", {{"crc32", ChecksumKind::kCrc32}, {"sum", ChecksumKind::kSum}},
                                            ChecksumKind::kCrc32);
    field.number.order = r.Choice<ByteOrder>("byte-order", {{"big", ByteOrder::kBig}, {"little", ByteOrder::kLittle}},
                                             ByteOrder::kBig);
    if (field.checksum == ChecksumKind::kCrc32 && !r.Node("size")) field.size = 4;
    if (field.checksum == ChecksumKind::kCrc32 && field.size != 4) r.Fail(r.Node("size"), "a CRC-32 is 4 bytes");
    if (field.size != 1 && field.size != 2 && field.size != 4 && field.size != 8) {
        r.Fail(r.Node("size"), "a sum is 1, 2, 4 or 8 bytes");
    }
    auto from = r.Number("from", kAddressLimit - 1);
    auto length = r.Number("length", kAddressLimit);
    if (!from || !length || *length == 0) r.Fail(nullptr, "a checksum needs 'from' and 'length' (not 0): the range it covers");
    // The two limits above keep this sum far below 64-bit overflow. A range that ends exactly at
    // the limit is allowed, so the last byte of the address space can be covered.
    if (*from + *length > kAddressLimit) r.Fail(r.Node("length"), "the checksum's range lies beyond the largest address");
    field.over_start = *from;
    field.over_length = *length;
}

// The name "date" is reserved because CheckPlaceholders gives {date} a meaning of its own.
bool IsName(const std::string &name) {
    if (name.empty() || name == "date") return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    }
    return true;
}

// Reads one table in a fixed order: name and kind, then unknown keys, then the common keys, then
// the kind's own. Checks that depend on the final size or on the kind come last.
Field ReadField(const FieldReader &r, const toml::table &table, const std::string &job_path, const std::string &job_name) {
    Field field;
    field.line = LineOf(table);
    auto name = r.Text("name");
    if (!name || !IsName(*name)) {
        r.Fail(r.Node("name"), "a field needs a 'name' of letters, digits, '_' or '-' (not \"date\")");
    }
    field.name = *name;
    auto kind = r.Text("kind");
    if (!kind || !KindKeys().count(*kind)) {
        r.Fail(r.Node("kind"), "a field's 'kind' is one of counter, mac, list, text, checksum");
    }
    // The lookup by kind relies on the check just above; an unknown kind would make at() throw a
    // plain library exception instead of an error with a line.
    for (const auto &[key, node] : table) {
        std::string k(key.str());
        if (!CommonKeys().count(k) && !KindKeys().at(*kind).count(k)) {
            r.Fail(&node, "unknown key '" + k + "' in a " + *kind + " [[field]]");
        }
    }
    auto address = r.Number("address", kAddressLimit - 1);
    if (!address) r.Fail(nullptr, "the field '" + field.name + "' needs an 'address'");
    field.address = *address;
    field.size = r.Number("size", kLargestField).value_or(0);
    field.fill = static_cast<std::uint8_t>(r.Number("fill", 0xff).value_or(0));
    field.keep_existing = r.Flag("keep-existing");
    // The default pool joins the job's and the field's names, so "serial" in job "lamp" draws from
    // "lamp/serial". Fields that should share values have to name the same pool.
    field.pool = r.Text("pool").value_or(job_name + "/" + field.name);
    const std::string k = *kind;
    // These two may still have size 0 at this point, since their readers fill it in or refuse it.
    bool sized_by_kind = k == "mac" || k == "checksum";
    if (!sized_by_kind && field.size == 0) r.Fail(r.Node("size"), "the field '" + field.name + "' needs a 'size' of 1 or more");
    if (k == "counter") {
        field.kind = FieldKind::kCounter;
        ReadCounter(r, field);
    } else if (k == "mac") {
        field.kind = FieldKind::kMac;
        ReadMac(r, field);
    } else if (k == "list") {
        field.kind = FieldKind::kList;
        ReadList(r, field, job_path);
    } else if (k == "text") {
        field.kind = FieldKind::kText;
        auto text = r.Text("text");
        if (!text) r.Fail(nullptr, "a text field needs 'text' = \"...\"");
        field.text = *text;
        std::string error;
        if (!Placeholders(field.text, &error)) r.Fail(r.Node("text"), error);
    } else {
        field.kind = FieldKind::kChecksum;
        ReadChecksum(r, field);
    }
    // Has to wait until the kind's reader has run, because only then is the size of a mac or
    // checksum final.
    if (field.address + field.size > kAddressLimit) r.Fail(r.Node("address"), "the field lies beyond the largest address");
    // pooled() is asked only now, after field.kind is set. The keys are refused by presence, so
    // `keep-existing = false` on a text field is an error too.
    if (!field.pooled()) {
        for (const char *key : {"pool", "keep-existing"}) {
            if (r.Node(key)) r.Fail(r.Node(key), std::string("'") + key + "' is for counter, mac and list fields");
        }
    }
    if (field.kind == FieldKind::kList && field.keep_existing) {
        r.Fail(r.Node("keep-existing"), "'keep-existing' is for counter and mac fields: a list entry cannot be told valid");
    }
    return field;
}

// The longest text a pooled field's value takes in a placeholder.
std::size_t LongestText(const Field &field) {
    std::size_t longest = 0;
    if (field.kind == FieldKind::kList && !field.list_hex) {  // a text entry is placed as it is
        for (const Bytes &entry : field.entries) longest = std::max(longest, entry.size());
        return longest;
    }
    for (std::uint64_t n : {std::uint64_t{0}, field.count() - 1}) longest = std::max(longest, ValueText(field, n).size());
    return longest;
}

// Placeholders name fields with a value of their own, and the text fits its
// field whatever values it gets.
void CheckPlaceholders(const std::string &path, const std::vector<Field> &fields) {
    // The longest text of each name a placeholder may use. Text and checksum fields are left out,
    // so naming one of them is an error.
    std::map<std::string, std::size_t> valued;
    for (const Field &field : fields) {
        if (field.pooled()) valued[field.name] = LongestText(field);
    }
    // The run's date is cut to ten characters. No field can clash with this entry, as IsName
    // refuses the name.
    valued["date"] = 10;
    for (const Field &field : fields) {
        if (field.kind != FieldKind::kText) continue;
        const std::vector<std::string> names = Placeholders(field.text, nullptr).value_or(std::vector<std::string>{});
        std::map<std::string, std::string> longest;
        for (const std::string &name : names) {
            if (!valued.count(name)) {
                throw JobFileError(path, field.line, "'{" + name + "}' in the text of '" + field.name +
                                                         "' names no counter, mac or list field");
            }
            // Stands in for the value with a run of x as long as its longest text. If {serial} can
            // take 8 characters, "SN-{serial}" is measured as 11 bytes.
            longest[name] = std::string(valued[name], 'x');
        }
        std::string error;
        auto widest = ExpandedText(field.text, longest, longest["date"], &error);
        std::size_t needed = widest ? widest->size() : 0;
        if (needed > field.size) {
            throw JobFileError(path, field.line, "the text of '" + field.name + "' takes up to " +
                                                     std::to_string(needed) + " bytes with its longest values, the field has " +
                                                     std::to_string(field.size));
        }
    }
}

}  // namespace

std::vector<Field> ReadFields(const toml::table &root, const std::string &job_path, const std::string &job_name) {
    std::vector<Field> fields;
    const toml::node *node = root.get("field");
    if (!node) return fields;
    const toml::array *tables = node->as_array();
    // A single [field] table is not an array and is refused here; the loop below counts on every
    // item being a table.
    if (!tables || !tables->is_array_of_tables()) {
        throw JobFileError(job_path, LineOf(*node), "'field' is a list of tables: write each as [[field]]");
    }
    std::set<std::string> names;
    for (const toml::node &item : *tables) {
        const toml::table &table = *item.as_table();
        FieldReader reader(job_path, table);
        Field field = ReadField(reader, table, job_path, job_name);
        // Names must be unique because CheckPlaceholders looks values up by name, and a second
        // field of the same name would replace the first one's entry.
        if (!names.insert(field.name).second) {
            reader.Fail(reader.Node("name"), "the field name '" + field.name + "' is used twice");
        }
        fields.push_back(std::move(field));
    }
    CheckPlaceholders(job_path, fields);
    return fields;
}

}  // namespace vardex::cli::production
