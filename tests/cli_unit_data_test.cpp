// Per-unit fields: the bytes each kind and option writes (against bytes
// written out by hand), what counts as a valid value already on a board,
// and job files whose fields `job check` accepts or refuses with the line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/production/job_file/job_file.h"
#include "cli/production/unit_data/field_encoding.h"
#include "cli/production/unit_data/unit_image.h"
#include "cli_harness.h"
#include "common/sha256.h"

namespace vardex::test {
namespace {

using namespace cli::production;
using ::testing::HasSubstr;

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Leaves number.width alone, so digits pad to the field's size unless a case sets it. The default
// end of 999999 is more than a 4-digit field can print. Building the Field directly allows that,
// while a job file with such an end is refused, as the "at most 9999" case below shows.
Field Counter(std::uint64_t size, NumberEncoding encoding, std::uint64_t start = 1, std::uint64_t end = 999999) {
    Field field;
    field.name = "serial";
    field.kind = FieldKind::kCounter;
    field.size = size;
    field.number.encoding = encoding;
    field.start = start;
    field.end = end;
    return field;
}

// The block holds 258 addresses and starts two below a carry: index 0 ends in 00:FE, index 1 in
// 00:FF and index 2 in 01:00, so a small index already proves that the carry reaches the next
// octet. The text form needs 17 bytes, twelve hex digits and five separators.
Field Mac(bool text) {
    Field field;
    field.name = "mac";
    field.kind = FieldKind::kMac;
    field.start = 0x02005E1000FEull;
    field.end = 0x02005E1001FFull;
    field.size = text ? 17 : 6;
    field.mac.text = text;
    return field;
}

TEST(FieldEncoding, EveryKindAndOptionWritesTheBytesByHand) {
    struct Case {
        const char *what;
        Field field;
        // Zero-based index into the pool, not the value itself: the value written is start + n *
        // step. In the "start and step" case that is 1000 + 3 * 10 = 1030.
        std::uint64_t n;
        Bytes expected;
    };
    // Takes the field by value, so each case changes its own copy and the change fits inside the
    // initializer list.
    auto with = [](Field field, auto change) {
        change(field);
        return field;
    };
    // With the default start of 1, index 41 gives 42 and index 6 gives 7. A prefix and suffix take
    // their room from the field: 8 bytes less "SN" and "X" leave five digits, hence SN00007X.
    // Where width is shorter than the field, padding fills up to the width in front of the digits
    // and fill takes the bytes behind them.
    const std::vector<Case> cases = {
        {"decimal, zero-padded to the field", Counter(6, NumberEncoding::kDecimal), 41, Text("000042")},
        {"decimal, prefix and suffix", with(Counter(8, NumberEncoding::kDecimal),
                                            [](Field &f) { f.number.prefix = "SN"; f.number.suffix = "X"; }),
         6, Text("SN00007X")},
        {"decimal, space padding and a width shorter than the field, rest filled",
         with(Counter(6, NumberEncoding::kDecimal),
              [](Field &f) { f.number.width = 4; f.number.padding = ' '; f.fill = 0xFF; }),
         6, {' ', ' ', ' ', '7', 0xFF, 0xFF}},
        {"start and step", with(Counter(4, NumberEncoding::kDecimal, 1000),
                                [](Field &f) { f.step = 10; }),
         3, Text("1030")},
        {"hex, lower case", Counter(4, NumberEncoding::kHexLower, 0xab0), 0xd, Text("0abd")},
        {"hex, upper case", Counter(4, NumberEncoding::kHexUpper, 0xab0), 0xd, Text("0ABD")},
        {"BCD, big-endian", Counter(3, NumberEncoding::kBcd, 123456), 0, {0x12, 0x34, 0x56}},
        {"BCD, little-endian", with(Counter(3, NumberEncoding::kBcd, 123456),
                                    [](Field &f) { f.number.order = ByteOrder::kLittle; }),
         0, {0x56, 0x34, 0x12}},
        {"BCD, fewer digits than the bytes hold", Counter(2, NumberEncoding::kBcd, 7), 0, {0x00, 0x07}},
        {"binary, 1 byte", Counter(1, NumberEncoding::kBinary, 0xFE, 0xFF), 1, {0xFF}},
        {"binary, 2 bytes big-endian", Counter(2, NumberEncoding::kBinary, 0x1234, 0xFFFF), 0, {0x12, 0x34}},
        {"binary, 3 bytes little-endian", with(Counter(3, NumberEncoding::kBinary, 0x123456, 0xFFFFFF),
                                               [](Field &f) { f.number.order = ByteOrder::kLittle; }),
         0, {0x56, 0x34, 0x12}},
        {"binary, 8 bytes, the largest value", Counter(8, NumberEncoding::kBinary, UINT64_MAX - 1, UINT64_MAX), 1,
         Bytes(8, 0xFF)},
        {"binary, 8 bytes little-endian", with(Counter(8, NumberEncoding::kBinary, 0x0102030405060708ull, UINT64_MAX),
                                               [](Field &f) { f.number.order = ByteOrder::kLittle; }),
         0, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"mac, 6 bytes, first octet first, stepping over a byte", Mac(false), 2, {0x02, 0x00, 0x5E, 0x10, 0x01, 0x00}},
        {"mac, text", Mac(true), 1, Text("02:00:5E:10:00:FF")},
        {"mac, text lower case with dashes", with(Mac(true), [](Field &f) { f.mac.upper = false; f.mac.separator = '-'; }),
         0, Text("02-00-5e-10-00-fe")},
        {"mac, step 4", with(Mac(false), [](Field &f) { f.step = 4; }), 1, {0x02, 0x00, 0x5E, 0x10, 0x01, 0x02}},
        {"list entry, the rest filled", with(Field{}, [](Field &f) {
             // A list has no start or step to compute with: index 1 picks the second entry. Its 3
             // bytes leave 2 of the 5 to the fill byte.
             f.kind = FieldKind::kList;
             f.size = 5;
             f.fill = 0xFF;
             f.entries = {Text("ab"), {0xDE, 0xAD, 0xBE}};
         }),
         1, {0xDE, 0xAD, 0xBE, 0xFF, 0xFF}},
    };
    for (const Case &c : cases) {
        std::string error;
        auto bytes = EncodeValue(c.field, c.n, &error);
        // Has to stop the test on failure, because the next line dereferences the result.
        ASSERT_TRUE(bytes) << c.what << ": " << error;
        EXPECT_EQ(*bytes, c.expected) << c.what;
        // Decoding gives back the pool index rather than the printed number, so "000042" must come
        // back as 41. Lists are left out of this round trip.
        if (c.field.kind != FieldKind::kList) {  // a board holding it keeps it
            EXPECT_EQ(DecodeValue(c.field, *bytes), c.n) << c.what;
        }
    }
}

TEST(FieldEncoding, ValuesThatDoNotFitAndThePoolsEnd) {
    std::string error;
    // end: the pool holds start..end on the step, no more.
    Field counter = Counter(4, NumberEncoding::kDecimal, 10, 40);
    // The pool is 10, 20, 30, 40. Index 4 would be 50, which fits in four digits, so only the end
    // of the pool can refuse it.
    counter.step = 10;
    EXPECT_EQ(counter.count(), 4u);
    EXPECT_TRUE(EncodeValue(counter, 3, &error));
    EXPECT_FALSE(EncodeValue(counter, 4, &error));
    // More digits than the width, a binary value over its bytes, BCD over its digits.
    EXPECT_FALSE(EncodeNumber(Counter(3, NumberEncoding::kDecimal).number, 3, 1000, &error));
    // 1000 is one past what three digits hold, and the message names the digits the value needs.
    // The next two calls also sit one past the limit: 0x10000 for two binary bytes and 100 for the
    // two digits of one BCD byte.
    EXPECT_THAT(error, HasSubstr("4 digits"));
    EXPECT_FALSE(EncodeNumber(Counter(2, NumberEncoding::kBinary).number, 2, 0x10000, &error));
    EXPECT_FALSE(EncodeNumber(Counter(1, NumberEncoding::kBcd).number, 1, 100, &error));
    Field whole = Counter(8, NumberEncoding::kBinary, 0, UINT64_MAX);
    // end - start + 1 would be 2^64 here, which is 0 in 64 bits. The true count can't be
    // represented, so the test asks only that it isn't zero.
    EXPECT_GT(whole.count(), 0u);  // the whole 64-bit range does not wrap to an empty pool
}

// Decoding is strict: bytes count as a value only if the field could have written exactly those
// bytes for some index in its pool. A number that merely parses is not enough.
TEST(FieldEncoding, OnlyWhatTheFieldWouldWriteIsAValidValueOnTheBoard) {
    Field serial = Counter(6, NumberEncoding::kDecimal, 100, 200);
    // Valid values are 100, 102 and so on up to 200. That makes 202 on the step but past the end,
    // and 101 in range but off the step. "   100" and "00100" both spell a valid number, yet fail
    // on padding and on length.
    serial.step = 2;
    const std::vector<std::pair<Bytes, const char *>> invalid = {
        {Bytes(6, 0xFF), "blank flash"},
        {Text("000099"), "below start"},
        {Text("000202"), "above end"},
        {Text("000101"), "off the step"},
        {Text("   100"), "padded otherwise"},
        {Text("00010a"), "not a digit"},
        {Text("00100"), "too short"},
    };
    for (const auto &[bytes, what] : invalid) EXPECT_FALSE(DecodeValue(serial, bytes)) << what;
    // The index is (104 - 100) / 2 = 2.
    EXPECT_EQ(DecodeValue(serial, Text("000104")), 2u);
    Field hex = Counter(4, NumberEncoding::kHexUpper, 0, 0xFFFF);
    // 0xAB lies inside 0..0xFFFF, so the letter case is the only ground for refusing it.
    EXPECT_FALSE(DecodeValue(hex, Text("00ab"))) << "lower case where the field writes upper";
    Field mac = Mac(false);
    EXPECT_FALSE(DecodeValue(mac, Bytes(6, 0xFF))) << "outside the block";
}

TEST(FieldEncoding, TextPlaceholdersAndChecksums) {
    Field text;
    text.name = "label";
    text.kind = FieldKind::kText;
    text.size = 24;
    // Doubled braces stand for literal ones, so "{{}}" comes out as "{}". The date is passed in as
    // an argument, which keeps the expected bytes fixed.
    text.text = "{serial}/{mac} {date}{{}}";
    std::string error;
    auto bytes = ExpandText(text, {{"serial", "SN7"}, {"mac", "02:00"}}, "2026-12-24", &error);
    ASSERT_TRUE(bytes) << error;
    Bytes expected = Text("SN7/02:00 2026-12-24{}");
    // The expanded text is 22 bytes long, and the two left over take the default fill of zero.
    expected.resize(24, 0x00);
    EXPECT_EQ(*bytes, expected);
    text.size = 8;
    EXPECT_FALSE(ExpandText(text, {{"serial", "SN7"}, {"mac", "02:00"}}, "2026-12-24", &error));
    EXPECT_THAT(error, HasSubstr("the field has 8"));
    // A brace that is never closed is an error, not literal text.
    EXPECT_FALSE(Placeholders("{open", &error));

    const Bytes check = Text("123456789");
    EXPECT_EQ(Crc32(check.data(), check.size()), 0xCBF43926u);  // the CRC-32 check value
    Field crc;
    // The checksum kind and byte order stay at their defaults, which the next check shows to be
    // CRC-32 with the most significant byte first.
    crc.kind = FieldKind::kChecksum;
    crc.size = 4;
    EXPECT_EQ(ChecksumBytes(crc, check.data(), check.size()), (Bytes{0xCB, 0xF4, 0x39, 0x26}));
    crc.number.order = ByteOrder::kLittle;
    EXPECT_EQ(ChecksumBytes(crc, check.data(), check.size()), (Bytes{0x26, 0x39, 0xF4, 0xCB}));
    Field sum;
    sum.kind = FieldKind::kChecksum;
    sum.checksum = ChecksumKind::kSum;
    sum.size = 1;
    const Bytes wraps = {0xFF, 0x02, 0x10};  // 0x111: one byte keeps 0x11
    EXPECT_EQ(ChecksumBytes(sum, wraps.data(), wraps.size()), (Bytes{0x11}));
    sum.size = 2;
    EXPECT_EQ(ChecksumBytes(sum, wraps.data(), wraps.size()), (Bytes{0x01, 0x11}));
}

// A checksum has to be computed after the other fields are placed, whatever order they are listed
// in. Computed in list order here, it would cover the 0xAA bytes of the bare image instead of the
// serial and label.
TEST(FieldEncoding, TheChecksumCoversTheImageWithEveryOtherFieldPlaced) {
    auto image = std::shared_ptr<const cli::ImageSource>(cli::MemoryImage({{0x1000, Bytes(16, 0xAA)}}));
    // Layout of the 16 bytes: serial at 0x1000..0x1003, label at 0x1004..0x1008, three untouched
    // image bytes up to 0x100B, then the checksum at 0x100C. The covered range of 12 bytes stops
    // right before the checksum.
    Field serial = Counter(4, NumberEncoding::kDecimal);
    serial.address = 0x1000;
    Field label;
    label.name = "label";
    label.kind = FieldKind::kText;
    label.address = 0x1004;
    label.size = 5;
    label.text = "#{serial}";
    Field crc;
    crc.name = "crc";
    crc.kind = FieldKind::kChecksum;
    crc.address = 0x100C;
    crc.size = 4;
    crc.over_start = 0x1000;
    crc.over_length = 12;
    std::string error;
    // The single index given, 4, belongs to the counter although it is second in the list: 1 + 4 =
    // 5, printed as "0005". The label then repeats that text after its "#".
    auto placed = PlaceFields(*image, {crc, serial, label}, {{4, false}}, "", &error);  // the checksum listed first
    ASSERT_TRUE(placed) << error;
    Bytes covered = Text("0005#0005");
    covered.insert(covered.end(), 3, 0xAA);
    std::uint32_t crc32 = Crc32(covered.data(), covered.size());
    // Results keep the order of the fields passed in, so the checksum is at position 0 even though
    // its value depends on the others.
    EXPECT_EQ((*placed)[0].bytes, (Bytes{static_cast<std::uint8_t>(crc32 >> 24), static_cast<std::uint8_t>(crc32 >> 16),
                                         static_cast<std::uint8_t>(crc32 >> 8), static_cast<std::uint8_t>(crc32)}));
    // Reads the placed fields back through the patched image, to show that the bytes the checksum
    // was computed over are the ones the unit's image delivers.
    auto unit = PatchedImage(image, *placed);
    Bytes all(16);
    ASSERT_TRUE(unit->Overlay(0x1000, all.data(), all.size(), &error));
    EXPECT_EQ(Bytes(all.begin(), all.begin() + 12), covered);
}

// A job over an 8 KiB image at 0x10000 with `fields` appended.
class FieldJob {
public:
    FieldJob() {
        // 8192 bytes from 0x10000 put the image's last byte at 0x11FFF, the limit that the
        // "outside the image" cases test.
        image_ = PatternBytes(8192, 5);
        WriteBytes(dir_ / "app.bin", image_);
        // The blank line and the CRLF ending are deliberate: reading must skip the one and strip
        // the other, leaving two entries of 7 bytes each.
        WriteWholeFile(dir_ / "keys.txt", "key-one\n\nkey-two\r\n");
    }
    // Each call overwrites the same job.toml, so one FieldJob can serve many cases, but only the
    // latest job exists on disk. The hash is taken from the image as written, so the header holds
    // and a refusal comes from the fields.
    std::string Write(const std::string &fields) const {
        WriteWholeFile(dir_ / "job.toml", "name = \"app\"\n[image]\nfile = \"app.bin\"\nsha256 = \"" +
                                              tools::Sha256Hex(image_.data(), image_.size()) +
                                              "\"\n[target]\nstart = 0x10000\n[sites]\naddresses = [\"127.0.0.9\"]\n" +
                                              fields);
        return dir_ / "job.toml";
    }
    const TempDirectory &dir() const { return dir_; }

private:
    TempDirectory dir_;
    std::vector<std::uint8_t> image_;
};

// The job's header above takes 8 lines: the first [[field]] is on line 9.
TEST(FieldJob, AGoodJobReadsEveryKindAndCheckShowsThem) {
    FieldJob job;
    std::string path = job.Write(
        "[[field]]\nname = \"serial\"\nkind = \"counter\"\naddress = 0x10100\nsize = 10\nprefix = \"SN\"\nend = 99999999\n"
        "[[field]]\nname = \"mac\"\nkind = \"mac\"\naddress = 0x10110\nfirst = \"02:00:5E:10:00:00\"\n"
        "last = \"02:00:5E:10:FF:FF\"\nkeep-existing = true\n"
        "[[field]]\nname = \"key\"\nkind = \"list\"\naddress = 0x10120\nsize = 16\nfile = \"keys.txt\"\npool = \"keys\"\n"
        "[[field]]\nname = \"label\"\nkind = \"text\"\naddress = 0x10140\nsize = 40\ntext = \"{serial} {mac} {date}\"\n"
        "[[field]]\nname = \"crc\"\nkind = \"checksum\"\naddress = 0x101FC\nfrom = 0x10100\nlength = 0xFC\n");
    JobFile read = ReadJobFile(path);
    ASSERT_EQ(read.fields.size(), 5u);
    EXPECT_EQ(read.fields[0].number.prefix, "SN");
    // Without a pool key, the pool is named after the job and the field. The list below sets its
    // own and keeps it as given.
    EXPECT_EQ(read.fields[0].pool, "app/serial");
    // The field is 10 bytes and "SN" takes two, so eight digits remain and 99999999 is the largest
    // end that fits. Counting starts at 1 by default.
    EXPECT_EQ(read.fields[0].count(), 99999999u);
    // The job gives no size for the mac or the checksum; they come out as 6 and 4 bytes.
    EXPECT_EQ(read.fields[1].size, 6u);
    EXPECT_TRUE(read.fields[1].keep_existing);
    EXPECT_EQ(read.fields[1].count(), 65536u);
    EXPECT_EQ(read.fields[2].entries, (std::vector<Bytes>{Text("key-one"), Text("key-two")}));
    EXPECT_EQ(read.fields[2].pool, "keys");
    EXPECT_EQ(read.fields[4].size, 4u);
    ToolRun check = RunTool(job.dir().path(), {"job", "check", path});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_THAT(check.out, HasSubstr("SN00000001..SN99999999"));
    EXPECT_THAT(check.out, HasSubstr("02:00:5E:10:00:00..02:00:5E:10:FF:FF"));
    // The range is shown with its last address included: 0x10100 + 0xFC - 1 = 0x101FB. The
    // checksum itself sits on the next byte, 0x101FC.
    EXPECT_THAT(check.out, HasSubstr("CRC-32 of 0x00010100..0x000101fb"));
}

TEST(FieldJob, BrokenFieldsAreRefusedWithTheLineAndExit2) {
    FieldJob job;
    const std::string serial = "[[field]]\nname = \"serial\"\nkind = \"counter\"\n";  // lines 9-11
    struct Case {
        const char *what;
        std::string fields;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"outside the image", serial + "address = 0x12000\nsize = 4\n", {"line 9", "outside the image"}},
        {"across the image's end", serial + "address = 0x11FFE\nsize = 4\n", {"line 9", "outside the image"}},
        {"overlapping another", serial + "address = 0x10000\nsize = 4\n[[field]]\nname = \"b\"\nkind = \"text\"\n"
                                         "address = 0x10003\nsize = 2\ntext = \"x\"\n",
         {"line 14", "overlaps 'serial'"}},
        {"an unknown key", serial + "address = 0x10000\nsize = 4\nwidht = 3\n", {"line 14", "unknown key 'widht'"}},
        {"a key of another kind", serial + "address = 0x10000\nsize = 4\nfirst = \"02:00:00:00:00:00\"\n",
         {"line 14", "'first'"}},
        {"end beyond what the digits hold", serial + "address = 0x10000\nsize = 4\nend = 10000\n",
         {"line 14", "at most 9999"}},
        {"a binary counter of 9 bytes", serial + "address = 0x10000\nsize = 9\nencoding = \"binary\"\n",
         {"line 13", "1 to 8 bytes"}},
        {"no size", serial + "address = 0x10000\n", {"line 9", "needs a 'size'"}},
        {"a MAC address that is not one", "[[field]]\nname = \"m\"\nkind = \"mac\"\naddress = 0x10000\n"
                                          "first = \"02:00:5E\"\nlast = \"02:00:5E:10:00:01\"\n",
         {"line 13", "MAC address"}},
        {"a list that is not there", "[[field]]\nname = \"k\"\nkind = \"list\"\naddress = 0x10000\nsize = 8\n"
                                     "file = \"gone.txt\"\n",
         {"line 14", "gone.txt"}},
        {"a list entry longer than the field", "[[field]]\nname = \"k\"\nkind = \"list\"\naddress = 0x10000\n"
                                               "size = 4\nfile = \"keys.txt\"\n",
         {"keys.txt line 1", "7 bytes"}},
        {"a placeholder naming no field", "[[field]]\nname = \"t\"\nkind = \"text\"\naddress = 0x10000\nsize = 8\n"
                                          "text = \"{serial}\"\n",
         {"line 9", "'{serial}'"}},
        {"a text too short for its longest values", serial + "address = 0x10000\nsize = 6\nend = 999999\n"
                                                      "[[field]]\nname = \"t\"\nkind = \"text\"\naddress = 0x10010\n"
                                                      "size = 12\ntext = \"S/N {serial} {date}\"\n",
         {"line 15", "up to 21 bytes"}},
        {"a checksum over itself", "[[field]]\nname = \"c\"\nkind = \"checksum\"\naddress = 0x10010\n"
                                   "from = 0x10000\nlength = 0x100\n",
         {"line 9", "inside the range it covers"}},
        {"a checksum over bytes the job does not write", "[[field]]\nname = \"c\"\nkind = \"checksum\"\n"
                                                         "address = 0x10000\nfrom = 0x11000\nlength = 0x2000\n",
         {"line 9", "outside the image"}},
        {"a name used twice", serial + "address = 0x10000\nsize = 4\n" + serial + "address = 0x10010\nsize = 4\n",
         {"line 15", "used twice"}},
        {"[field] where [[field]] goes", "[field]\nname = \"x\"\n", {"line 9", "[[field]]"}},
    };
    for (const Case &c : cases) {
        std::string path = job.Write(c.fields);
        ToolRun check = RunTool(job.dir().path(), {"job", "check", path});
        // Does not stop at a failure, so one run reports every case that goes wrong, each with its
        // label.
        EXPECT_EQ(check.status, 2) << c.what << ": " << check.out << check.err;
        for (const std::string &part : c.expected) EXPECT_THAT(check.err, HasSubstr(part)) << c.what;
    }
}

}  // namespace
}  // namespace vardex::test
