// The bytes a field's value takes in the image, and back. Pure: no I/O.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "field.h"

namespace vardex::cli::production {

using Bytes = std::vector<std::uint8_t>;

// A number in `size` bytes as `format` says; none when it does not fit (more
// digits than the width, a binary value above 2^(8 * size) - 1), with *error.
std::optional<Bytes> EncodeNumber(const NumberFormat &format, std::uint64_t size, std::uint64_t value,
                                  std::string *error);
// The number `bytes` hold when they are written as `format` says; none otherwise.
std::optional<std::uint64_t> DecodeNumber(const NumberFormat &format, const Bytes &bytes);

// "02:00:5E:10:00:01" (or with format's separator and case); the 48-bit
// address's first octet is its most significant byte.
std::string MacText(const MacFormat &format, std::uint64_t mac);
// Six bytes, first octet first, or its text (MacText) in `size` bytes.
std::optional<Bytes> EncodeMac(const MacFormat &format, std::uint64_t size, std::uint64_t mac, std::string *error);
std::optional<std::uint64_t> DecodeMac(const MacFormat &format, const Bytes &bytes);
// "02:00:5e:10:00:01", "02-00-5E-10-00-01" or "02005e100001"; none otherwise.
std::optional<std::uint64_t> ParseMac(const std::string &text);

// The n-th value of a pooled field (n from 0): its bytes, and its text as
// the record lists it and {NAME} places it (a counter as written without
// its padding, a MAC as text, a list's entry by its number "entry 17", so
// that keys do not end up in the record).
std::optional<Bytes> EncodeValue(const Field &field, std::uint64_t n, std::string *error);
std::string ValueText(const Field &field, std::uint64_t n);
// The n a board's bytes hold when they are a valid value of the field
// (written as it writes them, inside its range, on its step); none otherwise.
std::optional<std::uint64_t> DecodeValue(const Field &field, const Bytes &bytes);

// A text field's bytes: `{NAME}` becomes values.at(NAME), `{date}` the
// date given, `{{` and `}}` a brace; the rest of the field is `fill`. None
// with *error for an unknown name or a text longer than the field.
std::optional<Bytes> ExpandText(const Field &field, const std::map<std::string, std::string> &values,
                                const std::string &date, std::string *error);
// The text itself, before it is fitted to a field.
std::optional<std::string> ExpandedText(const std::string &text, const std::map<std::string, std::string> &values,
                                        const std::string &date, std::string *error);
// The names a text field's placeholders use; none with *error when a brace is unmatched.
std::optional<std::vector<std::string>> Placeholders(const std::string &text, std::string *error);

std::uint32_t Crc32(const std::uint8_t *data, std::size_t length);
// A checksum field's bytes over `data` (its range), in its byte order.
Bytes ChecksumBytes(const Field &field, const std::uint8_t *data, std::size_t length);

}  // namespace vardex::cli::production
