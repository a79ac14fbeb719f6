/*
 * Parses Intel HEX, S-record and binary images into address-sorted segments, and writes the same
 * formats. For text, ParseRecords feeds lines to a record reader, which checks each record's frame
 * and checksum before its data reaches a SegmentCollector. The collector refuses overlaps and data
 * past the chip, and hands out merged segments once the end record was seen. Parse faults come
 * back as an ImageError with a line number, while the writers throw std::invalid_argument on bad
 * arguments. A binary image carries no address, so it is parsed as starting at 0.
 */
#include "image_format.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "numbers.h"

namespace vardex::cli {
namespace {

constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;  // both text formats: 32-bit addresses

// Both numbers travel as unsigned long long, so patterns need the ll length; a pattern with one
// conversion ignores `b`. Text beyond 95 characters is cut, not overrun.
std::string Format(const char *pattern, unsigned long long a, unsigned long long b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Counts with their digits: "1 byte", "3 bytes".
std::string Bytes(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Gives 0 to 15, or -1 for anything else. DecodeHexDigits looks for -1 in a first pass, so its
// second pass can combine digits unchecked.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Visible ASCII is quoted; a space, a control character or a byte from 0x7f up is shown by value,
// since it could not be read in a message. A space gives "byte 0x20".
std::string ShowCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7e) return std::string("'") + c + "'";
    return Format("byte 0x%02llx", byte);
}

// One line of a text image, without its LF or CR LF; `number` counts from 1.
struct TextLine {
    std::size_t number;
    // A view into the file's bytes, valid while that vector lives unchanged.
    std::string_view text;
};

// Calls `visit(line)` for each non-empty line until it returns false; gives the
// number of the last line of the file.
template <typename Visit>
std::size_t ForEachLine(const std::vector<std::uint8_t> &file, Visit visit) {
    const std::string_view all(reinterpret_cast<const char *>(file.data()), file.size());
    std::size_t number = 0;
    for (std::size_t start = 0; start < all.size();) {
        std::size_t end = all.find('\n', start);
        // A last line without LF still counts.
        if (end == std::string_view::npos) end = all.size();
        std::string_view text = all.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        // Counted before the test for emptiness, so blank lines keep the reported numbers in step
        // with a text editor's.
        ++number;
        if (!text.empty() && !visit(TextLine{number, text})) return number;
        start = end + 1;
    }
    return number;
}

// The bytes that the hex digits from column `first` (0-based) spell, or why not.
std::optional<std::string> DecodeHexDigits(std::string_view text, std::size_t first,
                                           std::vector<std::uint8_t> &bytes) {
    bytes.clear();
    // Digits are checked before the length, so a stray character is reported with its column
    // instead of as an odd count.
    for (std::size_t i = first; i < text.size(); ++i) {
        if (HexDigitValue(text[i]) < 0)
            return "bad hex digit " + ShowCharacter(text[i]) + " at column " + std::to_string(i + 1);
    }
    if ((text.size() - first) % 2 != 0)
        return "odd number of hex digits (" + std::to_string(text.size() - first) + ")";
    bytes.reserve((text.size() - first) / 2);
    // "3F" gives 3 << 4 | 15 = 0x3f.
    for (std::size_t i = first; i < text.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(HexDigitValue(text[i]) << 4 | HexDigitValue(text[i + 1])));
    return std::nullopt;
}

std::uint64_t BigEndian(const std::uint8_t *bytes, std::size_t count) {
    std::uint64_t value = 0;
    // The first byte ends up highest: 12 34 gives 0x12 << 8 | 0x34 = 0x1234.
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

unsigned ByteSum(const std::uint8_t *bytes, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    // Modulo 256. Intel HEX negates this sum for its checksum, S-records complement it.
    return sum & 0xff;
}

// Gathers data records: refuses bytes past the chip or over bytes given
// before, keeps runs in file order and hands them out sorted and merged.
class SegmentCollector {
public:
    explicit SegmentCollector(std::uint64_t chip_size) : chip_size_(chip_size) {}

    std::optional<std::string> Add(std::uint64_t address, const std::uint8_t *data, std::size_t size) {
        // A data record without bytes is accepted and leaves no trace, so the ranges below have at
        // least one byte.
        if (size == 0) return std::nullopt;
        const std::uint64_t end = address + size;
        if (end > chip_size_)
            return "data at " + Range(address, end) + " lies past the end of the chip (" +
                   Bytes(chip_size_) + ")";
        // Must come before Cover, which relies on the new range not overlapping a covered one.
        if (Overlaps(address, end)) return "data at " + Range(address, end) + " overlaps data given earlier";
        Cover(address, end);
        // Records that follow on from each other extend the last run, so a contiguous file yields
        // one run rather than one per line.
        if (runs_.empty() || runs_.back().end() != address) runs_.push_back(ImageSegment{address, {}});
        runs_.back().bytes.insert(runs_.back().bytes.end(), data, data + size);
        return std::nullopt;
    }

    std::vector<ImageSegment> Finish() {
        // Files may give their data in any address order. Overlaps were refused in Add, so sorted
        // neighbours either touch or leave a gap.
        std::sort(runs_.begin(), runs_.end(),
                  [](const ImageSegment &a, const ImageSegment &b) { return a.address < b.address; });
        std::vector<ImageSegment> merged;
        for (ImageSegment &run : runs_) {
            // Runs that touch but came apart in the file are joined here: 16 bytes at 0x110
            // followed later by 16 at 0x100 become 32 bytes at 0x100.
            if (!merged.empty() && merged.back().end() == run.address) {
                auto &bytes = merged.back().bytes;
                bytes.insert(bytes.end(), run.bytes.begin(), run.bytes.end());
            } else {
                merged.push_back(std::move(run));
            }
        }
        runs_.clear();
        return merged;
    }

private:
    static std::string Range(std::uint64_t address, std::uint64_t end) {
        // Shows the last byte, not the end: [0x100, 0x105) reads 0x00000100-0x00000104. It needs a
        // non-empty range.
        return Hex32(address) + "-" + Hex32(end - 1);
    }

    bool Overlaps(std::uint64_t address, std::uint64_t end) const {
        // The covered ranges are disjoint, so two neighbours settle it: the next one starts after
        // `address`, the previous one at or before it. With [0x100, 0x110) covered, 0x108 fails
        // because the previous end 0x110 lies above it.
        auto next = covered_.upper_bound(address);
        if (next != covered_.end() && next->first < end) return true;
        return next != covered_.begin() && std::prev(next)->second > address;
    }

    // Adds [address, end) to the covered ranges, joining the neighbours it touches.
    void Cover(std::uint64_t address, std::uint64_t end) {
        auto next = covered_.lower_bound(address);
        // Filling a gap joins both sides: with [0, 16) and [32, 48) covered, adding [16, 32) drops
        // the entry at 32, takes over its end 48, and then stretches the entry at 0 to 48.
        if (next != covered_.end() && next->first == end) {
            end = next->second;
            next = covered_.erase(next);
        }
        if (next != covered_.begin() && std::prev(next)->second == address) {
            std::prev(next)->second = end;
            return;
        }
        // `next` is still the entry after the new one, even when a neighbour was erased, so the
        // hint is right.
        covered_.emplace_hint(next, address, end);
    }

    std::uint64_t chip_size_;
    std::map<std::uint64_t, std::uint64_t> covered_;  // start -> end, disjoint, not touching
    std::vector<ImageSegment> runs_;
};

ImageParseResult Failure(std::size_t line, std::string text) {
    ImageParseResult result;
    result.error = ImageError{line, std::move(text)};
    return result;
}

// What both text formats share around their records: stop at the first
// fault, nothing after the end record, an end record there must be.
// `Records` has Apply(text) -> optional error, ended(), data and entry.
template <typename Records>
ImageParseResult ParseRecords(const std::vector<std::uint8_t> &file, Records &records, const char *end_record) {
    std::optional<ImageError> error;
    bool any_record = false;
    const std::size_t last_line = ForEachLine(file, [&](const TextLine &line) {
        any_record = true;
        std::optional<std::string> fault =
            records.ended() ? std::optional<std::string>("record after the end record") : records.Apply(line.text);
        // Returning false makes ForEachLine stop, so the first fault is the one reported.
        if (fault) error = ImageError{line.number, std::move(*fault)};
        return !fault;
    });
    if (error) return Failure(error->line, error->text);
    if (!any_record) return Failure(0, "the file holds no records");
    // Reported one line past the end, where the record would have stood.
    if (!records.ended()) return Failure(last_line + 1, std::string("missing end record (") + end_record + ")");
    ImageParseResult result;
    // Reached only when every record was accepted, so a failed parse hands out no partial
    // segments.
    result.segments = records.data.Finish();
    result.entry_address = records.entry;
    return result;
}

// ---- Intel HEX -------------------------------------------------------------

// Where the next data record's offset lands: segment (type 02) bases wrap the
// offset within 64 KiB; linear (type 04) bases do not.
struct HexBase {
    // A file without base records uses linear base 0.
    std::uint64_t base = 0;
    bool segment = false;
};

std::optional<std::string> CheckHexPayload(unsigned type, std::size_t count, std::size_t needed) {
    if (count == needed) return std::nullopt;
    return Format("record type %02llx needs %llu data bytes", type, needed) + ", has " + std::to_string(count);
}

std::optional<std::string> AddHexData(SegmentCollector &data, const HexBase &base, std::uint64_t offset,
                                      const std::uint8_t *bytes, std::size_t count) {
    if (!base.segment) {
        // A linear base does not wrap, so data that crosses 4 GiB is refused even if the chip size
        // given were larger.
        if (base.base + offset + count > kAddressSpace) return std::string("data runs past the 4 GiB address space");
        return data.Add(base.base + offset, bytes, count);
    }
    // With offset 0xfffe and 4 bytes, 0x10000 - 0xfffe = 2 bytes go to the top of the segment and
    // the other 2 to its base. Without a wrap the second Add gets 0 bytes and does nothing.
    const std::size_t before_wrap = std::min<std::size_t>(count, 0x10000 - offset);
    if (auto error = data.Add(base.base + offset, bytes, before_wrap)) return error;
    return data.Add(base.base, bytes + before_wrap, count - before_wrap);
}

// Checks one record's frame: start, digits, byte count, checksum.
std::optional<std::string> DecodeHexRecord(std::string_view text, std::vector<std::uint8_t> &record) {
    // ForEachLine skips empty lines, so text[0] exists.
    if (text[0] != ':') return "record does not start with ':' but " + ShowCharacter(text[0]);
    if (auto error = DecodeHexDigits(text, 1, record)) return error;
    // Byte count, two offset bytes, type and checksum make 5. Checked before record[0] is read.
    if (record.size() < 5) return "record too short: " + Bytes(record.size()) + ", at least 5";
    const std::size_t count = record[0];
    if (record.size() != count + 5)
        return "wrong length: byte count says " + Bytes(count) + " of data, the record holds " +
               Bytes(record.size() - 5);
    // Makes all bytes of the record add up to 0 modulo 256. For ":00000001FF" the sum before the
    // checksum is 1, and 0x100 - 1 = 0xff. The outer mask turns 0x100 into 0 when the sum is 0.
    const unsigned expected = (0x100 - ByteSum(record.data(), record.size() - 1)) & 0xff;
    if (record.back() != expected) return Format("bad checksum 0x%02llx, expected 0x%02llx", record.back(), expected);
    return std::nullopt;
}

class IntelHexRecords {
public:
    explicit IntelHexRecords(std::uint64_t chip_size) : data(chip_size) {}

    bool ended() const { return ended_; }

    std::optional<std::string> Apply(std::string_view text) {
        // Once this passes, record_ has at least 5 bytes and its count matches, so the fixed
        // indices below are in range.
        if (auto error = DecodeHexRecord(text, record_)) return error;
        const std::size_t count = record_[0];
        const std::uint64_t offset = BigEndian(&record_[1], 2);
        const unsigned type = record_[3];
        const std::uint8_t *payload = &record_[4];
        switch (type) {
        case 0x00: return AddHexData(data, base_, offset, payload, count);
        case 0x01:
            // From here on ParseRecords refuses any further non-empty line.
            ended_ = true;
            return CheckHexPayload(type, count, 0);
        case 0x02:
        case 0x04:
            if (auto error = CheckHexPayload(type, count, 2)) return error;
            base_.segment = type == 0x02;
            // A segment value counts 16-byte steps and a linear value 64 KiB steps: 0x1000 as a
            // segment and 0x0001 as linear both give 0x10000. The new base replaces the old one
            // and holds until the next such record.
            base_.base = BigEndian(payload, 2) << (base_.segment ? 4 : 16);
            return std::nullopt;
        case 0x03:  // CS:IP
            if (auto error = CheckHexPayload(type, count, 4)) return error;
            // Segment times 16 plus offset: 0x1234 and 0x0010 give 0x12340 + 0x10 = 0x12350.
            entry = (BigEndian(payload, 2) << 4) + BigEndian(payload + 2, 2);
            return std::nullopt;
        case 0x05:
            if (auto error = CheckHexPayload(type, count, 4)) return error;
            entry = BigEndian(payload, 4);
            return std::nullopt;
        default: return Format("unknown record type %02llx", type);
        }
    }

    // Public, like `entry`, because ParseRecords takes the results from here.
    SegmentCollector data;
    std::optional<std::uint64_t> entry;

private:
    HexBase base_;
    bool ended_ = false;
    // Kept between records so that its memory is reused.
    std::vector<std::uint8_t> record_;
};

// ---- Motorola S-record -----------------------------------------------------

// Address bytes of S0..S9; 0 for the reserved S4.
constexpr std::size_t kSRecordAddressBytes[10] = {2, 2, 3, 4, 0, 2, 3, 4, 3, 2};

std::optional<std::string> DecodeSRecord(std::string_view text, std::vector<std::uint8_t> &record) {
    if (text[0] != 'S') return "record does not start with 'S' but " + ShowCharacter(text[0]);
    if (text.size() < 2) return std::string("record type missing after 'S'");
    // S4 is refused here, so its 0 in the address table is not used as a width.
    if (text[1] < '0' || text[1] > '9' || text[1] == '4')
        return "unknown record type S" + std::string(1, text[1]);
    if (auto error = DecodeHexDigits(text, 2, record)) return error;
    const std::size_t address_bytes = kSRecordAddressBytes[text[1] - '0'];
    if (record.empty()) return std::string("record holds no byte count");
    const std::size_t count = record[0];
    if (record.size() != count + 1)
        return "wrong length: byte count says " + Bytes(count) + " follow, the record holds " +
               Bytes(record.size() - 1);
    // Guarantees that Apply finds a whole address and a checksum, and that its payload size does
    // not go below 0.
    if (count < address_bytes + 1)
        return "wrong length: " + Bytes(count) + " cannot hold a " + std::to_string(address_bytes) +
               "-byte address and the checksum";
    // The checksum is the complement of the sum over count, address and data. For "S9030000FC" the
    // sum is 3, and ~3 & 0xff = 0xfc.
    const unsigned expected = ~ByteSum(record.data(), record.size() - 1) & 0xff;
    if (record.back() != expected) return Format("bad checksum 0x%02llx, expected 0x%02llx", record.back(), expected);
    return std::nullopt;
}

class SRecordRecords {
public:
    explicit SRecordRecords(std::uint64_t chip_size) : data(chip_size) {}

    bool ended() const { return ended_; }

    std::optional<std::string> Apply(std::string_view text) {
        if (auto error = DecodeSRecord(text, record_)) return error;
        const int type = text[1] - '0';
        const std::size_t address_bytes = kSRecordAddressBytes[type];
        const std::uint64_t address = BigEndian(&record_[1], address_bytes);
        const std::uint8_t *payload = &record_[1 + address_bytes];
        // Takes off the count byte, the checksum and the address: an S1 record with count 5 has 6
        // bytes in all, so 6 - 2 - 2 = 2 are data.
        const std::size_t payload_size = record_.size() - 2 - address_bytes;
        ++records_;
        if (type == 0) {
            // records_ already includes this one, so 1 means first. The header's text is checked
            // for its checksum and then dropped.
            if (records_ > 1) return std::string("header record S0 after other records");
            return std::nullopt;
        }
        if (type <= 3) {
            // Counts records, not bytes, because that is what S5 and S6 state; an S1 to S3 without
            // data counts too.
            ++data_records_;
            return data.Add(address, payload, payload_size);
        }
        if (payload_size != 0)
            return "record type S" + std::to_string(type) + " carries " + Bytes(payload_size) + " of data, none allowed";
        if (type <= 6) {
            // S5 and S6 carry their count in the address field. It is compared with the data
            // records seen up to this line.
            if (address == data_records_) return std::nullopt;
            return "record count says " + std::to_string(address) + " data records, the file has " +
                   std::to_string(data_records_);
        }
        // S7, S8 and S9 remain: the address field is the entry point, and the record ends the
        // file.
        entry = address;
        ended_ = true;
        return std::nullopt;
    }

    SegmentCollector data;
    std::optional<std::uint64_t> entry;

private:
    bool ended_ = false;
    std::size_t records_ = 0;
    std::size_t data_records_ = 0;
    std::vector<std::uint8_t> record_;
};

// ---- Writers ---------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string &line, unsigned byte) {
    line.push_back(kHexDigits[byte >> 4 & 0xf]);
    line.push_back(kHexDigits[byte & 0xf]);
}

void CheckWriterArguments(std::uint64_t address, std::size_t size, std::size_t per_record, std::size_t max) {
    // Tested in this order and by subtraction, so neither side can wrap. An empty image may sit
    // exactly at 4 GiB.
    if (address > kAddressSpace || size > kAddressSpace - address)
        throw std::invalid_argument("image runs past the 4 GiB address space");
    if (per_record == 0 || per_record > max) throw std::invalid_argument("bytes per record out of range");
}

// ":" count, offset (big-endian), type, data, two's complement checksum.
void PutHexRecord(std::ostream &out, std::string &line, unsigned type, std::uint64_t offset,
                  const std::uint8_t *data, std::size_t count) {
    line.assign(1, ':');
    // Header bytes are summed here and data bytes in the loop; with at most 255 of them the sum
    // stays far below the limit of unsigned.
    unsigned sum = static_cast<unsigned>(count + (offset >> 8 & 0xff) + (offset & 0xff) + type);
    AppendHexByte(line, static_cast<unsigned>(count));
    AppendHexByte(line, offset >> 8 & 0xff);
    AppendHexByte(line, offset & 0xff);
    AppendHexByte(line, type);
    for (std::size_t i = 0; i < count; ++i) {
        AppendHexByte(line, data[i]);
        sum += data[i];
    }
    AppendHexByte(line, (0x100 - (sum & 0xff)) & 0xff);
    line.push_back('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

// "S" type, count, address (big-endian, `address_bytes` long), data, ones' complement checksum.
void PutSRecord(std::ostream &out, std::string &line, int type, std::size_t address_bytes,
                std::uint64_t address, const std::uint8_t *data, std::size_t count) {
    line.assign(1, 'S');
    line.push_back(static_cast<char>('0' + type));
    // The count covers the address, the data and the checksum byte, but not itself, and has to fit
    // in one byte; WriteSRecord limits its arguments for that.
    const std::size_t byte_count = address_bytes + count + 1;
    unsigned sum = static_cast<unsigned>(byte_count);
    AppendHexByte(line, static_cast<unsigned>(byte_count));
    // Highest byte first; the test before the decrement lets the unsigned index end at 0. 0x012345
    // in 3 bytes gives 01, 23, 45.
    for (std::size_t i = address_bytes; i-- > 0;) {
        const unsigned byte = address >> (8 * i) & 0xff;
        AppendHexByte(line, byte);
        sum += byte;
    }
    for (std::size_t i = 0; i < count; ++i) {
        AppendHexByte(line, data[i]);
        sum += data[i];
    }
    AppendHexByte(line, ~sum & 0xff);
    line.push_back('\n');
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

std::string ToLower(std::string_view text) {
    std::string lower(text);
    // Changes ASCII letters only, so the result does not depend on the locale.
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower;
}

bool AllHexDigits(std::string_view text) {
    // True for empty text as well; DetectTextImage tests the length first.
    return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

bool IsTextByte(std::uint8_t byte) {
    return (byte >= 0x20 && byte <= 0x7e) || byte == '\t' || byte == '\r' || byte == '\n';
}

}  // namespace

std::string ImageError::Describe() const {
    return line == 0 ? text : "line " + std::to_string(line) + ": " + text;
}

ImageParseResult ParseImage(const std::vector<std::uint8_t> &file, ImageFormat format, std::uint64_t chip_size) {
    switch (format) {
    case ImageFormat::IntelHex: {
        IntelHexRecords records(chip_size);
        return ParseRecords(file, records, ":00000001FF");
    }
    case ImageFormat::SRecord: {
        SRecordRecords records(chip_size);
        return ParseRecords(file, records, "S7, S8 or S9");
    }
    case ImageFormat::Binary: break;
    }
    if (file.size() > chip_size)
        return Failure(0, "the image (" + Bytes(file.size()) + ") is larger than the chip (" + Bytes(chip_size) + ")");
    ImageParseResult result;
    // An empty file is a valid image without segments.
    if (!file.empty()) result.segments.push_back(ImageSegment{0, file});
    return result;
}

void WriteIntelHex(std::ostream &out, std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                   std::size_t bytes_per_record) {
    // The count field is one byte, hence 255.
    CheckWriterArguments(address, bytes.size(), bytes_per_record, 255);
    std::string line;
    std::uint64_t upper = 0;  // a file starts with linear base 0
    for (std::size_t done = 0; done < bytes.size();) {
        const std::uint64_t at = address + done;
        // A data record has 16 offset bits, so the upper half goes out whenever it changes. Below
        // 64 KiB no base record is written at all.
        if (at >> 16 != upper) {
            upper = at >> 16;
            const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            PutHexRecord(out, line, 0x04, 0, base, 2);
        }
        // The last limit stops a record at a 64 KiB boundary, because the base cannot change
        // within it. With 16 bytes per record, data at 0x1fff8 gives 8 bytes there, then base 2
        // and the rest from offset 0.
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>({bytes_per_record, bytes.size() - done, 0x10000 - (at & 0xffff)}));
        PutHexRecord(out, line, 0x00, at & 0xffff, bytes.data() + done, count);
        done += count;
    }
    PutHexRecord(out, line, 0x01, 0, nullptr, 0);
}

void WriteSRecord(std::ostream &out, std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                  std::size_t bytes_per_record, std::string_view header) {
    // 250 data bytes, the widest address of 4 and the checksum make 255, the most a count byte
    // holds. For the header it is 252 + 2 + 1.
    CheckWriterArguments(address, bytes.size(), bytes_per_record, 250);
    if (header.size() > 252) throw std::invalid_argument("S-record header longer than 252 bytes");
    const std::uint64_t highest = bytes.empty() ? address : address + bytes.size() - 1;
    // The highest address sets one width for the whole file: an image ending at 0xffff uses S1,
    // and one ending at 0x10000 uses S2 throughout, even for its lower records.
    const int data_type = highest <= 0xffff ? 1 : highest <= 0xffffff ? 2 : 3;
    const std::size_t address_bytes = static_cast<std::size_t>(data_type) + 1;
    std::string line;
    PutSRecord(out, line, 0, 2, 0, reinterpret_cast<const std::uint8_t *>(header.data()), header.size());
    std::size_t records = 0;
    for (std::size_t done = 0; done < bytes.size(); ++records) {
        const std::size_t count = std::min(bytes_per_record, bytes.size() - done);
        PutSRecord(out, line, data_type, address_bytes, address + done, bytes.data() + done, count);
        done += count;
    }
    // The count record is optional in reading, so a count too large for 24 bits is left out rather
    // than cut.
    if (records <= 0xffff) PutSRecord(out, line, 5, 2, records, nullptr, 0);
    else if (records <= 0xffffff) PutSRecord(out, line, 6, 3, records, nullptr, 0);
    // The end type pairs with the data type, 10 - 1 = 9 up to 10 - 3 = 7; its entry address is
    // written as 0.
    PutSRecord(out, line, 10 - data_type, address_bytes, 0, nullptr, 0);  // S9, S8, S7
}

std::string WriteIntelHex(std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                          std::size_t bytes_per_record) {
    std::ostringstream out;
    WriteIntelHex(out, address, bytes, bytes_per_record);
    return out.str();
}

std::string WriteSRecord(std::uint64_t address, const std::vector<std::uint8_t> &bytes,
                         std::size_t bytes_per_record, std::string_view header) {
    std::ostringstream out;
    WriteSRecord(out, address, bytes, bytes_per_record, header);
    return out.str();
}

void WriteImage(std::ostream &out, ImageFormat format, std::uint64_t address,
                const std::vector<std::uint8_t> &bytes) {
    switch (format) {
    case ImageFormat::IntelHex: WriteIntelHex(out, address, bytes); return;
    case ImageFormat::SRecord: WriteSRecord(out, address, bytes); return;
    case ImageFormat::Binary:
        // Raw bytes have no place for an address, so `address` is not used here.
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return;
    }
}

std::string_view ImageFormatName(ImageFormat format) {
    switch (format) {
    case ImageFormat::IntelHex: return "ihex";
    case ImageFormat::SRecord: return "srec";
    case ImageFormat::Binary: break;
    }
    return "bin";
}

std::optional<ImageFormat> FormatFromName(std::string_view name) {
    static const std::map<std::string, ImageFormat> kNames = {
        {"bin", ImageFormat::Binary},    {"binary", ImageFormat::Binary}, {"ihex", ImageFormat::IntelHex},
        {"hex", ImageFormat::IntelHex},  {"srec", ImageFormat::SRecord},  {"s19", ImageFormat::SRecord},
        {"s28", ImageFormat::SRecord},   {"s37", ImageFormat::SRecord},   {"mot", ImageFormat::SRecord},
    };
    // Names are matched whole and without regard to case, so "S19" is found and ".s19" is not.
    const auto found = kNames.find(ToLower(name));
    if (found == kNames.end()) return std::nullopt;
    return found->second;
}

ImageFormat FormatFromPath(std::string_view path) {
    // Both separators count, and a dot in a directory name is not taken for an extension:
    // "v1.hex/fw" is binary.
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // A name that merely begins with a dot, such as ".hex", has no extension.
    if (dot == std::string_view::npos || dot == 0) return ImageFormat::Binary;
    const std::string extension = ToLower(name.substr(dot + 1));
    if (extension == "hex" || extension == "ihex" || extension == "ihx") return ImageFormat::IntelHex;
    if (extension == "srec" || extension == "s19" || extension == "s28" || extension == "s37" || extension == "mot")
        return ImageFormat::SRecord;
    return ImageFormat::Binary;
}

std::optional<ImageFormat> DetectTextImage(const std::vector<std::uint8_t> &file) {
    // One byte outside printable ASCII, tab, CR and LF rules out text. An empty file passes and
    // then finds no line, so it has no format either.
    if (!std::all_of(file.begin(), file.end(), IsTextByte)) return std::nullopt;
    std::optional<ImageFormat> kind;
    ForEachLine(file, [&](const TextLine &line) {
        std::string_view text = line.text;
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        if (text.find_first_not_of(" \t") == std::string_view::npos) return true;  // blank: look further
        // The shortest records decide the lengths: ":" and 5 bytes are 11 characters, "S", a type
        // and 4 bytes are 10. Checksums are not tested here, so a damaged file is still recognised
        // and ParseImage can name the faulty line.
        if (text.size() >= 11 && text[0] == ':' && AllHexDigits(text.substr(1))) kind = ImageFormat::IntelHex;
        if (text.size() >= 10 && text[0] == 'S' && text[1] >= '0' && text[1] <= '9' && AllHexDigits(text.substr(2)))
            kind = ImageFormat::SRecord;
        // The first line that is not blank decides, whether it matched or not.
        return false;
    });
    return kind;
}

bool LooksLikeTextImage(const std::vector<std::uint8_t> &file) { return DetectTextImage(file).has_value(); }

}  // namespace vardex::cli
