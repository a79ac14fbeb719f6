// Image files: Intel HEX and S-record parsed from tables of good and broken
// records, the writers' exact output and round trips, format selection and
// the text-given-as-binary guard.
#include <algorithm>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/planning/image_format.h"

namespace vardex::cli {

// Readable failures: where a segment starts and how long it is.
void PrintTo(const ImageSegment &segment, std::ostream *out) {
    *out << "{0x" << std::hex << segment.address << std::dec << ", " << segment.bytes.size() << " bytes}";
}

namespace {

using ::testing::HasSubstr;

// Passed as the chip size wherever a test is not about size. The limit is exclusive, so 0xffffffff
// is the last address that fits, which is the whole range a 32-bit record address can reach. The
// shift is done on a 64-bit value because 1 << 32 would overflow an int.
constexpr std::uint64_t k4GiB = std::uint64_t{1} << 32;

// Copies the characters with no terminator added, so the bytes are just what a file on disk would
// hold, including a missing final newline.
std::vector<std::uint8_t> FileOf(const std::string &text) { return {text.begin(), text.end()}; }

// A widely published S19 file: a 12-byte header, 70 bytes at 0 in three records.
const std::string kPublishedSRecord =
    "S00F000068656C6C6F202020202000003C\n"
    "S11F00007C0802A6900100049421FFF07C6C1B787C8C23783C6000003863000026\n"
    "S11F001C4BFFFFE5398000007D83637880010014382100107C0803A64E800020E9\n"
    "S111003848656C6C6F20776F726C642E0A0042\n"
    "S5030003F9\n"
    "S9030000FC\n";
// The length is given because the name ends in two zero bytes: built from the bare literal, the
// view would stop at the first one and hold 10 characters. The S0 record's count 0x0F agrees: 2
// address bytes + 12 header bytes + 1 checksum.
const std::string_view kPublishedHeader("hello     \0\0", 12);

// One row of input with its whole expected result. The segments must be listed in address order
// with touching ones joined, because they are compared as a vector.
struct GoodCase {
    const char *name;
    ImageFormat format;
    std::string text;
    std::vector<ImageSegment> segments;
    // Empty when no record gives a start address. An S7, S8 or S9 end record carries an address
    // field, so S-record rows expect 0 here and not an empty value.
    std::optional<std::uint64_t> entry;
};

TEST(CliImageFormat, ParsesGoodImagesIntoSortedMergedSegments) {
    // Eleven bytes (0x0B) at 0x10, shared by the plain row and by the row that spells the same
    // record in lower case with CR LF, so both must give an identical segment.
    const std::vector<std::uint8_t> address_gap = FileOf("address gap");
    // The two 64 KiB rows use the same data record, 4 bytes at offset 0xFFFE, under different
    // bases. Type 04 with 0001 gives base 0x10000 and the data runs on from 0x1fffe to 0x20001.
    // Type 02 with 1000 gives 0x1000 * 16, the same base, but the offset wraps: bytes 1 and 2 land
    // at 0x1fffe, bytes 3 and 4 at 0x10000. The CS:IP row works out as 0x1234 * 16 + 0x0010 =
    // 0x12350.
    const GoodCase cases[] = {
        {"hex: one record", ImageFormat::IntelHex, ":0B0010006164647265737320676170A7\n:00000001FF\n",
         {{0x10, address_gap}}, std::nullopt},
        {"hex: adjacent merged, gap kept", ImageFormat::IntelHex,
         ":0400000001020304F2\n:020004000506EF\n:020020000708CF\n:00000001FF\n",
         {{0x0, {1, 2, 3, 4, 5, 6}}, {0x20, {7, 8}}}, std::nullopt},
        {"hex: records in descending order", ImageFormat::IntelHex,
         ":02000800090AE3\n:0400040005060708DE\n:0400000001020304F2\n:00000001FF\n",
         {{0x0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}, std::nullopt},
        {"hex: extended linear address", ImageFormat::IntelHex,
         ":020000040001F9\n:02FFFE00AABB9C\n:01001000CC23\n:00000001FF\n",
         {{0x10010, {0xcc}}, {0x1fffe, {0xaa, 0xbb}}}, std::nullopt},
        {"hex: linear record runs on past 64 KiB", ImageFormat::IntelHex,
         ":020000040001F9\n:04FFFE0001020304F5\n:00000001FF\n", {{0x1fffe, {1, 2, 3, 4}}}, std::nullopt},
        {"hex: segment record wraps within its 64 KiB", ImageFormat::IntelHex,
         ":020000021000EC\n:04FFFE0001020304F5\n:00000001FF\n", {{0x10000, {3, 4}}, {0x1fffe, {1, 2}}},
         std::nullopt},
        {"hex: lower case, CR LF, blank lines, no final LF, empty data record", ImageFormat::IntelHex,
         "\r\n:0b0010006164647265737320676170a7\r\n\r\n:00004000C0\r\n:00000001ff", {{0x10, address_gap}},
         std::nullopt},
        {"hex: start linear address", ImageFormat::IntelHex, ":040000050000800077\n:00000001FF\n", {}, 0x8000},
        {"hex: start segment address CS:IP", ImageFormat::IntelHex, ":0400000312340010A3\n:00000001FF\n", {},
         0x12350},
        {"srec: S1 with header and counts", ImageFormat::SRecord,
         "S0060000686472BB\nS1060100010203F2\nS5030001FB\nS104010304F3\nS5030002FA\nS9030000FC\n",
         {{0x100, {1, 2, 3, 4}}}, 0},
        {"srec: S2 and S8, CR LF", ImageFormat::SRecord, "S206123456DEADD2\r\nS804000000FB\r\n",
         {{0x123456, {0xde, 0xad}}}, 0},
        {"srec: S3 and S7 with an entry", ImageFormat::SRecord, "S30780000000beefcb\nS705800000007A\n",
         {{0x80000000, {0xbe, 0xef}}}, 0x80000000},
    };
    for (const GoodCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ImageParseResult result = ParseImage(FileOf(c.text), c.format, k4GiB);
        // The error is read only if the assertion fails, when there is one to describe. An ASSERT
        // leaves the whole test, so rows after a failing one are not tried.
        ASSERT_TRUE(result.ok()) << result.error->Describe();
        EXPECT_EQ(result.segments, c.segments);
        EXPECT_EQ(result.entry_address, c.entry);
    }
}

// One row of refused input. Apart from the fault it names, a row should be well formed, or the
// parser may stop at another error first and report a different line or text.
struct BrokenCase {
    const char *name;
    ImageFormat format;
    std::string text;
    // Counted from 1, blank lines included. A missing end record is reported on the line after the
    // last newline, so a record and one blank line give 3. Zero means the fault belongs to no
    // single line, as with a file that holds no records.
    std::size_t line;
    // A part of the message, matched as a substring. Columns in it count from 1 and include the
    // leading ':' or 'S': in ":04000000010G" the G is at column 13.
    const char *says;
};

TEST(CliImageFormat, RefusesBrokenRecordsNamingTheLine) {
    // 259 bytes, so 0x102 is the last valid address. The rows past the chip start inside it and
    // end outside: 8 bytes at 0xfc reach 0x103, and 3 bytes at 0x102 reach 0x104.
    constexpr std::uint64_t kChipSize = 0x103;
    // Added to the rows that are not about the ending, so that a missing end record cannot be what
    // gets them refused.
    const std::string hex_end = ":00000001FF\n";
    const std::string srec_end = "S9030000FC\n";
    // Checksums are right except in the rows that test them. Intel HEX uses the two's complement
    // of the byte sum: 04+00+00+00+01+02+03+04 = 0x0E gives F2. S-records use the ones'
    // complement: 06+01+00+01+02+03 = 0x0D also gives F2. A new row needs its own sum worked out,
    // or it fails on the checksum instead.
    const BrokenCase cases[] = {
        {"hex: bad checksum", ImageFormat::IntelHex, ":0B0010006164647265737320676170A8\n" + hex_end, 1,
         "bad checksum 0xa8, expected 0xa7"},
        {"hex: bad hex digit", ImageFormat::IntelHex, ":04000000010G0304F2\n" + hex_end, 1,
         "bad hex digit 'G' at column 13"},
        {"hex: trailing space", ImageFormat::IntelHex, ":0400000001020304F2 \n" + hex_end, 1,
         "bad hex digit byte 0x20 at column 20"},
        {"hex: odd digit count", ImageFormat::IntelHex, ":0400000001020304F\n" + hex_end, 1, "odd number of hex digits"},
        {"hex: count says more than the record holds", ImageFormat::IntelHex, ":0500000001020304F1\n" + hex_end, 1,
         "wrong length: byte count says 5 bytes of data, the record holds 4 bytes"},
        {"hex: too short", ImageFormat::IntelHex, ":0000\n" + hex_end, 1, "record too short"},
        {"hex: no colon", ImageFormat::IntelHex, "0400000001020304F2\n" + hex_end, 1, "does not start with ':'"},
        {"hex: unknown record type", ImageFormat::IntelHex, ":00000006FA\n" + hex_end, 1, "unknown record type 06"},
        {"hex: extended address of one byte", ImageFormat::IntelHex, ":0100000401FA\n" + hex_end, 1,
         "record type 04 needs 2 data bytes, has 1"},
        {"hex: end record with data", ImageFormat::IntelHex, ":0100000100FE\n", 1, "record type 01 needs 0"},
        {"hex: missing end record", ImageFormat::IntelHex, ":0400000001020304F2\n\n", 3, "missing end record"},
        {"hex: data after the end", ImageFormat::IntelHex, hex_end + "\n:0400000001020304F2\n", 3,
         "record after the end record"},
        {"hex: overlap with an earlier record", ImageFormat::IntelHex,
         ":0400000001020304F2\n:020020000708CF\n:0400040005060708DE\n:02000200090AE9\n" + hex_end, 4,
         "data at 0x00000002-0x00000003 overlaps data given earlier"},
        {"hex: past the chip", ImageFormat::IntelHex, ":0800FC000001020304050607E0\n" + hex_end, 1,
         "data at 0x000000fc-0x00000103 lies past the end of the chip (259 bytes)"},
        {"hex: empty file", ImageFormat::IntelHex, "\n\n", 0, "no records"},
        {"srec: bad checksum", ImageFormat::SRecord, "S1060100010203F3\n" + srec_end, 1,
         "bad checksum 0xf3, expected 0xf2"},
        {"srec: bad hex digit", ImageFormat::SRecord, "S1060100010203FZ\n" + srec_end, 1,
         "bad hex digit 'Z' at column 16"},
        {"srec: count says less than the record holds", ImageFormat::SRecord, "S1050100010203F2\n" + srec_end, 1,
         "wrong length"},
        {"srec: count too small for the address", ImageFormat::SRecord, "S3030000FC\n" + srec_end, 1,
         "cannot hold a 4-byte address"},
        {"srec: reserved S4", ImageFormat::SRecord, "S4030000FC\n" + srec_end, 1, "unknown record type S4"},
        {"srec: no S", ImageFormat::SRecord, "T1060100010203F2\n" + srec_end, 1, "does not start with 'S'"},
        {"srec: header after data", ImageFormat::SRecord, "S1060100010203F2\nS0060000686472BB\n" + srec_end, 2,
         "header record S0 after other records"},
        {"srec: count record disagrees", ImageFormat::SRecord, "S1060100010203F2\nS5030002FA\n" + srec_end, 2,
         "record count says 2 data records, the file has 1"},
        {"srec: count record with data", ImageFormat::SRecord, "S504000301F7\n" + srec_end, 1, "none allowed"},
        {"srec: end record with data", ImageFormat::SRecord, "S904000001FA\n", 1, "none allowed"},
        {"srec: missing end record", ImageFormat::SRecord, "S1060100010203F2\n", 2, "missing end record"},
        {"srec: data after the end", ImageFormat::SRecord, srec_end + "S1060100010203F2\n", 2,
         "record after the end record"},
        {"srec: overlap", ImageFormat::SRecord, "S3090000001001020304DC\nS3060000001209DE\n" + srec_end, 2,
         "data at 0x00000012-0x00000012 overlaps"},
        {"srec: past the chip", ImageFormat::SRecord, "S1060102010203F0\n" + srec_end, 1, "data at 0x00000102-0x00000104 lies past"},
    };
    for (const BrokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ImageParseResult result = ParseImage(FileOf(c.text), c.format, kChipSize);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.segments.empty());
        EXPECT_EQ(result.error->line, c.line);
        EXPECT_THAT(result.error->text, HasSubstr(c.says));
        if (c.line != 0) {
            EXPECT_EQ(result.error->Describe(), "line " + std::to_string(c.line) + ": " + result.error->text);
        }
    }
}

TEST(CliImageFormat, ChipSizeIsExclusive) {
    // 0xfc..0x103 ends exactly at a 0x104-byte chip; one byte less refuses it.
    const std::vector<std::uint8_t> file = FileOf(":0800FC000001020304050607E0\n:00000001FF\n");
    EXPECT_TRUE(ParseImage(file, ImageFormat::IntelHex, 0x104).ok());
    EXPECT_FALSE(ParseImage(file, ImageFormat::IntelHex, 0x103).ok());
}

TEST(CliImageFormat, BinaryIsOneSegmentAtZeroAndNoLargerThanTheChip) {
    // Starts with 0x3a, the ':' that opens an Intel HEX record, to show that ParseImage goes by
    // the format it is given and not by the content.
    const std::vector<std::uint8_t> file = {0x3a, 0x00, 0xff};
    const ImageParseResult fits = ParseImage(file, ImageFormat::Binary, 3);
    ASSERT_TRUE(fits.ok());
    EXPECT_EQ(fits.segments, (std::vector<ImageSegment>{{0, file}}));
    // An empty file gives no segment, rather than one segment of length 0.
    EXPECT_TRUE(ParseImage({}, ImageFormat::Binary, 3).segments.empty());
    const ImageParseResult too_big = ParseImage(file, ImageFormat::Binary, 2);
    ASSERT_FALSE(too_big.ok());
    // The message has no line prefix, since a binary image has no lines to name.
    EXPECT_EQ(too_big.error->Describe(), "the image (3 bytes) is larger than the chip (2 bytes)");
}

TEST(CliImageFormat, WritersProduceKnownRecords) {
    // All 11 bytes fit one record of the default size, and below 64 KiB no type 04 record is
    // written.
    EXPECT_EQ(WriteIntelHex(0x10, FileOf("address gap")), ":0B0010006164647265737320676170A7\n:00000001FF\n");
    // A 64 KiB boundary inside the data: the record is split and a type 04 record comes first.
    EXPECT_EQ(WriteIntelHex(0x1fffe, {1, 2, 3, 4}),
              ":020000040001F9\n:02FFFE000102FE\n:020000040002F8\n:020000000304F7\n:00000001FF\n");
    // The S5 record holds the number of data records, here 1, and not the number of bytes. The
    // header text goes out as the data of the S0 record.
    EXPECT_EQ(WriteSRecord(0x100, {1, 2, 3}, 32, "hdr"),
              "S0060000686472BB\nS1060100010203F2\nS5030001FB\nS9030000FC\n");
    const ImageParseResult published = ParseImage(FileOf(kPublishedSRecord), ImageFormat::SRecord, k4GiB);
    ASSERT_TRUE(published.ok()) << published.error->Describe();
    // Must be an ASSERT, because the next lines index the first segment.
    ASSERT_EQ(published.segments.size(), 1u);
    EXPECT_EQ(published.segments[0].address, 0u);
    EXPECT_EQ(published.segments[0].bytes.size(), 70u);
    // The output can match character for character only with the published file's own record size
    // and header. Its S11F records have count 0x1F = 31 = 2 address bytes + 28 data + 1 checksum,
    // and 70 bytes split as 28 + 28 + 14.
    EXPECT_EQ(WriteSRecord(0, published.segments[0].bytes, 28, kPublishedHeader), kPublishedSRecord);
    // An empty header still produces an S0 record, with no data in it. The last byte is at
    // 0x123457, which needs 3 address bytes, hence S2 for the data and S8 for the end.
    EXPECT_EQ(WriteSRecord(0x123456, {0xde, 0xad}, 32, ""), "S0030000FC\nS206123456DEADD2\nS5030001FB\nS804000000FB\n");
}

TEST(CliImageFormat, WrittenImagesParseBackToTheSameSegment) {
    struct Case {
        std::uint64_t address;
        std::size_t size;
        // Passed to both writers. 255 is the most an Intel HEX count byte can express; for
        // S-records the value is lowered further down.
        std::size_t per_record;
    } cases[] = {
        {0, 0, 16},         {0, 1, 16},           {0, 100, 16},          {0xfff0, 64, 32},
        {0xffffff, 3, 16},  {0x12345678, 1000, 255}, {0xffffff00, 256, 16}, {0x7, 70000, 32},
    };
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (const Case &c : cases) {
        SCOPED_TRACE("address " + std::to_string(c.address) + " size " + std::to_string(c.size));
        std::vector<std::uint8_t> bytes(c.size);
        for (std::uint8_t &byte : bytes) byte = static_cast<std::uint8_t>(random());
        // Writing no bytes must read back as no segments, so the size 0 row expects an empty list.
        const std::vector<ImageSegment> expected =
            bytes.empty() ? std::vector<ImageSegment>{} : std::vector<ImageSegment>{{c.address, bytes}};
        // The parse limit has to be the full 4 GiB because one row ends exactly there: 0xffffff00
        // + 256 = 0x100000000. Other rows cross 64 KiB (0xfff0 with 64 bytes) or the 24-bit limit
        // (0xffffff with 3 bytes).
        const ImageParseResult hex =
            ParseImage(FileOf(WriteIntelHex(c.address, bytes, c.per_record)), ImageFormat::IntelHex, k4GiB);
        ASSERT_TRUE(hex.ok()) << hex.error->Describe();
        EXPECT_EQ(hex.segments, expected);
        // An S-record's count byte also covers the address and the checksum, so with a 4-byte
        // address at most 255 - 4 - 1 = 250 data bytes fit. The template argument is needed
        // because std::min cannot deduce one type from a size_t and an int.
        const ImageParseResult srec = ParseImage(FileOf(WriteSRecord(c.address, bytes, std::min<std::size_t>(c.per_record, 250))),
                                                 ImageFormat::SRecord, k4GiB);
        ASSERT_TRUE(srec.ok()) << srec.error->Describe();
        EXPECT_EQ(srec.segments, expected);
    }
}

// What counts is the last byte, not the start: 2 bytes at 0xfffe end at 0xffff and still fit S1,
// while 2 bytes at 0xffff end at 0x10000 and need S2. The same step comes at 0xffffff between S2
// and S3.
TEST(CliImageFormat, SRecordKindFollowsTheHighestAddress) {
    struct Case {
        std::uint64_t address;
        std::size_t size;
        const char *data_prefix;
        const char *end_prefix;
    } cases[] = {
        {0xfffe, 2, "S1", "S9"},
        {0xffff, 2, "S2", "S8"},
        {0xfffffe, 2, "S2", "S8"},
        {0xffffff, 2, "S3", "S7"},
    };
    for (const Case &c : cases) {
        const std::string text = WriteSRecord(c.address, std::vector<std::uint8_t>(c.size, 0x55));
        // The first line is the S0 header, so the data begins after the first newline.
        const std::size_t data_line = text.find('\n') + 1;
        EXPECT_EQ(text.substr(data_line, 2), c.data_prefix) << text;
        // The search starts at size - 2 to skip the newline that ends the text. It finds the
        // newline before the last record, and the record starts one character later.
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 2), c.end_prefix) << text;
    }
}

TEST(CliImageFormat, WritersRefuseWhatTheFormatCannotHold) {
    // Two bytes at 0xffffffff would put the second at 0x100000000, which 32 address bits cannot
    // express. The last check in this test moves the start down by one and must pass.
    EXPECT_THROW(WriteIntelHex(k4GiB - 1, {1, 2}), std::invalid_argument);
    EXPECT_THROW(WriteSRecord(k4GiB, {1}), std::invalid_argument);
    EXPECT_THROW(WriteIntelHex(0, {1}, 0), std::invalid_argument);
    EXPECT_THROW(WriteIntelHex(0, {1}, 256), std::invalid_argument);
    // The 250-byte limit holds whatever the address. At address 0 a 2-byte address would leave
    // room for 251, and there is a single byte to write, yet the request is refused.
    EXPECT_THROW(WriteSRecord(0, {1}, 251), std::invalid_argument);
    EXPECT_NO_THROW(WriteIntelHex(k4GiB - 2, {1, 2}));
}

TEST(CliImageFormat, ChoosesTheFormatByNameAndByExtension) {
    // Case does not matter, and a format may have several names. An unknown or empty name gives no
    // format, so the caller has to deal with it.
    const std::pair<const char *, std::optional<ImageFormat>> names[] = {
        {"bin", ImageFormat::Binary},   {"ihex", ImageFormat::IntelHex}, {"HEX", ImageFormat::IntelHex},
        {"srec", ImageFormat::SRecord}, {"S19", ImageFormat::SRecord},   {"elf", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[name, format] : names) EXPECT_EQ(FormatFromName(name), format) << name;
    // The name printed for a format must be accepted as input and give the same format back.
    for (ImageFormat format : {ImageFormat::Binary, ImageFormat::IntelHex, ImageFormat::SRecord})
        EXPECT_EQ(FormatFromName(ImageFormatName(format)), format);

    // Unlike a name, a path always yields a format in this table, with binary as the fallback. The
    // extension is taken from the last path component, so "dir.hex/app" has none, and neither has
    // ".hex", where the dot starts the file name.
    const std::pair<const char *, ImageFormat> paths[] = {
        {"app.hex", ImageFormat::IntelHex},       {"APP.IHX", ImageFormat::IntelHex},
        {"out/app.ihex", ImageFormat::IntelHex},  {"app.srec", ImageFormat::SRecord},
        {"app.s19", ImageFormat::SRecord},        {"app.S28", ImageFormat::SRecord},
        {"app.s37", ImageFormat::SRecord},        {"app.mot", ImageFormat::SRecord},
        {"app.bin", ImageFormat::Binary},         {"app", ImageFormat::Binary},
        {"-", ImageFormat::Binary},               {"dir.hex/app", ImageFormat::Binary},
        {"C:\\fw\\app.hex", ImageFormat::IntelHex}, {".hex", ImageFormat::Binary},
    };
    for (const auto &[path, format] : paths) EXPECT_EQ(FormatFromPath(path), format) << path;
}

TEST(CliImageFormat, DetectsTextImagesButNotOtherFiles) {
    // A good first record is not enough: one zero byte after it makes the file something other
    // than text.
    std::vector<std::uint8_t> hex_then_binary = FileOf(":0400000001020304F2\n");
    hex_then_binary.push_back(0x00);
    const std::pair<std::vector<std::uint8_t>, std::optional<ImageFormat>> cases[] = {
        {FileOf(":0400000001020304F2\n:00000001FF\n"), ImageFormat::IntelHex},
        {FileOf("\r\n  \n:00000001FF\r\n"), ImageFormat::IntelHex},
        {FileOf("S0060000686472BB\nS9030000FC\n"), ImageFormat::SRecord},
        {FileOf("S30780000000BEEFCB"), ImageFormat::SRecord},
        {FileOf("Read me first.\n:00000001FF\n"), std::nullopt},
        {FileOf(":1234\n"), std::nullopt},
        {FileOf("SOME TEXT\n"), std::nullopt},
        {hex_then_binary, std::nullopt},
        {{0x3a, 0x30, 0x30, 0xff, 0x00}, std::nullopt},
        {{}, std::nullopt},
    };
    // Blank lines before the first record are skipped, but a line of prose there rules the file
    // out, even if a valid record follows.
    for (const auto &[file, kind] : cases) {
        EXPECT_EQ(DetectTextImage(file), kind) << std::string(file.begin(), file.end());
        // The yes-or-no form must agree with the detailed one for each file, or a caller using one
        // would treat a file differently from a caller using the other.
        EXPECT_EQ(LooksLikeTextImage(file), kind.has_value());
    }
}

}  // namespace
}  // namespace vardex::cli
