/*
 * Converts between a pool's ordinals, the numbers they stand for and the bytes on the flash, and
 * builds the bytes of text and checksum fields. EncodeValue turns an ordinal into a number and
 * hands it to the encoder for its kind; DecodeValue runs the other way and accepts bytes only if
 * encoding the result gives them back. Multi-byte numbers are built high byte first and reversed
 * at the end for little-endian fields. Failures come back as an empty optional, with the reason in
 * *error where the caller passed one.
 */
#include "field_encoding.h"

#include <algorithm>
#include <cctype>

namespace vardex::cli::production {

namespace {

bool Ascii(NumberEncoding encoding) {
    return encoding == NumberEncoding::kDecimal || encoding == NumberEncoding::kHexLower ||
           encoding == NumberEncoding::kHexUpper;
}

// Gives the shortest form, without padding. The loop tests at its end so that 0 yields "0" rather
// than an empty string.
std::string Digits(NumberEncoding encoding, std::uint64_t value) {
    const char *alphabet = encoding == NumberEncoding::kHexUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned base = encoding == NumberEncoding::kDecimal || encoding == NumberEncoding::kBcd ? 10 : 16;
    std::string digits;
    do {
        digits.insert(digits.begin(), alphabet[value % base]);
        value /= base;
    } while (value);
    return digits;
}

// Width 0 means what the affixes leave over: size 8 with prefix "SN" gives 6 digits. Affixes that
// fill the field give 0 instead of wrapping round.
std::uint64_t AsciiWidth(const NumberFormat &format, std::uint64_t size) {
    std::uint64_t affixes = format.prefix.size() + format.suffix.size();
    if (format.width) return format.width;
    return size > affixes ? size - affixes : 0;
}

Bytes InOrder(Bytes big_endian, ByteOrder order) {
    if (order == ByteOrder::kLittle) return Bytes(big_endian.rbegin(), big_endian.rend());
    return big_endian;
}

std::optional<Bytes> Fail(std::string *error, const std::string &reason) {
    if (error) *error = reason;
    return std::nullopt;
}

// With size 8, prefix "SN" and width 0, the value 42 becomes "SN000042". A set width may leave the
// result shorter than the field; EncodeValue then adds the fill.
std::optional<Bytes> EncodeAscii(const NumberFormat &format, std::uint64_t size, std::uint64_t value,
                                 std::string *error) {
    std::uint64_t width = AsciiWidth(format, size);
    std::string digits = Digits(format.encoding, value);
    if (digits.size() > width) {
        return Fail(error, std::to_string(value) + " needs " + std::to_string(digits.size()) + " digits, the field has " +
                               std::to_string(width));
    }
    // The check above keeps this subtraction from going below 0.
    std::string text = format.prefix + std::string(width - digits.size(), format.padding) + digits + format.suffix;
    if (text.size() > size) return Fail(error, "'" + text + "' is longer than the field's " + std::to_string(size) + " bytes");
    return Bytes(text.begin(), text.end());
}

std::optional<Bytes> EncodeBcd(const NumberFormat &format, std::uint64_t size, std::uint64_t value,
                               std::string *error) {
    std::uint64_t width = format.width ? format.width : 2 * size;
    std::string digits = Digits(NumberEncoding::kBcd, value);
    if (digits.size() > width || width > 2 * size) {
        return Fail(error, std::to_string(value) + " needs " + std::to_string(digits.size()) +
                               " BCD digits, the field has " + std::to_string(std::min(width, 2 * size)));
    }
    // Always pads to two digits a byte, even when the width is smaller: 1234 in 3 bytes is
    // "001234", so 00 12 34, or 34 12 00 in little-endian order.
    digits.insert(0, 2 * size - digits.size(), '0');
    Bytes bytes(size);
    for (std::uint64_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
    }
    return InOrder(bytes, format.order);
}

std::optional<Bytes> EncodeBinary(const NumberFormat &format, std::uint64_t size, std::uint64_t value,
                                  std::string *error) {
    if (size < 1 || size > 8) return Fail(error, "a binary number is 1 to 8 bytes");
    // The size test comes first because shifting a 64-bit value by 64 is undefined; at 8 bytes
    // every value fits anyway.
    if (size < 8 && value >> (8 * size)) {
        return Fail(error, std::to_string(value) + " does not fit in " + std::to_string(size) + " bytes");
    }
    Bytes bytes(size);
    for (std::uint64_t i = 0; i < size; ++i) bytes[size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return InOrder(bytes, format.order);
}

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Checks prefix, digits and suffix but not bytes after them; DecodeValue catches those by encoding
// the value again.
std::optional<std::uint64_t> DecodeAscii(const NumberFormat &format, const Bytes &bytes) {
    std::string text(bytes.begin(), bytes.end());
    std::uint64_t width = AsciiWidth(format, bytes.size());
    std::size_t used = format.prefix.size() + width + format.suffix.size();
    if (used > text.size() || text.compare(0, format.prefix.size(), format.prefix) != 0 ||
        text.compare(format.prefix.size() + width, format.suffix.size(), format.suffix) != 0) {
        return std::nullopt;
    }
    std::string digits = text.substr(format.prefix.size(), width);
    // Skips padding to the first real digit: "  42" padded with spaces starts at index 2.
    std::size_t first = digits.find_first_not_of(format.padding);
    // Keeping the last character makes "0000" read as 0, while a field of spaces fails below
    // because a space is no digit.
    if (first == std::string::npos) first = digits.size() - 1;  // all padding: 0 when it is '0'
    unsigned base = format.encoding == NumberEncoding::kDecimal ? 10 : 16;
    std::uint64_t value = 0;
    for (std::size_t i = first; i < digits.size(); ++i) {
        int digit = DigitValue(digits[i]);
        if (digit < 0 || digit >= static_cast<int>(base)) return std::nullopt;
        // Refuses the wrong letter case: in an upper-case field 'a' has the value 10, which would
        // be written "A".
        if (Digits(format.encoding, static_cast<std::uint64_t>(digit)) != std::string(1, digits[i])) return std::nullopt;
        // Tested before multiplying, since an overflowed value would wrap and could pass for a
        // smaller one.
        if (value > (UINT64_MAX - digit) / base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

std::optional<std::uint64_t> DecodeBytes(const NumberFormat &format, const Bytes &bytes) {
    Bytes big = InOrder(bytes, format.order);
    std::uint64_t value = 0;
    for (std::uint8_t byte : big) {
        if (format.encoding == NumberEncoding::kBinary) {
            value = value << 8 | byte;
            continue;
        }
        // A nibble above 9 is not a decimal digit, so erased flash (0xFF) is not read as a BCD
        // number.
        if ((byte >> 4) > 9 || (byte & 15) > 9) return std::nullopt;
        // 99 is the most one byte can add, so the limit holds for whatever byte follows.
        if (value > (UINT64_MAX - 99) / 100) return std::nullopt;
        value = value * 100 + (byte >> 4) * 10 + (byte & 15);
    }
    return value;
}

// Refuses a value that is too long instead of cutting it, as the resize alone would do.
std::optional<Bytes> Filled(Bytes value, const Field &field, std::string *error) {
    if (value.size() > field.size) {
        return Fail(error, std::to_string(value.size()) + " bytes do not fit in the field's " +
                               std::to_string(field.size));
    }
    value.resize(field.size, field.fill);
    return value;
}

// Callers keep n below count(), so the result stays within `end` and cannot overflow.
std::uint64_t NumberOf(const Field &field, std::uint64_t n) { return field.start + n * field.step; }

// The inverse of NumberOf: with start 100 and step 5, 110 is ordinal 2 and 112 is none. Testing
// against start first keeps the subtraction from wrapping.
std::optional<std::uint64_t> OrdinalOf(const Field &field, std::uint64_t number) {
    if (number < field.start || number > field.end || (number - field.start) % field.step) return std::nullopt;
    return (number - field.start) / field.step;
}

}  // namespace

std::optional<Bytes> EncodeNumber(const NumberFormat &format, std::uint64_t size, std::uint64_t value,
                                  std::string *error) {
    if (Ascii(format.encoding)) return EncodeAscii(format, size, value, error);
    if (format.encoding == NumberEncoding::kBcd) return EncodeBcd(format, size, value, error);
    return EncodeBinary(format, size, value, error);
}

// Encoding a BCD result again enforces the width: with 3 digits in 2 bytes, 12 34 reads as 1234,
// which needs 4 digits and is refused.
std::optional<std::uint64_t> DecodeNumber(const NumberFormat &format, const Bytes &bytes) {
    if (Ascii(format.encoding)) return DecodeAscii(format, bytes);
    auto value = DecodeBytes(format, bytes);
    std::string ignored;
    // BCD with fewer digits than bytes hold: the digits above must be 0.
    if (value && format.encoding == NumberEncoding::kBcd && !EncodeBcd(format, bytes.size(), *value, &ignored)) {
        return std::nullopt;
    }
    return value;
}

std::string MacText(const MacFormat &format, std::uint64_t mac) {
    const char *digits = format.upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    for (int octet = 5; octet >= 0; --octet) {
        unsigned byte = (mac >> (8 * octet)) & 0xff;
        text += digits[byte >> 4];
        text += digits[byte & 15];
        if (octet && format.separator) text += format.separator;
    }
    return text;
}

std::optional<Bytes> EncodeMac(const MacFormat &format, std::uint64_t size, std::uint64_t mac, std::string *error) {
    // Higher bits would otherwise be dropped silently and two numbers could yield the same
    // address.
    if (mac >> 48) return Fail(error, "a MAC address has 48 bits");
    Bytes bytes;
    if (format.text) {
        std::string text = MacText(format, mac);
        bytes.assign(text.begin(), text.end());
    } else {
        for (int octet = 5; octet >= 0; --octet) bytes.push_back(static_cast<std::uint8_t>(mac >> (8 * octet)));
    }
    // The size must match exactly, with no fill: 6 bytes for binary, 12 characters for text
    // without a separator, 17 with one.
    if (bytes.size() != size) {
        return Fail(error, "a MAC address written so takes " + std::to_string(bytes.size()) + " bytes, the field has " +
                               std::to_string(size));
    }
    return bytes;
}

std::optional<std::uint64_t> DecodeMac(const MacFormat &format, const Bytes &bytes) {
    if (!format.text) {
        if (bytes.size() != 6) return std::nullopt;
        std::uint64_t mac = 0;
        for (std::uint8_t byte : bytes) mac = mac << 8 | byte;
        return mac;
    }
    auto mac = ParseMac(std::string(bytes.begin(), bytes.end()));
    // ParseMac is lenient about case and separators, so the text is written again and compared;
    // only the field's own spelling counts.
    if (!mac || MacText(format, *mac) != std::string(bytes.begin(), bytes.end())) return std::nullopt;
    return mac;
}

std::optional<std::uint64_t> ParseMac(const std::string &text) {
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool separator_place = text.size() == 17 && i % 3 == 2;
        if (separator_place) {
            // Besides ':' and '-', whatever stands in the third position is taken as the
            // separator, which lets DecodeMac read text written with another one.
            if (c != ':' && c != '-' && c != text[2]) return std::nullopt;
            continue;
        }
        if (DigitValue(c) < 0) return std::nullopt;
        digits += c;
    }
    // The length is tested too, because a text of another length made up of 12 digits and nothing
    // else must be the 12-character form.
    if (digits.size() != 12 || (text.size() != 17 && text.size() != 12)) return std::nullopt;
    std::uint64_t mac = 0;
    for (char c : digits) mac = mac << 4 | static_cast<std::uint64_t>(DigitValue(c));
    return mac;
}

std::optional<Bytes> EncodeValue(const Field &field, std::uint64_t n, std::string *error) {
    // Ordinals start at 0 but the message counts from 1. Text and checksum fields have a count of
    // 0, so they are refused here as well.
    if (n >= field.count()) return Fail(error, "the pool of '" + field.name + "' has no value " + std::to_string(n + 1));
    switch (field.kind) {
        case FieldKind::kCounter: {
            auto bytes = EncodeNumber(field.number, field.size, NumberOf(field, n), error);
            // Fill goes after the number: width 4 in an 8-byte field writes "0042" and then four
            // fill bytes.
            return bytes ? Filled(*bytes, field, error) : bytes;
        }
        case FieldKind::kMac: return EncodeMac(field.mac, field.size, NumberOf(field, n), error);
        case FieldKind::kList: return Filled(field.entries[n], field, error);
        default: return Fail(error, "'" + field.name + "' takes no value of its own");
    }
}

// Does no range check of its own, so n must be below count().
std::string ValueText(const Field &field, std::uint64_t n) {
    switch (field.kind) {
        case FieldKind::kCounter: {
            NumberFormat plain = field.number;
            if (plain.encoding == NumberEncoding::kBcd || plain.encoding == NumberEncoding::kBinary) {
                return std::to_string(NumberOf(field, n));
            }
            std::string digits = Digits(plain.encoding, NumberOf(field, n));
            std::uint64_t width = AsciiWidth(plain, field.size);
            // Leading zeros are part of the text, spaces are not: 42 in width 6 shows as "000042"
            // or "42".
            if (plain.padding == '0' && digits.size() < width) digits.insert(0, width - digits.size(), '0');
            return plain.prefix + digits + plain.suffix;
        }
        case FieldKind::kMac: {
            MacFormat shown = field.mac;
            // A binary MAC has no text form of its own, so the default one is used: upper case
            // with colons.
            if (!shown.text) shown = MacFormat{};
            return MacText(shown, NumberOf(field, n));
        }
        case FieldKind::kList: return "entry " + std::to_string(n + 1);
        default: return "";
    }
}

// List entries are not recognised: no number is set for them, so the result is none even when the
// bytes match an entry.
std::optional<std::uint64_t> DecodeValue(const Field &field, const Bytes &bytes) {
    if (bytes.size() != field.size) return std::nullopt;
    std::optional<std::uint64_t> number;
    if (field.kind == FieldKind::kCounter) number = DecodeNumber(field.number, bytes);
    if (field.kind == FieldKind::kMac) number = DecodeMac(field.mac, bytes);
    if (!number) return std::nullopt;
    auto n = OrdinalOf(field, *number);
    std::string ignored;
    // Only what the field itself would write (its fill and padding too) is a value of it.
    if (!n || EncodeValue(field, *n, &ignored) != bytes) return std::nullopt;
    return n;
}

// Names come in order of appearance, repeats and "date" included; whether they exist is left to
// the caller.
std::optional<std::vector<std::string>> Placeholders(const std::string &text, std::string *error) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Doubled braces are tested first, so "{{A}}" is literal text and yields no name.
        if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
            ++i;
            continue;
        }
        if (text[i] == '}') {
            if (error) *error = "a '}' without its '{' (write '}}' for a brace)";
            return std::nullopt;
        }
        if (text[i] != '{') continue;
        std::size_t close = text.find('}', i);
        if (close == std::string::npos) {
            if (error) *error = "a '{' without its '}' (write '{{' for a brace)";
            return std::nullopt;
        }
        names.push_back(text.substr(i + 1, close - i - 1));
        i = close;
    }
    return names;
}

std::optional<std::string> ExpandedText(const std::string &text, const std::map<std::string, std::string> &values,
                                        const std::string &date, std::string *error) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((text[i] == '{' || text[i] == '}') && i + 1 < text.size() && text[i + 1] == text[i]) {
            // Writes one brace and steps past it; the loop's own ++i skips the second.
            out += text[i++];
            continue;
        }
        if (text[i] != '{') {
            out += text[i];
            continue;
        }
        std::size_t close = text.find('}', i);
        if (close == std::string::npos) {
            if (error) *error = "a '{' without its '}'";
            return std::nullopt;
        }
        std::string name = text.substr(i + 1, close - i - 1);
        auto value = values.find(name);
        // "date" is tested before the field values, so a field of that name cannot replace it.
        if (name == "date") {
            out += date;
        } else if (value != values.end()) {
            out += value->second;
        } else {
            if (error) *error = "'{" + name + "}' names no field";
            return std::nullopt;
        }
        i = close;
    }
    return out;
}

std::optional<Bytes> ExpandText(const Field &field, const std::map<std::string, std::string> &values,
                                const std::string &date, std::string *error) {
    auto out = ExpandedText(field.text, values, date, error);
    if (!out) return std::nullopt;
    // Checked here ahead of Filled so that the message can quote the expanded text.
    if (out->size() > field.size) {
        return Fail(error, "'" + *out + "' is " + std::to_string(out->size()) + " bytes, the field has " +
                               std::to_string(field.size));
    }
    return Filled(Bytes(out->begin(), out->end()), field, error);
}

std::uint32_t Crc32(const std::uint8_t *data, std::size_t length) {
    // Built once, on the first call; C++ makes the initialisation of a local static safe between
    // threads.
    static const auto table = [] {
        std::uint32_t entries[256];
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Eight shifts work out the effect of one whole byte, so the main loop needs a single
            // lookup per byte.
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[i] = c;
        }
        return std::vector<std::uint32_t>(entries, entries + 256);
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    // The usual check input "123456789" gives 0xCBF43926, and no data at all gives 0.
    for (std::size_t i = 0; i < length; ++i) crc = table[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

Bytes ChecksumBytes(const Field &field, const std::uint8_t *data, std::size_t length) {
    std::uint64_t value = 0;
    if (field.checksum == ChecksumKind::kCrc32) {
        value = Crc32(data, length);
    } else {
        // Wrapping at 64 bits does no harm, since only the low bytes are kept: FF 02 adds up to
        // 257, which a 1-byte field stores as 01.
        for (std::size_t i = 0; i < length; ++i) value += data[i];
    }
    Bytes big(field.size);
    // Takes the low `size` bytes of the value; the size must be at most 8 for the shift to be
    // defined.
    for (std::uint64_t i = 0; i < field.size; ++i) big[field.size - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    return InOrder(big, field.number.order);
}

}  // namespace vardex::cli::production
