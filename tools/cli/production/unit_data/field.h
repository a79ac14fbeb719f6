// Per-unit fields of a job: bytes at a fixed place in the image that differ
// from board to board (a serial number, a MAC address, a key from a list,
// text naming them, a checksum over the result). Pure description: how each
// is encoded is field_encoding.h, where its values come from is the record
// store's pools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardex::cli::production {

enum class FieldKind { kCounter, kMac, kList, kText, kChecksum };

// How a number (a counter's value) is written into its bytes.
enum class NumberEncoding {
    kDecimal,   // ASCII digits 0-9
    kHexLower,  // ASCII digits 0-9a-f
    kHexUpper,  // ASCII digits 0-9A-F
    kBcd,       // two decimal digits a byte, the first digit in the high nibble
    kBinary,    // an unsigned integer of `size` bytes
};

enum class ByteOrder { kLittle, kBig };

enum class ChecksumKind {
    kCrc32,  // IEEE 802.3 (reflected 0xEDB88320, initial and final 0xFFFFFFFF), 4 bytes
    kSum,    // every byte added, modulo 2^(8 * size)
};

struct NumberFormat {
    NumberEncoding encoding = NumberEncoding::kDecimal;
    // ASCII: digits written (the rest of the field after prefix and suffix
    // when 0); BCD: digits (2 * size when 0).
    unsigned width = 0;
    char padding = '0';  // ASCII digits on the left of a shorter number; ' ' or '0'
    std::string prefix, suffix;
    ByteOrder order = ByteOrder::kBig;  // binary and BCD: which byte comes first
};

struct MacFormat {
    bool text = false;        // false: 6 bytes, the first octet first
    char separator = ':';     // text: between octets; '\0' for none
    bool upper = true;        // text: hex digits' case
};

struct Field {
    std::string name;
    FieldKind kind = FieldKind::kCounter;
    std::uint64_t address = 0;  // where its first byte goes on the flash
    std::uint64_t size = 0;     // bytes
    int line = 0;               // in the job file, for messages
    std::uint8_t fill = 0x00;   // list and text: bytes after a shorter value

    // counter: start + n * step while it is at most `end`; mac: first + n * step up to `last`
    std::uint64_t start = 0, step = 1, end = 0;
    NumberFormat number;
    MacFormat mac;

    // list: one entry a unit, taken in order
    std::string list_path;        // resolved against the job file's folder
    bool list_hex = false;        // entries are hex bytes ("0a1b..."); else text
    std::vector<std::vector<std::uint8_t>> entries;
    std::string list_digest;      // SHA-256 of the entries: stations sharing the pool share the list

    // text: placeholders {NAME} (another field's value as text), {date} (UTC YYYY-MM-DD)
    std::string text;

    // checksum over [over_start, over_start + over_length)
    ChecksumKind checksum = ChecksumKind::kCrc32;
    std::uint64_t over_start = 0, over_length = 0;

    // Which pool values come from: shared by every job and station naming it.
    std::string pool;
    // A board that already holds a valid value there keeps it.
    bool keep_existing = false;

    // counter, mac and list fields take a value from a pool; text and checksum are derived.
    bool pooled() const { return kind == FieldKind::kCounter || kind == FieldKind::kMac || kind == FieldKind::kList; }
    // Values in the pool: n runs from 0 to count() - 1.
    std::uint64_t count() const;
    // The pool's definition as stored: stations that share a pool must agree on it.
    std::string Definition() const;
};

const char *FieldKindName(FieldKind kind);

}  // namespace vardex::cli::production
