// Image files for write, verify and read: raw binary, Intel HEX and Motorola
// S-record. Text images are parsed strictly into sorted contiguous segments;
// the writers turn one address and its bytes back into a text image.
//
// Addresses are flash byte addresses. Both text formats reach at most 4 GiB
// (32-bit addresses), like the programmer's own WRITE and READ.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vardex::cli {

enum class ImageFormat { Binary, IntelHex, SRecord };

// One contiguous run of image bytes at a flash address.
struct ImageSegment {
    std::uint64_t address = 0;
    std::vector<std::uint8_t> bytes;

    std::uint64_t end() const { return address + bytes.size(); }  // one past the last byte
    bool operator==(const ImageSegment &other) const {
        return address == other.address && bytes == other.bytes;
    }
};

// What is wrong with an image and where. `line` counts from 1; 0 when the
// fault belongs to the whole file (a binary image larger than the chip).
struct ImageError {
    std::size_t line = 0;
    std::string text;  // e.g. "bad checksum 0x3c, expected 0x3d"

    // "line 7: bad checksum 0x3c, expected 0x3d" (just `text` when line is 0)
    std::string Describe() const;
};

struct ImageParseResult {
    // Sorted by address, no two overlapping or touching: records that continue
    // each other are merged, gaps are left as gaps. Empty on error.
    std::vector<ImageSegment> segments;
    std::optional<ImageError> error;
    // The start (entry) address of a HEX type 03/05 or an S7/S8/S9 record, if
    // one was given. Informational: the flash has no use for it.
    std::optional<std::uint64_t> entry_address;

    bool ok() const { return !error.has_value(); }
};

// Parses a whole image file. `chip_size` is the flash size in bytes: every
// byte must lie below it.
//
// Binary: the file is one segment at address 0 (no segment when it is empty);
// the caller moves it to its start address. It fails only when the file is
// larger than the chip.
//
// Intel HEX: records 00 (data), 01 (end), 02 (extended segment address),
// 03 (start segment address), 04 (extended linear address), 05 (start linear
// address). S-record: S0 (header, first record only), S1/S2/S3 (data with a
// 16/24/32-bit address), S5/S6 (record count, checked against the data records
// so far), S7/S8/S9 (end with a 32/24/16-bit start address).
//
// Both: upper or lower case hex; lines end in LF or CR LF; empty lines are
// skipped; anything else is an error naming its line: a missing start
// character, a bad hex digit, an odd digit count, a length that disagrees with
// the record's byte count, a bad checksum, an unknown record type, a record
// after the end record, a missing end record, data overlapping data given
// earlier, and data at or past `chip_size`.
ImageParseResult ParseImage(const std::vector<std::uint8_t> &file, ImageFormat format,
                            std::uint64_t chip_size);

// Writers for `read`: one address and its bytes as a complete text image.
// Intel HEX uses type 04 records whenever the upper 16 address bits change
// (a record never crosses a 64 KiB boundary) and ends with ":00000001FF".
// S-record writes an S0 header with `header`, S1, S2 or S3 records as the
// highest address needs (one kind for the whole file), an S5/S6 record count
// when it fits in 24 bits, and the matching S9/S8/S7 end record (start 0).
// Lines end in LF.
//
// Preconditions (std::invalid_argument otherwise): address + bytes.size() is
// at most 4 GiB; 1 <= bytes_per_record <= 255 for HEX, <= 250 for S-record.
void WriteIntelHex(std::ostream &out, std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                   std::size_t bytes_per_record = 16);
void WriteSRecord(std::ostream &out, std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                  std::size_t bytes_per_record = 32, std::string_view header = "vardex");
std::string WriteIntelHex(std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                          std::size_t bytes_per_record = 16);
std::string WriteSRecord(std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                         std::size_t bytes_per_record = 32, std::string_view header = "vardex");

// Writes `bytes` in `format` (Binary: the bytes as they are), with the
// writers' default record sizes.
void WriteImage(std::ostream &out, ImageFormat format, std::uint64_t address,
                const std::vector<std::uint8_t> &bytes);

// "bin", "ihex", "srec": the names --format takes.
std::string_view ImageFormatName(ImageFormat format);

// --format's value: "bin" (or "binary"), "ihex" (or "hex"), "srec" (or
// "s19"/"s28"/"s37"/"mot"), any case. nullopt for anything else.
std::optional<ImageFormat> FormatFromName(std::string_view name);

// By extension, any case: .hex/.ihex/.ihx are Intel HEX; .srec/.s19/.s28/
// .s37/.mot are S-record; anything else (and "-") is binary.
ImageFormat FormatFromPath(std::string_view path);

// Whether a file chosen as binary by its extension is in fact a text image,
// and which kind. The guard for `write img.bin` holding HEX text: refuse it
// unless the user said --format bin.
//
// A file looks like a text image when its first non-empty line is a plausible
// record (":" then at least ten hex digits, or "S" then a record digit and at
// least eight hex digits) and every byte of the file is printable ASCII, tab,
// CR or LF. Real binary images almost never pass both; plain text that is not
// a record (a README) is not matched.
std::optional<ImageFormat> DetectTextImage(const std::vector<std::uint8_t> &file);
bool LooksLikeTextImage(const std::vector<std::uint8_t> &file);

}  // namespace vardex::cli
