/*
 * Turns the text of a job file into a checked JobFile, or throws JobFileError with the file and,
 * where a node is known, its line. ReadJobFile reads the bytes, parses them as TOML and rejects
 * unknown keys, then passes one JobReader to ReadImage, ReadTarget and ReadSites, which fill their
 * parts of the same JobFile. The reader only refers to the parsed table, so the table must outlive
 * it. The job's path has to be set before the image and the target are read, since both resolve
 * relative paths against it.
 */
#include "job_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <toml++/toml.h>

#include "cli/planning/numbers.h"
#include "cli/production/unit_data/field_table.h"
#include "common/sha256.h"
#include "runtime/ipv4_address.h"
#include "vardex.h"

namespace vardex::cli::production {

namespace {

constexpr std::size_t kLargestJobFile = 1 << 20;  // a job is a screen of text
// One past the largest 32-bit address: an exclusive end may equal it, a start must stay below it.
constexpr std::uint64_t kChipLimit = 0x100000000ull;

// The keys each table takes; a table not listed takes none.
const std::map<std::string, std::set<std::string>> &KnownKeys() {
    // The empty name stands for the top level of the file, the others for the table of that name.
    static const std::map<std::string, std::set<std::string>> keys = {
        {"", {"name", "description", "image", "target", "write", "sites", "records", "field"}},
        {"image", {"file", "sha256", "format"}},
        {"target", {"start", "length", "total", "layout", "regions"}},
        {"write", {"mode", "verify"}},
        {"sites", {"addresses", "window", "timeout"}},
        {"records", {"location"}},
    };
    return keys;
}

// toml++ counts lines from 1, which leaves 0 free to mean that no line is known.
int LineOf(const toml::node &node) { return static_cast<int>(node.source().begin.line); }

// Typed look-ups in the parsed job. A missing key gives nullopt, so the caller chooses between a
// default and an error, while a value of the wrong type or out of range throws at once with its
// line.
class JobReader {
public:
    JobReader(std::string path, const toml::table &root) : path_(std::move(path)), root_(root) {}

    [[noreturn]] void Fail(const toml::node *node, const std::string &reason) const {
        throw JobFileError(path_, node ? LineOf(*node) : 0, reason);
    }

    void RejectUnknownKeys() const {
        for (const auto &[key, node] : root_) {
            std::string name(key.str());
            if (!KnownKeys().at("").count(name)) Fail(&node, "unknown key '" + name + "'");
            // Only names with an entry of their own are looked into. `name` and `description` are
            // plain values, and the contents of `field` are not checked here but go to ReadFields.
            if (KnownKeys().count(name) && name != "") {
                const toml::table *table = node.as_table();
                if (!table) Fail(&node, "'" + name + "' must be a table: [" + name + "]");
                for (const auto &[inner, value] : *table) {
                    std::string inner_name(inner.str());
                    if (!KnownKeys().at(name).count(inner_name)) {
                        Fail(&value, "unknown key '" + inner_name + "' in [" + name + "]");
                    }
                }
            }
        }
    }

    // An empty table name means the top level. Null covers both a missing key and a missing table,
    // so callers cannot tell the two apart.
    const toml::node *Find(const std::string &table, const std::string &key) const {
        const toml::node *node = table.empty() ? root_.get(key) : nullptr;
        if (!table.empty()) {
            // Indexing a const table with a missing key gives an empty view whose as_table() is
            // null, so an absent table needs no test of its own.
            if (const toml::table *t = root_[table].as_table()) node = t->get(key);
        }
        return node;
    }

    static std::string Name(const std::string &table, const std::string &key) {
        return table.empty() ? "'" + key + "'" : "'" + key + "' in [" + table + "]";
    }

    std::optional<std::string> Text(const std::string &table, const std::string &key) const {
        const toml::node *node = Find(table, key);
        if (!node) return std::nullopt;
        auto text = node->value<std::string>();
        if (!node->is_string() || !text) Fail(node, Name(table, key) + " must be text in quotes");
        return *text;
    }

    // An integer, or text such as "64K" or "0x1000"; at most `max`.
    std::optional<std::uint64_t> Number(const std::string &table, const std::string &key, std::uint64_t max) const {
        const toml::node *node = Find(table, key);
        if (!node) return std::nullopt;
        std::string error;
        if (node->is_integer()) {
            std::int64_t value = *node->value<std::int64_t>();
            // The sign is tested before the cast: -1 would turn into 18446744073709551615 and be
            // reported as too large instead of negative.
            if (value < 0) Fail(node, Name(table, key) + " must not be negative, not " + std::to_string(value));
            if (static_cast<std::uint64_t>(value) > max) {
                Fail(node, Name(table, key) + " is " + std::to_string(value) + ", more than " + std::to_string(max));
            }
            return static_cast<std::uint64_t>(value);
        }
        if (node->is_string()) {
            auto value = ParseNumberUpTo(*node->value<std::string>(), max, &error);
            if (!value) Fail(node, Name(table, key) + ": " + error);
            return value;
        }
        Fail(node, Name(table, key) + " must be a number (4096, 0x1000, \"64K\")");
    }

    const toml::node *Node(const std::string &table, const std::string &key) const { return Find(table, key); }

private:
    std::string path_;
    const toml::table &root_;
};

std::string ReadLimited(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JobFileError(path, 0, "cannot read the job file");
    // Room for one byte more than the limit: a file of exactly 1048576 bytes passes, while a
    // larger one fills all 1048577 and is refused without being read to its end.
    std::string text(kLargestJobFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kLargestJobFile) throw JobFileError(path, 0, "the job file is larger than 1 MiB");
    return text;
}

// Makes a path relative to the job file's folder, not to the working directory: "line/a.toml" with
// "../img/boot.hex" gives "img/boot.hex". An absolute path comes back without being normalized.
std::string Resolved(const std::string &job_path, const std::string &relative) {
    std::filesystem::path given(relative);
    if (given.is_absolute()) return given.string();
    return (std::filesystem::path(job_path).parent_path() / given).lexically_normal().string();
}

std::string Lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Accepts lower-case digits only, so the text has to go through Lower first.
bool IsHexDigest(const std::string &text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Fills the image's path, digest and format. The file is hashed only once the stated digest is
// well formed and the path is known to be a regular file.
void ReadImage(const JobReader &r, JobFile &job) {
    auto file = r.Text("image", "file");
    if (!file) r.Fail(nullptr, "the job names no image: add [image] file = \"...\"");
    auto digest = r.Text("image", "sha256");
    // The missing key has no line of its own, so the error points at the image's `file` key
    // instead.
    if (!digest) r.Fail(r.Node("image", "file"), "the image has no sha256: add [image] sha256 = \"...\"");
    job.image_sha256 = Lower(*digest);
    if (!IsHexDigest(job.image_sha256)) {
        r.Fail(r.Node("image", "sha256"), "'sha256' in [image] must be 64 hex digits, not '" + *digest + "'");
    }
    if (auto format = r.Text("image", "format")) {
        job.format = FormatFromName(*format);
        if (!job.format) r.Fail(r.Node("image", "format"), "unknown image format '" + *format + "' (binary, ihex, srec)");
    }
    job.image_path = Resolved(job.path, *file);
    std::error_code ec;
    // With an error_code this returns false instead of throwing, so a missing file, a folder and a
    // failed look-up all end in the same message.
    if (!std::filesystem::is_regular_file(job.image_path, ec)) {
        r.Fail(r.Node("image", "file"), "the image " + job.image_path + " does not exist");
    }
    std::string actual = tools::Sha256HexOfFile(job.image_path);
    // An empty hash is taken as a failed read. It has to be tested before the comparison, which
    // would otherwise report it as a mismatch.
    if (actual.empty()) r.Fail(r.Node("image", "file"), "cannot read the image " + job.image_path);
    if (actual != job.image_sha256) {
        r.Fail(r.Node("image", "sha256"), "the image " + job.image_path + " has SHA-256 " + actual +
                                              ", the job expects " + job.image_sha256 + ": refusing to program it");
    }
}

// Loads the layout and picks the regions the job names. The caller has already found `layout`, so
// its node is there to carry the line when `regions` is absent.
std::vector<NamedRegion> ReadRegions(const JobReader &r, const std::string &layout_path) {
    const toml::node *node = r.Node("target", "regions");
    const toml::array *names = node ? node->as_array() : nullptr;
    if (!names || names->empty()) r.Fail(node ? node : r.Node("target", "layout"), "'layout' needs 'regions' = [\"NAME\", ...]");
    std::vector<std::string> chosen;
    for (const toml::node &name : *names) {
        if (!name.is_string()) r.Fail(&name, "'regions' in [target] holds region names in quotes");
        chosen.push_back(*name.value<std::string>());
    }
    std::ifstream in(layout_path, std::ios::binary);
    if (!in) r.Fail(r.Node("target", "layout"), "cannot read the layout " + layout_path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto layout = ParseLayoutText(text, &error);
    if (!layout) r.Fail(r.Node("target", "layout"), "the layout " + layout_path + ": " + error);
    auto selected = SelectRegions(*layout, chosen, &error);
    if (!selected) r.Fail(node, error);
    for (const NamedRegion &region : *selected) {
        // end() is exclusive, so a region that ends at 0x100000000 still fits.
        if (region.range.end() > kChipLimit) r.Fail(node, "region " + region.name + " lies beyond the largest address");
    }
    return *selected;
}

// Takes either start, length and total or a layout with regions, never both. The numbers are read
// first so that the layout branch can refuse the mixture.
void ReadTarget(const JobReader &r, JobFile &job) {
    // A start is an address and stops at 0xFFFFFFFF; length and total are sizes and may reach
    // 0x100000000.
    job.start = r.Number("target", "start", kChipLimit - 1);
    job.length = r.Number("target", "length", kChipLimit);
    job.total = r.Number("target", "total", kChipLimit);
    if (job.length && *job.length == 0) r.Fail(r.Node("target", "length"), "'length' in [target] must not be 0");
    // Both values are at most 0x100000000 here, so the 64-bit sum cannot wrap. Start 0xFFFF0000
    // with length 0x10000 just fits; length 0x10001 does not.
    if (job.start && job.length && *job.start + *job.length > kChipLimit) {
        r.Fail(r.Node("target", "length"), "start + length lies beyond the largest address");
    }
    if (auto layout = r.Text("target", "layout")) {
        if (job.start || job.length || job.total) {
            r.Fail(r.Node("target", "layout"), "a layout names the range itself: leave out start, length and total");
        }
        job.layout_path = Resolved(job.path, *layout);
        job.regions = ReadRegions(r, job.layout_path);
    } else if (r.Node("target", "regions")) {
        r.Fail(r.Node("target", "regions"), "'regions' needs 'layout' = \"FILE\" that names them");
    }
}

// Gives the fallback only when the key is absent; a word that matches no choice exactly is an
// error. The loop gathers the names as it goes, so after a failed search the message can list them
// all.
template <typename T>
T Choice(const JobReader &r, const std::string &table, const std::string &key,
         const std::vector<NamedChoice<T>> &choices, T fallback) {
    auto text = r.Text(table, key);
    if (!text) return fallback;
    std::string names;
    for (const auto &choice : choices) {
        if (*text == choice.name) return choice.value;
        names += (names.empty() ? "" : ", ") + std::string(choice.name);
    }
    r.Fail(r.Node(table, key), "'" + key + "' in [" + table + "] is one of " + names + ", not '" + *text + "'");
}

void ReadSites(const JobReader &r, JobFile &job) {
    if (const toml::node *node = r.Node("sites", "addresses")) {
        const toml::array *list = node->as_array();
        if (!list) r.Fail(node, "'addresses' in [sites] is a list: [\"192.168.7.10\", ...]");
        std::set<std::string> seen;
        for (const toml::node &item : *list) {
            auto address = item.value<std::string>();
            // A list item that is not text has no string value, so is_string() must come first to
            // keep the address from being read when it is empty.
            if (!item.is_string() || !runtime::IsIpv4Address(address->c_str())) {
                r.Fail(&item, "'" + (address ? *address : std::string("?")) +
                                  "' in [sites] addresses is not an IPv4 address such as 192.168.7.10");
            }
            // Addresses are compared as text. A repeat would make one programmer two sites of the
            // same run.
            if (!seen.insert(*address).second) r.Fail(&item, "the address " + *address + " is named twice");
            job.sites.push_back(*address);
        }
    }
    job.window = static_cast<unsigned>(r.Number("sites", "window", VARDEX_MAX_TRANSFER_WINDOW).value_or(1));
    // Number checks the upper limit and the sign only, so a window of 0 has to be caught here.
    if (job.window == 0) r.Fail(r.Node("sites", "window"), "'window' in [sites] is 1 to 64");
    if (const toml::node *node = r.Node("sites", "timeout")) {
        auto seconds = node->value<double>();
        // Written as a negated >= so that NaN, which TOML allows and which fails every comparison,
        // is refused as well. Whole numbers such as 30 are accepted along with 30.5.
        if (!(node->is_number()) || !seconds || !(*seconds >= 0) || *seconds > 1e6) {
            r.Fail(node, "'timeout' in [sites] is a number of seconds, 0 or more");
        }
        job.timeout_seconds = *seconds;
    }
}

}  // namespace

// Each check throws on the first problem, so a JobFile that is returned has passed them all.
JobFile ReadJobFile(const std::string &path) {
    std::string text = ReadLimited(path);
    toml::table root;
    try {
        root = toml::parse(text, path);
    } catch (const toml::parse_error &e) {
        // Turns the parser's error into a JobFileError, so that a syntax error reads like the
        // job's other errors.
        throw JobFileError(path, static_cast<int>(e.source().begin.line), std::string(e.description()));
    }
    JobReader r(path, root);
    r.RejectUnknownKeys();
    JobFile job;
    job.path = path;
    // Taken over the same bytes that were parsed, so changing even a comment or a space gives the
    // job another digest.
    job.digest = tools::Sha256Hex(text.data(), text.size());
    // Without a `name` key, "jobs/boot.toml" is named "boot". A name given as empty text is not
    // replaced by this but refused below.
    job.name = r.Text("", "name").value_or(std::filesystem::path(path).stem().string());
    if (job.name.empty()) r.Fail(r.Node("", "name"), "'name' must not be empty");
    // Called only for its type check: a description that is not text is an error, and the text
    // itself is not kept.
    r.Text("", "description");
    ReadImage(r, job);
    ReadTarget(r, job);
    job.mode = Choice(r, "write", "mode", WriteModes(), WriteMode::kSafe);
    job.verify = Choice(r, "write", "verify", VerifyKinds(), VerifyKind::kFull);
    ReadSites(r, job);
    if (auto records = r.Text("records", "location")) {
        // A URL is kept as written; joining it to the job's folder and normalizing it would
        // collapse the "//".
        bool url = records->find("://") != std::string::npos;
        job.records = url ? *records : Resolved(path, *records);
    }
    // Comes after the name is settled, since the fields are read with it.
    job.fields = ReadFields(root, path, job.name);
    return job;
}

}  // namespace vardex::cli::production
