/*
 * Builds the one-line description of a field: a common start with kind, address and size, then a
 * part that depends on the kind. Ranges are shown through ValueText, so they appear in the form
 * the field's values take in records.
 */
#include "field_description.h"

#include "cli/planning/numbers.h"
#include "field_encoding.h"

namespace vardex::cli::production {

namespace {

// "hex" and "HEX" differ on purpose: the name itself shows the case of the digits.
const char *EncodingName(const Field &field) {
    switch (field.number.encoding) {
        case NumberEncoding::kDecimal: return "decimal";
        case NumberEncoding::kHexLower: return "hex";
        case NumberEncoding::kHexUpper: return "HEX";
        case NumberEncoding::kBcd: return field.number.order == ByteOrder::kBig ? "bcd" : "bcd, little-endian";
        case NumberEncoding::kBinary:
            return field.number.order == ByteOrder::kBig ? "binary, big-endian" : "binary, little-endian";
    }
    return "decimal";
}

// The shared ending for counter, MAC and list fields, which are the kinds that draw from a pool.
std::string Pool(const Field &field) {
    std::string text = ", " + std::to_string(field.count()) + " values, pool " + field.pool;
    return field.keep_existing ? text + ", a valid value on the board is kept" : text;
}

}  // namespace

std::string DescribeField(const Field &field) {
    std::string text = std::string(FieldKindName(field.kind)) + " at " + Hex32(field.address) + ", " +
                       std::to_string(field.size) + " bytes, ";
    switch (field.kind) {
        // The upper bound shown is the last value reached, not `end`: 1..10 step 4 reads 1..9.
        // This needs a pool with at least one value.
        case FieldKind::kCounter:
            return text + EncodingName(field) + ", " + ValueText(field, 0) + ".." +
                   ValueText(field, field.count() - 1) + " step " + std::to_string(field.step) + Pool(field);
        case FieldKind::kMac:
            return text + (field.mac.text ? "text, " : "first octet first, ") + ValueText(field, 0) + ".." +
                   ValueText(field, field.count() - 1) + " step " + std::to_string(field.step) + Pool(field);
        case FieldKind::kList:
            return text + (field.list_hex ? "hex entries of " : "text lines of ") + field.list_path + Pool(field);
        case FieldKind::kText: return text + "\"" + field.text + "\"";
        // The range is shown with its last byte included: start 0x100 and length 0x10 end at
        // 0x10f, hence the - 1.
        case FieldKind::kChecksum:
            return text + (field.checksum == ChecksumKind::kCrc32 ? "CRC-32" : "sum") + " of " +
                   Hex32(field.over_start) + ".." + Hex32(field.over_start + field.over_length - 1) +
                   (field.number.order == ByteOrder::kBig ? ", big-endian" : ", little-endian");
    }
    return text;
}

}  // namespace vardex::cli::production
