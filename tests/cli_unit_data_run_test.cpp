// Per-unit values in `vardex run`, on SQLite and on a real PostgreSQL server:
// each board gets its own values and the record says which; a pool or list
// that runs out stops the run before the next board; keep-existing; and
// exactly once under faults: four tool processes of eight programmers, some
// programmers failing on purpose and some runs killed, then every simulated
// flash read back against the record.
#include <libpq-fe.h>

#include <cstdlib>
#include <filesystem>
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
#include "support/record_runs.h"
#include "support/records_fixture.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using cli::records::IssuedValue;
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

// The job's serial pool as the run asks for it ("SN0000000" and the number
// from 1, as ASCII hex), for the cases that reserve values by hand.
cli::records::PoolRequest SerialRequest() {
    cli::records::PoolRequest request;
    request.pool = "app/serial";
    request.definition = "counter 1..99999999 step 1";
    request.size = 99999999;
    request.field = "serial";
    request.address = kSerialAt;
    request.value = [](std::uint64_t n) {
        std::string text = "SN0000000" + std::to_string(n + 1), hex;
        for (unsigned char c : text) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
        return cli::records::PoolValue{text, hex};
    };
    return request;
}

class UnitValues : public ::testing::TestWithParam<const char *> {};

TEST_P(UnitValues, EachBoardGetsItsOwnValuesAndTheRecordSaysWhich) {
    GIVEN_RECORD_PLACE(place, GetParam());
    ValueJob job;
    auto sims = Sims(3);
    ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--records", place.location(),
                                             "--cycles", "2", "--json"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto store = OpenStore(place.location());
    std::map<std::string, IssuedValue> values = ValuesByText(*store);
    EXPECT_EQ(values.size(), 12u);  // 3 sites × 2 cycles × serial and MAC: never one twice
    // Each result line names its unit's row, so a script can find the board.
    std::set<std::int64_t> result_units;
    for (const Json::Value &line : run.JsonLines()) {
        if (!line.isMember("target")) continue;
        auto unit = store->Unit(line["unit"].asInt64());
        ASSERT_TRUE(unit) << line;
        EXPECT_EQ(unit->start.site_address, line["target"].asString());
        result_units.insert(unit->id);
    }
    EXPECT_EQ(result_units.size(), 6u);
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
    ToolRun unit_json = RunTool(job.dir().path(), {"records", "show", std::to_string(values[serial].unit_id),
                                                   "--records", place.location(), "--json"});
    auto shown = unit_json.JsonLines();
    ASSERT_EQ(shown.size(), 1u) << unit_json.err;
    ASSERT_EQ(shown[0]["values"].size(), 2u);
    EXPECT_EQ(shown[0]["values"][0]["value"].asString(), serial);
    EXPECT_EQ(shown[0]["values"][1]["state"].asString(), "committed");
    // Export carries the same values with each unit.
    ToolRun exported = RunTool(job.dir().path(), {"records", "export", "--json", "--records", place.location()});
    auto units = exported.JsonLines();
    ASSERT_EQ(units.size(), 1u) << exported.err;
    ASSERT_EQ(units[0].size(), 6u);
    int found = 0;
    for (const Json::Value &row : units[0]) {
        if (row["unit"].asInt64() != values[serial].unit_id) continue;
        ++found;
        ASSERT_EQ(row["values"].size(), 2u) << row;
        EXPECT_EQ(row["values"][0]["value"].asString(), serial);
        EXPECT_EQ(row["values"][1]["state"].asString(), "committed");
    }
    EXPECT_EQ(found, 1);
    ToolRun csv = RunTool(job.dir().path(), {"records", "export", "--csv", "--records", place.location()});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_THAT(csv.out, HasSubstr(",values,"));
    EXPECT_THAT(csv.out, HasSubstr("\"\"value\"\":\"\"" + serial + "\"\""));  // JSON in a quoted CSV field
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
        auto store = OpenStore(place.location());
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

// Units per station: VARDEX_UNIT_DATA_UNITS (e.g. 200 for the long run), 32 by default.
int UnitsPerStation() {
    const char *given = std::getenv("VARDEX_UNIT_DATA_UNITS");
    int units = given ? std::atoi(given) : 32;
    return units > 0 ? units : 32;
}

// Reads what every board holds back and checks it against the record: no
// value on two boards, each on the board of a unit it was issued to (on
// that site), and every pool's values add up.
// `settled`: every value in doubt was resolved but those of `unresolved` units.
void CheckBoardsAgainstRecord(Store &store, const std::vector<std::vector<std::unique_ptr<sim::Server>>> &stations,
                              bool settled, const std::set<std::int64_t> &unresolved = {}) {
    std::map<std::string, IssuedValue> values = ValuesByText(store);
    std::map<std::string, std::string> board_of;  // value -> address
    const std::vector<std::uint8_t> blank(10, 0xFF);
    for (const auto &sims : stations) {
        for (const auto &sim : sims) {
            std::vector<std::uint8_t> serial = FlashBytes(*sim, kSerialAt, 10);
            if (serial == blank) continue;  // never programmed, or erased when a unit failed
            for (const std::string &value : {Text(serial), MacOn(*sim)}) {
                EXPECT_TRUE(board_of.emplace(value, sim->address()).second)
                    << value << " is on " << board_of[value] << " and on " << sim->address();
                auto issued = values.find(value);
                ASSERT_NE(issued, values.end()) << value << " on " << sim->address() << " was never issued";
                // On a board: committed to its unit, in doubt for it, or spent
                // there by a unit that failed after programming.
                EXPECT_NE(issued->second.state, ValueState::kReturned) << value << " on " << sim->address();
                if (settled && !unresolved.count(issued->second.unit_id)) {
                    EXPECT_NE(issued->second.state, ValueState::kReserved) << value;
                }
                auto unit = store.Unit(issued->second.unit_id);
                ASSERT_TRUE(unit) << value;
                EXPECT_EQ(unit->start.site_address, sim->address()) << value;
            }
        }
    }
    for (const cli::records::PoolCounts &pool : cli::records::CountPools(store.connection())) {
        EXPECT_EQ(pool.issued, pool.committed + pool.spent + pool.returned + pool.reserved) << pool.pool;
    }
    if (!settled) return;
    for (const auto &[text, value] : values) {
        if (value.state == ValueState::kReserved) {
            EXPECT_TRUE(unresolved.count(value.unit_id)) << text;
        }
    }
}

// 4 tool processes × 8 programmers on one store; on each station two
// programmers fail on purpose (one at the write's start, one during it) and
// one closes its connection; two runs are killed at random moments.
TEST_P(UnitValues, ExactlyOnceUnderFaultsAcrossFourStations) {
    GIVEN_RECORD_PLACE(place, GetParam());
    ValueJob job;
    constexpr int kStations = 4, kSites = 8;
    const int cycles = std::max(1, UnitsPerStation() / kSites);
    std::random_device seed_source;
    const unsigned seed = seed_source();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<std::vector<std::unique_ptr<sim::Server>>> stations;
    std::vector<std::unique_ptr<ChildProcess>> tools;
    for (int s = 0; s < kStations; ++s) {
        sim::Options slow;  // units long enough for a kill to land inside one
        slow.delay_ms = 2;
        std::vector<std::unique_ptr<sim::Server>> sims = Sims(kSites - 3, slow);
        sim::Options early = slow, late = slow, dropping = slow;
        early.status_at[4] = 3;
        late.status_at[std::uniform_int_distribution<long long>(20, 45)(random)] = 3;
        dropping.drop_after = std::uniform_int_distribution<long long>(5, 45)(random);
        for (const sim::Options &options : {early, late, dropping}) sims.push_back(StartSim(options));
        tools.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{VARDEX_CLI_BINARY, "run", job.path(), "--ip", Addresses(sims), "--records",
                                     place.location(), "--cycles", std::to_string(cycles), "--timeout", "20"},
            ToolOptions(job.dir().path())));
        stations.push_back(std::move(sims));
    }
    for (int s = 0; s < 2; ++s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 1200)(random)));
        tools[s]->Stop(StopRequest::kKill);
    }
    for (auto &tool : tools) {
        int status = tool->Wait(std::chrono::seconds(300));
        EXPECT_NE(status, ChildProcess::kNotEnded);
        EXPECT_NE(status, 2) << tool->Err();
    }
    auto store = OpenStore(place.location());
    CheckBoardsAgainstRecord(*store, stations, false);

    // Each value in doubt is settled from what its board holds.
    ToolRun audit = RunTool(job.dir().path(), {"records", "audit", "--records", place.location(), "--json"});
    ASSERT_EQ(audit.status, 0) << audit.err;
    auto report = audit.JsonLines();
    ASSERT_EQ(report.size(), 1u);
    std::set<std::int64_t> doubtful;
    for (const Json::Value &value : report[0]["in_doubt"]) doubtful.insert(value["unit"].asInt64());
    // A programmer failing on purpose may refuse the read too: then its
    // values stay in doubt, and the tool says so.
    std::set<std::int64_t> unresolved;
    for (std::int64_t unit : doubtful) {
        ToolRun resolve = RunTool(job.dir().path(), {"serial", "resolve", std::to_string(unit), "--records",
                                                     place.location()});
        if (resolve.status == 0) continue;
        EXPECT_THAT(resolve.err, HasSubstr("stay in doubt")) << resolve.out;
        unresolved.insert(unit);
    }
    CheckBoardsAgainstRecord(*store, stations, true, unresolved);
}

// A station that died leaves its units' values reserved; resolve reads the
// board: the value there, committed to the unit; blank, back to the pool;
// other bytes, spent.
TEST_P(UnitValues, ResolveSettlesWhatTheBoardHolds) {
    GIVEN_RECORD_PLACE(place, GetParam());
    ValueJob job;
    auto sims = Sims(3);
    auto store = OpenStore(place.location());
    const std::vector<std::string> expected_state = {"committed", "returned", "spent"};
    std::vector<std::int64_t> units;
    for (std::size_t i = 0; i < sims.size(); ++i) {
        cli::records::UnitStart start;
        start.job_name = "app";
        start.site_address = sims[i]->address();
        start.started_at = "2026-12-24T10:00:0" + std::to_string(i) + "Z";
        units.push_back(store->BeginUnit(start));
        cli::records::PoolRequest request = SerialRequest();
        store->connection().InTransaction([&](cli::records::SqlConnection::Transaction &t) {
            cli::records::ReserveValues(t, units.back(), {request}, start.started_at);
        });
    }
    auto program = [](sim::Server &sim, const std::string &text) {
        sim.WithModel([&](sim::DeviceModel &model) {
            std::string error;
            model.flash().Program(kSerialAt, reinterpret_cast<const std::uint8_t *>(text.data()), text.size(), &error);
        });
    };
    program(*sims[0], "SN00000001");  // the first board got its value
    program(*sims[2], "SN00000777");  // the third holds something else there
    ToolRun audit = RunTool(job.dir().path(), {"records", "audit", "--records", place.location()});
    EXPECT_THAT(audit.out, HasSubstr("3 values in doubt"));
    EXPECT_THAT(audit.out, HasSubstr("SN00000002"));
    for (std::size_t i = 0; i < sims.size(); ++i) {
        ToolRun resolve = RunTool(job.dir().path(), {"serial", "resolve", std::to_string(units[i]), "--records",
                                                     place.location()});
        EXPECT_EQ(resolve.status, 0) << resolve.out << resolve.err;
        cli::records::ValueFilter filter;
        filter.unit_id = units[i];
        auto values = cli::records::IssuedValues(store->connection(), filter);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(cli::records::ValueStateName(values[0].state), expected_state[i]) << resolve.out;
    }
    // A board moved away mid-unit and run again with keep-existing keeps its
    // value: it is committed to the new unit, and resolving the old unit on
    // the blank board now at its site gives nothing back to the pool.
    std::int64_t moved;
    {
        cli::records::UnitStart start;
        start.job_name = "app";
        start.site_address = sims[1]->address();
        start.started_at = "2026-12-24T11:00:00Z";
        moved = store->BeginUnit(start);
        cli::records::PoolRequest request = SerialRequest();
        store->connection().InTransaction([&](cli::records::SqlConnection::Transaction &t) {
            EXPECT_EQ(cli::records::ReserveValues(t, moved, {request}, start.started_at)[0], 1u);  // SN00000002 again
        });
    }
    auto elsewhere = StartSim();
    program(*elsewhere, "SN00000002");
    ValueJob keeping("keep-existing = true\n");
    ToolRun kept = RunTool(keeping.dir().path(), {"run", keeping.path(), "--ip", elsewhere->address(), "--records",
                                                  place.location()});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(Text(FlashBytes(*elsewhere, kSerialAt, 10)), "SN00000002");
    ToolRun stale = RunTool(job.dir().path(), {"serial", "resolve", std::to_string(moved), "--records",
                                               place.location()});
    EXPECT_THAT(stale.out, HasSubstr("no value in doubt"));
    // The returned value is the next one issued; the spent one never is.
    ValueJob next;
    ToolRun run = RunTool(next.dir().path(), {"run", next.path(), "--ip", sims[1]->address(), "--records",
                                              place.location()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Text(FlashBytes(*sims[1], kSerialAt, 10)), "SN00000004");  // 2 is on `elsewhere`, 3 spent
    ToolRun settled = RunTool(job.dir().path(), {"records", "audit", "--records", place.location()});
    EXPECT_THAT(settled.out, HasSubstr("no value in doubt"));
}

// The store goes away mid-run: the run stops before the next board, says
// why, and no value reaches two boards.
TEST_P(UnitValues, AStoreThatGoesAwayMidRunStopsTheRunAndIssuesNothingTwice) {
    GIVEN_RECORD_PLACE(place, GetParam());
    ValueJob job;
    sim::Options slow;
    slow.delay_ms = 10;
    auto sims = Sims(3, slow);
    auto tool = StartRun(job.path(), job.dir().path(), sims, place.location(), {"--cycles", "1000"});
    auto store = OpenStore(place.location());
    ASSERT_GE(WaitForUnits(*store, 6), 6u);
    const bool sqlite = std::string(GetParam()) == "sqlite";
    const std::string name = place.location().substr(place.location().rfind('/') + 1);
    auto admin = [](const std::string &sql) {
        PGconn *connection = PQconnectdb("dbname=postgres");
        PGresult *result = PQexec(connection, sql.c_str());
        EXPECT_NE(PQresultStatus(result), PGRES_FATAL_ERROR) << PQresultErrorMessage(result);
        PQclear(result);
        PQfinish(connection);
    };
    if (sqlite) {
        store.reset();
        std::filesystem::remove(place.location());
    } else {
        admin("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
        admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" + name + "'");
    }
    EXPECT_EQ(tool->Wait(std::chrono::seconds(60)), 1) << "the run went on without its record";
    EXPECT_THAT(tool->Err(), HasSubstr("stopped"));
    std::set<std::string> serials;
    for (auto &sim : sims) serials.insert(Text(FlashBytes(*sim, kSerialAt, 10)));
    EXPECT_EQ(serials.size(), sims.size()) << "a serial on two boards";
    if (sqlite) return;  // the file is gone; the server's record is still there to compare with
    admin("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
    store = OpenStore(place.location());
    std::vector<std::vector<std::unique_ptr<sim::Server>>> stations;
    stations.push_back(std::move(sims));
    CheckBoardsAgainstRecord(*store, stations, false);
}

INSTANTIATE_TEST_SUITE_P(Backends, UnitValues, ::testing::ValuesIn(kRecordBackends),
                         [](const auto &info) { return std::string(info.param); });

}  // namespace
}  // namespace vardex::test
