// The safe-write cases of tests/safe_write_cases.json, the table the Python and
// C# suites run too, through VardexWriteImage: each case's result code, what
// the result says was done, and what the flash holds afterwards.
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "support/sim_fixture.h"
#include "vardex.h"

namespace vardex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Used to round a case's image out to whole sectors when the flash is expected to be left erased.
constexpr std::uint64_t kSector = 4096;

// A parse failure is recorded as a test failure and gives a null value, on which looking up
// "cases" finds nothing to iterate.
Json::Value LoadTable() {
    std::ifstream in(VARDEX_SOURCE_DIR "/tests/safe_write_cases.json");
    Json::Value table;
    std::string errors;
    Json::CharReaderBuilder builder;
    if (!Json::parseFromStream(builder, in, &table, &errors)) {
        ADD_FAILURE() << "tests/safe_write_cases.json: " << errors;
        return Json::Value();
    }
    return table;
}

// The table is parsed on first use and kept for the whole run, so CaseNames and the test bodies
// share one copy and references into it stay valid.
const Json::Value &Table() {
    static const Json::Value table = LoadTable();
    return table;
}

// The table's byte generator: a 31-bit LCG, one byte per step.
Bytes Generated(std::uint32_t seed, std::size_t length) {
    Bytes bytes(length);
    std::uint64_t x = seed;
    for (auto &byte : bytes) {
        // x is 64 bits wide, so even a full 32-bit seed times the multiplier does not wrap. Seed 1
        // gives x = 1103527590, whose bits 16 to 23 make the first byte 0xC6.
        x = (x * 1103515245u + 12345u) % (1u << 31);
        // The byte comes from bits 16 to 23 because the lowest bits of a generator with a
        // power-of-two modulus repeat after very few steps.
        byte = static_cast<std::uint8_t>((x >> 16) & 0xFF);
    }
    return bytes;
}

// Patches are laid in table order, so a later one wins where two overlap. Each must end within the
// entry's length, since the copy does not grow the data; an entry without patches is the plain
// generated run.
Bytes ImageOf(const Json::Value &entry) {
    Bytes data = Generated(entry["seed"].asUInt(), entry["length"].asUInt());
    for (const auto &patch : entry["patches"]) {
        const Bytes part = Generated(patch["seed"].asUInt(), patch["length"].asUInt());
        std::copy(part.begin(), part.end(), data.begin() + patch["offset"].asUInt());
    }
    return data;
}

// Overwrites in place, so at plus the size of bytes must not pass the end of flash.
void Lay(Bytes &flash, std::uint64_t at, const Bytes &bytes) {
    std::copy(bytes.begin(), bytes.end(), flash.begin() + static_cast<std::ptrdiff_t>(at));
}

// The simulator options the table names, as vardex-sim's command line takes them.
sim::Options SimOptions(const Json::Value &c, std::uint64_t flash_size) {
    sim::Options options;
    options.flash_size = flash_size;
    const Json::Value &args = c["sim"];
    // Names and values alternate, hence the step of two. Testing i + 1 rather than size - 1 keeps
    // an empty or absent list from wrapping the unsigned count.
    for (Json::ArrayIndex i = 0; i + 1 < args.size(); i += 2) {
        const std::string name = args[i].asString(), value = args[i + 1].asString();
        if (name == "--drop-after") {
            options.drop_after = std::stoll(value);
        } else if (name == "--status-at") {
            const auto equals = value.find('=');
            // The value is split at the equals sign: "4=2" sets status_at[4] to 2.
            options.status_at[std::stoll(value.substr(0, equals))] =
                static_cast<std::uint16_t>(std::stoul(value.substr(equals + 1)));
        } else {
            // An ignored option would run the case without its fault and compare the wrong
            // situation, so an unknown name fails the test.
            ADD_FAILURE() << "the table names a simulator option this test does not know: " << name;
        }
    }
    return options;
}

const char *PhaseName(int phase) {
    static const std::map<int, const char *> names = {
        {0, ""}, {VARDEX_PHASE_RESTORING, "restoring"}, {VARDEX_PHASE_READING_BACK, "reading back"},
        {VARDEX_PHASE_ERASING, "erasing"}, {VARDEX_PHASE_PROGRAMMING, "programming"},
        {VARDEX_PHASE_VERIFYING, "verifying"}};
    auto it = names.find(phase);
    return it == names.end() ? "?" : it->second;
}

// The members set here must be exactly those of a case's "expect" without "flash", because the two
// are compared whole.
Json::Value Got(int status, const VardexWriteResult &r) {
    Json::Value got;
    got["result"] = status;
    got["phase"] = PhaseName(r.phase);
    got["sectors"] = Json::UInt64(r.sectors);
    got["sectors_changed"] = Json::UInt64(r.sectors_changed);
    got["sectors_erased"] = Json::UInt64(r.sectors_erased);
    got["sectors_programmed"] = Json::UInt64(r.sectors_programmed);
    got["bytes_programmed"] = Json::UInt64(r.bytes_programmed);
    got["bytes_verified"] = Json::UInt64(r.bytes_verified);
    got["bytes_saved"] = Json::UInt64(r.bytes_saved);
    return got;
}

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    for (const auto &c : Table()["cases"]) names.push_back(c["name"].asString());
    return names;
}

// The parameter is only the case's name; the test body finds the case in the table by it.
class SafeWriteTable : public testing::TestWithParam<std::string> {};

TEST_P(SafeWriteTable, GivesTheTablesResults) {
    Json::Value c;
    for (const auto &each : Table()["cases"])
        if (each["name"].asString() == GetParam()) c = each;
    const std::uint64_t flash_size = Table()["flash_size"].asUInt64();
    const std::uint32_t start = c["image"]["start"].asUInt();
    const Bytes image = ImageOf(c["image"]);
    // Whatever the case's prior contents do not cover starts as erased flash.
    Bytes prior(flash_size, 0xFF);
    if (c.isMember("prior")) Lay(prior, c["prior"]["start"].asUInt64(), ImageOf(c["prior"]));

    auto sim = StartSim(SimOptions(c, flash_size));
    sim->WithModel([&](sim::DeviceModel &m) {
        std::string error;
        ASSERT_TRUE(m.flash().Program(0, prior.data(), prior.size(), &error)) << error;
    });
    TempDirectory journal;
    CProgClient *handle = nullptr;
    ASSERT_EQ(OpenDevice(&handle, sim->address().c_str()), 0);
    VardexWriteOptions options{};
    options.size = sizeof options;
    options.total = static_cast<unsigned>(flash_size);
    // The options hold only a pointer, so this string has to outlive the write call.
    const std::string journal_dir = journal.path();
    options.journal_dir = journal_dir.c_str();
    VardexWriteResult result{};
    result.size = sizeof result;
    char *message = nullptr;
    const int status = VardexWriteImage(handle, start, image.data(), static_cast<unsigned>(image.size()), &options,
                                        &result, &message);
    // The text is copied before the handle is closed, and a null message becomes an empty string.
    const std::string said = message ? message : "";
    CloseDevice(&handle);

    Json::Value expect = c["expect"];
    const std::string flash_kind = expect["flash"].asString();
    // "flash" describes the flash contents rather than a result field, so it is read first and
    // then taken out of the comparison.
    expect.removeMember("flash");
    // Comparing text lets a number parsed as signed equal the same number stored as unsigned, and
    // the order in which members were added does not matter.
    EXPECT_EQ(Got(status, result).toStyledString(), expect.toStyledString()) << said;

    Bytes wanted = prior;
    if (flash_kind == "image") Lay(wanted, start, image);
    if (flash_kind == "erased") {
        // For start 0x1800 and 0x1000 bytes, first is 0x1000 and end is 0x3000, so two whole
        // sectors are expected to read 0xFF.
        const std::uint64_t first = start / kSector * kSector;
        const std::uint64_t end = (start + image.size() + kSector - 1) / kSector * kSector;
        Lay(wanted, first, Bytes(end - first, 0xFF));
    }
    // The whole flash is compared, so a byte changed outside the image fails the case too.
    const Bytes flash = sim->WithModel(
        [&](sim::DeviceModel &m) { return Bytes(m.flash().data(), m.flash().data() + flash_size); });
    EXPECT_TRUE(flash == wanted) << "the flash does not hold " << flash_kind;
}

INSTANTIATE_TEST_SUITE_P(Cases, SafeWriteTable, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here. Case
                             // names must still differ after the replacement: "a-b" and "a b"
                             // would both become "a_b". The cast matters because isalnum is
                             // undefined for negative values.
                             for (char ch : info.param) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

}  // namespace
}  // namespace vardex::test
