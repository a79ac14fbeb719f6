/*
 * Turns the image named on the command line, a host file or stdin, into a LoadedImage ready to
 * program, or into an error text. LoadImage settles the format and start address and hands over to
 * the stdin or the file loader. Both loaders send HEX and S-record input through FromText, which
 * parses it into pieces at the addresses the records give. Binary input is first checked for
 * looking like text, then for fitting below chip_limit. Stdin bytes are held in memory, while a
 * binary file is only measured, sniffed and hashed here and stays on disk behind a
 * BinaryFileImage. On failure the result is nullopt and *error is written without a null check, so
 * callers must pass a valid pointer.
 */
#include "image_loading.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "common/binary_stdio.h"
#include "common/host_path.h"
#include "common/sha256.h"
#include "image_format.h"
#include "numbers.h"

namespace vardex::cli {

namespace {

// Enough of a file to tell text from binary.
constexpr std::size_t kSniffSize = 64 * 1024;
// The most that stdin may hold: the largest serial NOR flash, 256 MiB. Past
// it (`write - < /dev/zero`) the image is refused instead of filling memory.
constexpr std::uint64_t kStdinImageMax = 256ull << 20;

std::vector<std::uint8_t> ReadAll(std::istream &in) {
    // istreambuf_iterator takes the raw characters; istream_iterator would skip whitespace and so
    // lose image bytes.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// At most limit + 1 bytes: one past the limit tells a stream that is too long.
std::vector<std::uint8_t> ReadUpTo(std::istream &in, std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    std::vector<char> block(64 * 1024);
    while (bytes.size() <= limit && in) {
        // The loop condition keeps bytes.size() at or below limit, so this difference is at least
        // 1 and cannot wrap. With the 256 MiB limit, 4096 full blocks reach it exactly; the next
        // pass asks for 1 byte, and getting it is what shows the stream is too long.
        const std::uint64_t want = std::min<std::uint64_t>(block.size(), limit + 1 - bytes.size());
        in.read(block.data(), static_cast<std::streamsize>(want));
        // The last read usually comes up short and sets the fail state, yet gcount() still counts
        // what arrived. Append first and let the loop condition stop afterwards, or the tail is
        // lost.
        bytes.insert(bytes.end(), block.data(), block.data() + in.gcount());
    }
    return bytes;
}

// Whether the file can be opened for reading now (its size alone does not say).
bool Readable(const std::string &path) { return static_cast<bool>(std::ifstream(path, std::ios::binary)); }

// HEX or S-record text where a binary image is expected, unless --format says.
std::optional<std::string> TextWithoutFormat(const Invocation &inv, const std::vector<std::uint8_t> &prefix,
                                             const std::string &name) {
    // Any --format value turns the check off, so `--format bin` can program a HEX file's own text.
    if (!inv.format.empty()) return std::nullopt;
    auto text = DetectTextImage(prefix);
    if (!text) return std::nullopt;
    const std::string format(ImageFormatName(*text));
    return name + " holds " + format + " text, not a binary image: pass --format " + format +
           " to program its records, or --format bin to program the text itself";
}

std::vector<std::uint8_t> ReadPrefix(const std::string &path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(limit);
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(limit));
    // Cuts the buffer to what was read. Without this a short file would end in zero bytes, which
    // DetectTextImage does not accept as text, and the check would miss it. A file that fails to
    // open gives an empty prefix.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<LoadedImage> FromText(const std::vector<std::uint8_t> &text, ImageFormat format,
                                    const std::string &name, std::uint64_t chip_limit, std::string *error) {
    // chip_limit goes in as the chip size, so the parser itself rejects data at or past the end
    // and no range check follows here.
    ImageParseResult parsed = ParseImage(text, format, chip_limit);
    if (!parsed.ok()) {
        *error = name + " (" + std::string(ImageFormatName(format)) + "): " + parsed.error->Describe();
        return std::nullopt;
    }
    // Well-formed text can still carry no data, for example an S-record file with just a header
    // and an end record.
    if (parsed.segments.empty()) {
        *error = name + " holds no data records: nothing to program";
        return std::nullopt;
    }
    std::vector<ImagePiece> pieces;
    // The parser's segments are sorted and disjoint, and that order is kept. Their buffers are
    // moved, so parsed.segments must not be read after this loop.
    for (ImageSegment &segment : parsed.segments) pieces.push_back({segment.address, std::move(segment.bytes)});
    LoadedImage loaded;
    loaded.image = MemoryImage(std::move(pieces));
    // The hash covers the text as given, not the decoded bytes: the same data with other record
    // lengths or line ends hashes differently.
    loaded.sha256 = tools::Sha256Hex(text.data(), text.size());
    return loaded;
}

// IMAGE "-": the bytes on stdin, up to kStdinImageMax.
std::optional<LoadedImage> LoadFromStdin(const Invocation &inv, ImageFormat format, std::uint64_t start,
                                         std::uint64_t chip_limit, std::optional<std::uint64_t> binary_length,
                                         std::string *error) {
    // Must come before the first read from std::cin, since a stdin in text mode may alter line
    // ends and so corrupt a binary image.
    tools::UseBinaryMode(stdin);
    std::vector<std::uint8_t> bytes = ReadUpTo(std::cin, kStdinImageMax);
    if (bytes.size() > kStdinImageMax) {
        *error = "stdin holds more than " + std::to_string(kStdinImageMax >> 20) +
                 " MiB, more than any flash takes; write it to a file and name that";
        return std::nullopt;
    }
    // Text leaves here, before the empty check and the trimming: binary_length has no effect on
    // it, and empty input is reported by the parser as a missing end record.
    if (format != ImageFormat::Binary) return FromText(bytes, format, "stdin", chip_limit, error);
    if (bytes.empty()) {
        *error = "stdin is empty: nothing to program";
        return std::nullopt;
    }
    const std::size_t sniffed = std::min(bytes.size(), kSniffSize);
    if (auto refusal = TextWithoutFormat(inv, {bytes.begin(), bytes.begin() + sniffed}, "stdin")) {
        *error = *refusal;
        return std::nullopt;
    }
    // Only ever shortens: a length of 4096 with 1000 bytes on stdin leaves 1000. It comes before
    // the range check and the hash, so both see the trimmed bytes.
    if (binary_length && *binary_length < bytes.size()) bytes.resize(*binary_length);
    if (start + bytes.size() - 1 > chip_limit - 1) {
        *error = "stdin at " + Hex32(start) + " ends beyond the largest address " + Hex32(chip_limit - 1);
        return std::nullopt;
    }
    LoadedImage loaded;
    // The hash and the size have to be taken before the move into MemoryImage below empties the
    // vector.
    loaded.sha256 = tools::Sha256Hex(bytes.data(), bytes.size());
    loaded.file_size = bytes.size();
    loaded.image = MemoryImage({{start, std::move(bytes)}});
    return loaded;
}

// A host file: a binary one is read piece by piece as it is sent, a text one whole.
std::optional<LoadedImage> LoadFromFile(const Invocation &inv, ImageFormat format, std::uint64_t start,
                                        std::uint64_t chip_limit, std::optional<std::uint64_t> binary_length,
                                        std::string *error) {
    std::error_code failure;
    // The error_code overload reports a missing path or a directory through `failure` instead of
    // throwing.
    std::uint64_t size = std::filesystem::file_size(tools::HostPath(inv.path), failure);
    if (failure) {
        *error = "cannot read " + inv.path + ": " + failure.message();
        return std::nullopt;
    }
    if (size == 0) {
        *error = inv.path + " is empty: nothing to send";
        return std::nullopt;
    }
    // Size comes from file metadata, which can be had without read permission, so opening is tried
    // separately.
    if (!Readable(inv.path)) {
        *error = "cannot read " + inv.path;
        return std::nullopt;
    }
    if (format != ImageFormat::Binary) {
        std::ifstream in(inv.path, std::ios::binary);
        return FromText(ReadAll(in), format, inv.path, chip_limit, error);
    }
    if (auto refusal = TextWithoutFormat(inv, ReadPrefix(inv.path, kSniffSize), inv.path)) {
        *error = *refusal;
        return std::nullopt;
    }
    // Compares last byte addresses; size is at least 1 here, so the subtraction does not wrap. For
    // a 0x100000 byte chip, 0x1000 bytes at 0xFF000 end at 0xFFFFF and fit, while one byte more is
    // refused.
    if (start + size - 1 > chip_limit - 1) {
        *error = inv.path + " at " + Hex32(start) + " ends beyond the largest address " + Hex32(chip_limit - 1);
        return std::nullopt;
    }
    LoadedImage loaded;
    loaded.binary_file = true;
    loaded.file_size = size;
    // Reads the whole file once for the hash; an empty result is taken as a read failure.
    loaded.sha256 = tools::Sha256HexOfFile(inv.path);
    if (loaded.sha256.empty()) {
        *error = "cannot read " + inv.path;
        return std::nullopt;
    }
    // The length is capped at the file size so the image never claims bytes past its end.
    // file_size and sha256 still describe the whole file, even when binary_length selects less.
    loaded.image = BinaryFileImage(inv.path, start, binary_length ? std::min(*binary_length, size) : size);
    return loaded;
}

}  // namespace

std::optional<LoadedImage> LoadImage(const Invocation &inv, std::uint64_t chip_limit,
                                     std::optional<std::uint64_t> binary_length, std::string *error) {
    std::optional<ImageFormat> format;
    if (!inv.format.empty()) format = FormatFromName(inv.format);
    // Reached without --format, or with a name FormatFromName does not know. FormatFromPath has an
    // answer for every path, binary for "-", so format is set from here on.
    if (!format) format = FormatFromPath(inv.path);
    std::uint64_t start = inv.start.value_or(0);
    // Tests whether --start was given, not its value, so an explicit `--start 0` is refused too.
    if (*format != ImageFormat::Binary && inv.start) {
        *error = "a " + std::string(ImageFormatName(*format)) + " image carries its own addresses; leave out --start";
        return std::nullopt;
    }
    if (inv.path == "-") return LoadFromStdin(inv, *format, start, chip_limit, binary_length, error);
    return LoadFromFile(inv, *format, start, chip_limit, binary_length, error);
}

}  // namespace vardex::cli
