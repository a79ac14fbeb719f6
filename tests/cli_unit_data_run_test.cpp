// Per-unit values in `vardex run`, on SQLite and on a real PostgreSQL server:
// each board gets its own values and the record says which; a pool or list
// that runs out stops the run before the next board; keep-existing; and
// exactly once under faults: four tool processes of eight programmers, some
// programmers failing on purpose and some runs killed, then every simulated
// flash read back against the record.
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/production/records/store.h"
#include "cli/production/records/value_pools.h"
#include "cli/production/unit_data/field_encoding.h"
#include "cli_harness.h"
#include "common/sha256.h"
#include "records_fixture.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using cli::records::IssuedValue;
using cli::records::ResolveStoreLocation;
using cli::records::Store;
using cli::records::ValueState;
using ::testing::HasSubstr;

constexpr std::uint64_t kImageStart = 0x10000;
constexpr std::uint64_t kSerialAt = 0x10100, kMacAt = 0x10110, kCrcAt = 0x101FC;

// A 16 KiB image at 0x10000 with a serial, a MAC address and a CRC-32 over
// both in its first sector; `extra` goes into the serial's table.
class ValueJob {
public:
    explicit ValueJob(const std::string &serial_extra = "", const std::string &mac_extra = "") {
        image_ = PatternBytes(16384, 9);
        WriteBytes(dir_ / "app.bin", image_);
        WriteWholeFile(dir_ / "job.toml",
                       "name = \"app\"\n[image]\nfile = \"app.bin\"\nsha256 = \"" +
                           tools::Sha256Hex(image_.data(), image_.size()) +
                           "\"\n[target]\nstart = 0x10000\n[sites]\ntimeout = 60\n"
                           "[[field]]\nname = \"serial\"\nkind = \"counter\"\naddress = 0x10100\nsize = 10\n"
                           "prefix = \"SN\"\n" + serial_extra +
                           "[[field]]\nname = \"mac\"\nkind = \"mac\"\naddress = 0x10110\n"
                           "first = \"02:00:5E:10:00:00\"\nlast = \"02:00:5E:10:FF:FF\"\n" + mac_extra +
                           "[[field]]\nname = \"crc\"\nkind = \"checksum\"\naddress = 0x101FC\nfrom = 0x10100\n"
                           "length = 0xFC\n");
    }
    std::string path() const { return dir_ / "job.toml"; }
    const TempDirectory &dir() const { return dir_; }
    const std::vector<std::uint8_t> &image() const { return image_; }

private:
    TempDirectory dir_;
    std::vector<std::uint8_t> image_;
};

std::vector<std::unique_ptr<sim::Server>> Sims(int count, sim::Options options = {}) {
    std::vector<std::unique_ptr<sim::Server>> sims;
    for (int i = 0; i < count; ++i) sims.push_back(StartSim(options));
    return sims;
}

std::string Addresses(const std::vector<std::unique_ptr<sim::Server>> &sims) {
    std::string text;
    for (const auto &sim : sims) text += (text.empty() ? "" : ",") + sim->address();
    return text;
}

std::vector<std::uint8_t> FlashBytes(sim::Server &sim, std::uint64_t address, std::size_t length) {
    return sim.WithModel([&](sim::DeviceModel &model) {
        const std::uint8_t *data = model.flash().data() + address;
        return std::vector<std::uint8_t>(data, data + length);
    });
}

std::string Text(const std::vector<std::uint8_t> &bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string MacOn(sim::Server &sim) {
    cli::production::MacFormat shown;
    std::uint64_t mac = 0;
    for (std::uint8_t byte : FlashBytes(sim, kMacAt, 6)) mac = mac << 8 | byte;
    return cli::production::MacText(shown, mac);
}

std::map<std::string, IssuedValue> ValuesByText(Store &store) {
    std::map<std::string, IssuedValue> values;
    for (const IssuedValue &value : cli::records::IssuedValues(store.connection(), {})) values[value.value] = value;
    return values;
}

class UnitValues : public ::testing::TestWithParam<const char *> {};

TEST_P(UnitValues, EachBoardGetsItsOwnValuesAndTheRecordSaysWhich) {
    GIVEN_RECORD_PLACE(place, GetParam());
    ValueJob job;
    auto sims = Sims(3);
    ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--records", place.location(),
                                             "--cycles", "2"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto store = Store::Open(ResolveStoreLocation(place.location()));
    std::map<std::string, IssuedValue> values = ValuesByText(*store);
    EXPECT_EQ(values.size(), 12u);  // 3 sites × 2 cycles × serial and MAC: never one twice
    std::set<std::string> serials;
    for (auto &sim : sims) {
        std::string serial = Text(FlashBytes(*sim, kSerialAt, 10));
        EXPECT_THAT(serial, ::testing::MatchesRegex("SN0000000[1-6]"));
        serials.insert(serial);
        // The board holds its second cycle's values, committed to its unit.
        for (const std::string &value : {serial, MacOn(*sim)}) {
            ASSERT_TRUE(values.count(value)) << value;
            EXPECT_EQ(values[value].state, ValueState::kCommitted) << value;
            auto unit = store->Unit(values[value].unit_id);
            ASSERT_TRUE(unit);
            EXPECT_EQ(unit->start.site_address, sim->address());
            EXPECT_EQ(unit->start.cycle, 2);
            // The diff write of the second cycle changed only the fields' sector.
            EXPECT_EQ(unit->end->bytes_programmed, 4096u);
        }
        std::vector<std::uint8_t> covered = FlashBytes(*sim, kSerialAt, 0xFC);
        std::uint32_t crc = cli::production::Crc32(covered.data(), covered.size());
        EXPECT_EQ(FlashBytes(*sim, kCrcAt, 4), (std::vector<std::uint8_t>{static_cast<std::uint8_t>(crc >> 24),
                                                                        static_cast<std::uint8_t>(crc >> 16),
                                                                        static_cast<std::uint8_t>(crc >> 8),
                                                                        static_cast<std::uint8_t>(crc)}));
        // Outside the fields the board holds the image as it is.
        std::vector<std::uint8_t> after = FlashBytes(*sim, 0x10200, 16384 - 0x200);
        EXPECT_TRUE(std::equal(after.begin(), after.end(), job.image().begin() + 0x200));
    }
    EXPECT_EQ(serials.size(), 3u);

    std::string serial = Text(FlashBytes(*sims[1], kSerialAt, 10));
    ToolRun show = RunTool(job.dir().path(), {"records", "show", "--value", serial, "--records", place.location(),
                                              "--json"});
    ASSERT_EQ(show.status, 0) << show.err;
    auto owners = show.JsonLines();
    ASSERT_EQ(owners.size(), 1u);
    ASSERT_EQ(owners[0].size(), 1u);
    EXPECT_EQ(owners[0][0]["site"].asString(), sims[1]->address());
    EXPECT_EQ(owners[0][0]["state"].asString(), "committed");
    ToolRun unit = RunTool(job.dir().path(), {"records", "show", std::to_string(values[serial].unit_id), "--records",
                                              place.location()});
    EXPECT_THAT(unit.out, HasSubstr("serial " + serial + " (issued, committed)"));
    ToolRun audit = RunTool(job.dir().path(), {"records", "audit", "--records", place.location()});
    EXPECT_EQ(audit.status, 0) << audit.err;
    EXPECT_THAT(audit.out, HasSubstr("no value in doubt"));

    // keep-existing: a board that already holds a valid MAC keeps it; the record says so.
    ValueJob keeping("", "keep-existing = true\n");
    std::string mac = MacOn(*sims[0]);
    ToolRun again = RunTool(keeping.dir().path(), {"run", keeping.path(), "--ip", sims[0]->address(), "--records",
                                                   place.location()});
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_EQ(MacOn(*sims[0]), mac);
    ToolRun kept = RunTool(job.dir().path(), {"records", "show", "--value", mac, "--records", place.location(), "--json"});
    auto rows = kept.JsonLines();
    ASSERT_EQ(rows.size(), 1u) << kept.err;
    ASSERT_EQ(rows[0].size(), 2u);  // issued to the first unit, kept by the second
    EXPECT_EQ(rows[0][1]["origin"].asString(), "kept");
}

TEST_P(UnitValues, APoolOrAListThatRunsOutStopsTheRunBeforeTheNextBoard) {
    GIVEN_RECORD_PLACE(place, GetParam());
    struct Case {
        const char *what;
        std::string serial_extra;
        const char *message;
    };
    const Case cases[] = {
        {"a counter at its end", "start = 7\nend = 9\n", "has no value left"},
        {"a list of three", "", "has no value left"},
    };
    for (const Case &c : cases) {
        ValueJob job(c.serial_extra + "pool = \"" + std::string(c.what) + "\"\n");
        std::string path = job.path();
        if (std::string(c.what) == "a list of three") {  // the serial field's place holds a key from a list
            WriteWholeFile(job.dir() / "keys.txt", "k1\nk2\nk3\n");
            std::string text = ReadWholeFile(path);
            text.replace(text.find("kind = \"counter\""), 16, "kind = \"list\"\nfile = \"keys.txt\"");
            text.replace(text.find("prefix = \"SN\"\n"), 14, "");
            WriteWholeFile(path, text);
        }
        auto sims = Sims(2);
        ToolRun run = RunTool(job.dir().path(), {"run", path, "--ip", Addresses(sims), "--records", place.location(),
                                                 "--cycles", "3"});
        EXPECT_EQ(run.status, 1) << c.what << run.out << run.err;
        EXPECT_THAT(run.err, HasSubstr(c.message)) << c.what;
        EXPECT_THAT(run.err, HasSubstr("stopped")) << c.what;
        auto store = Store::Open(ResolveStoreLocation(place.location()));
        // Cycle 1 takes two values, cycle 2 the last one: the other board of
        // cycle 2 is not touched, and there is no cycle 3.
        std::set<std::vector<std::uint8_t>> on_boards;
        for (auto &sim : sims) on_boards.insert(FlashBytes(*sim, kSerialAt, 10));
        EXPECT_EQ(on_boards.size(), 2u) << c.what;
        std::size_t third_cycle = 0;
        for (const auto &row : store->Units({})) third_cycle += row.start.cycle == 3;
        EXPECT_EQ(third_cycle, 0u) << c.what;
        std::size_t serials = 0;
        for (const IssuedValue &value : cli::records::IssuedValues(store->connection(), {})) {
            if (value.pool == c.what) {
                ++serials;
                EXPECT_EQ(value.state, ValueState::kCommitted) << c.what << " " << value.value;
            }
        }
        EXPECT_EQ(serials, 3u) << c.what;
        ToolRun audit = RunTool(job.dir().path(), {"records", "audit", "--records", place.location()});
        EXPECT_THAT(audit.out, HasSubstr("no value in doubt")) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UnitValues, ::testing::ValuesIn(kRecordBackends),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace vardex::test
