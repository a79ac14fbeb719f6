// `vardex run` and its record, on SQLite and on a real PostgreSQL server:
// a row for every unit with its fields, several tool processes into one
// store, a record that cannot be written (before the run and during it) and
// a run killed mid-unit.
#include <libpq-fe.h>

#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/production/records/store.h"
#include "cli_harness.h"
#include "common/sha256.h"
#include "support/record_runs.h"
#include "support/records_fixture.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using cli::records::Store;
using cli::records::UnitRecord;
using cli::records::UnitResult;
using ::testing::HasSubstr;

// A job file over an image of `size` bytes at 0x10000, without sites (the
// runs name them with --ip).
class Job {
public:
    explicit Job(std::size_t size = 16384, const std::string &write = "") {
        std::vector<std::uint8_t> image = PatternBytes(size, 3);
        WriteBytes(dir_ / "app.bin", image);
        WriteWholeFile(dir_ / "job.toml", "name = \"app\"\n[image]\nfile = \"app.bin\"\nsha256 = \"" +
                                              tools::Sha256Hex(image.data(), image.size()) +
                                              "\"\n[target]\nstart = 0x10000\n[sites]\ntimeout = 60\n" + write);
    }
    std::string path() const { return dir_ / "job.toml"; }
    const TempDirectory &dir() const { return dir_; }

private:
    TempDirectory dir_;
};

class RunRecord : public ::testing::TestWithParam<const char *> {};

TEST_P(RunRecord, EveryUnitGetsOneCompleteRowAndTheReportsAddUp) {
    GIVEN_RECORD_PLACE(place, GetParam());
    Job job;
    auto sims = Sims(2);
    std::string dead;  // a site that never answers: its row says so
    vardex::net::Close(ListenOnFreeLoopback(&dead));
    ToolRun run = RunTool(job.dir().path(),
                          {"run", job.path(), "--ip", Addresses(sims) + "," + dead, "--records", place.location(),
                           "--lot", "17", "--operator", "ana", "--unit-tag", "1=SN-0001", "--unit-tag",
                           sims[1]->address() + "=SN-0002", "--cycles", "2"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;  // the dead site fails its units

    auto store = OpenStore(place.location());
    std::vector<UnitRecord> rows = store->Units({});
    ASSERT_EQ(rows.size(), 6u);
    std::set<std::pair<int, int>> seen;  // (cycle, site)
    for (const UnitRecord &row : rows) {
        EXPECT_TRUE(seen.insert({row.start.cycle, row.start.site_index}).second);
        ASSERT_TRUE(row.end) << row.id;
        EXPECT_EQ(row.start.job_name, "app");
        EXPECT_EQ(row.start.job_digest, tools::Sha256HexOfFile(job.path()));
        EXPECT_EQ(row.start.image_digest, tools::Sha256HexOfFile(job.dir() / "app.bin"));
        EXPECT_EQ(row.start.lot, "17");
        EXPECT_EQ(row.start.operator_name, "ana");
        EXPECT_FALSE(row.start.station.empty());
        EXPECT_FALSE(row.start.tool_version.empty());
        EXPECT_LE(row.start.started_at, row.end->ended_at);
        if (row.start.site_index == 3) {
            EXPECT_EQ(row.start.site_address, dead);
            EXPECT_EQ(row.result(), UnitResult::kNoConnection);
            EXPECT_EQ(row.start.unit_tag, "");
            continue;
        }
        EXPECT_EQ(row.result(), UnitResult::kPassed);
        EXPECT_EQ(row.start.unit_tag, row.start.site_index == 1 ? "SN-0001" : "SN-0002");
        EXPECT_EQ(row.end->bytes_verified, 16384u);
        EXPECT_FALSE(row.end->messages.empty());
        std::set<std::string> steps;
        for (const auto &step : row.end->steps) steps.insert(step.step);
        EXPECT_TRUE(steps.count("connect") && steps.count("verify")) << row.id;
    }
    // The first cycle programs every sector; the second finds them equal. Rows
    // are in the order the sites started, which the dead site may lead.
    auto programmed = [&](int cycle, int site) {
        for (const UnitRecord &row : rows)
            if (row.start.cycle == cycle && row.start.site_index == site) return row.end->bytes_programmed;
        return std::uint64_t{~0ull};
    };
    EXPECT_EQ(programmed(1, 1), 16384u);
    EXPECT_EQ(programmed(2, 1), 0u);

    ToolRun yield = RunTool(job.dir().path(), {"records", "yield", "--records", place.location(), "--json"});
    ASSERT_EQ(yield.status, 0) << yield.err;
    auto report = yield.JsonLines();
    ASSERT_EQ(report.size(), 1u);
    std::uint64_t total = 0, passed = 0, no_connection = 0;
    for (const Json::Value &group : report[0]) {
        total += group["total"].asUInt64();
        passed += group["passed"].asUInt64();
        no_connection += group["no connection"].asUInt64();
    }
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(passed, 4u);
    EXPECT_EQ(no_connection, 2u);

    ToolRun csv = RunTool(job.dir().path(), {"records", "export", "--csv", "--records", place.location(), "--lot",
                                             "17", "--result", "passed"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 5);  // heading + 4 units
    ToolRun show = RunTool(job.dir().path(), {"records", "list", "--tag", "SN-0002", "--records", place.location()});
    EXPECT_THAT(show.out, HasSubstr("2 units"));
}

TEST_P(RunRecord, ARecordThatCannotBeOpenedStopsTheRunBeforeAnythingIsSent) {
    GIVEN_RECORD_PLACE(place, GetParam());
    Job job;
    auto sims = Sims(1);
    std::string unusable = std::string(GetParam()) == "sqlite"
                               ? job.path() + "/records.sqlite3"  // under a file: no folder can be made
                               : place.location() + "_missing";  // a database that does not exist
    ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--records", unusable});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("nothing was programmed: the record cannot be written"));
    EXPECT_EQ(sims[0]->frames_served().size(), 0u) << "a frame reached the programmer";
}

// The store goes away while the run goes on: the run stops after the units
// in flight, says why, and programs no unit without its row.
TEST_P(RunRecord, AStoreThatGoesAwayMidRunStopsTheRunCleanly) {
    GIVEN_RECORD_PLACE(place, GetParam());
    Job job;
    sim::Options slow;
    slow.delay_ms = 20;
    auto sims = Sims(2, slow);
    auto tool = StartRun(job.path(), job.dir().path(), sims, place.location(), {"--cycles", "1000"});
    auto store = OpenStore(place.location());
    ASSERT_GE(WaitForUnits(*store, 4), 4u);
    if (std::string(GetParam()) == "sqlite") {
        std::filesystem::remove(place.location());
    } else {
        // The server stops (pg_virtualenv's cluster: PGVERSION/regress), and starts again once
        // the run has ended, for the cases after this one.
        ASSERT_EQ(std::system("pg_ctlcluster \"$PGVERSION\" regress stop -m fast"), 0);
    }
    const int status = tool->Wait(std::chrono::seconds(60));
    if (std::string(GetParam()) == "postgresql") {
        EXPECT_EQ(std::system("pg_ctlcluster \"$PGVERSION\" regress start"), 0);
    }
    EXPECT_EQ(status, 1) << "the run went on without its record";
    EXPECT_THAT(tool->Err(), HasSubstr("stopped: the record cannot be written"));
}

TEST_P(RunRecord, AKilledRunLeavesAStartedRowThatReportsShowAsInterrupted) {
    GIVEN_RECORD_PLACE(place, GetParam());
    Job job;
    sim::Options stalling;
    stalling.stall_after = 3;  // connects, then never answers again
    auto sims = Sims(1, stalling);
    auto tool = StartRun(job.path(), job.dir().path(), sims, place.location());
    auto store = OpenStore(place.location());
    WaitForUnits(*store, 1);
    ASSERT_EQ(store->Units({}).size(), 1u);
    tool->Stop(StopRequest::kKill);
    tool->Wait(std::chrono::seconds(10));
    EXPECT_EQ(store->Units({})[0].result(), UnitResult::kStarted);

    ToolRun yield = RunTool(job.dir().path(), {"records", "yield", "--records", place.location(), "--json"});
    auto report = yield.JsonLines();
    ASSERT_EQ(report.size(), 1u) << yield.err;
    EXPECT_EQ(report[0][0]["interrupted"].asUInt64(), 1u);
    EXPECT_EQ(report[0][0]["passed"].asUInt64(), 0u);
    ToolRun list = RunTool(job.dir().path(), {"records", "list", "--result", "interrupted", "--records", place.location()});
    EXPECT_THAT(list.out, HasSubstr("interrupted"));
    EXPECT_THAT(list.out, HasSubstr("1 unit"));
}

// 4 tool processes × 8 programmers each, at once, into one store.
TEST_P(RunRecord, FourStationsOfEightSitesRecordEveryUnitExactlyOnce) {
    GIVEN_RECORD_PLACE(place, GetParam());
    Job job(8192);
    constexpr int kStations = 4, kSites = 8, kCycles = 3;
    std::vector<std::vector<std::unique_ptr<sim::Server>>> sims;
    std::vector<std::unique_ptr<ChildProcess>> tools;
    for (int s = 0; s < kStations; ++s) {
        sims.push_back(Sims(kSites));
        tools.push_back(std::make_unique<ChildProcess>(
            std::vector<std::string>{VARDEX_CLI_BINARY, "run", job.path(), "--ip", Addresses(sims.back()), "--records",
                                     place.location(), "--lot", "L" + std::to_string(s), "--cycles",
                                     std::to_string(kCycles)},
            ToolOptions(job.dir().path())));
    }
    for (auto &tool : tools) EXPECT_EQ(tool->Wait(std::chrono::seconds(120)), 0) << tool->Err();
    auto store = OpenStore(place.location());
    std::vector<UnitRecord> rows = store->Units({});
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kStations * kSites * kCycles));
    std::set<std::tuple<std::string, std::string, int>> units;  // lot, site, cycle
    std::set<std::int64_t> ids;
    for (const UnitRecord &row : rows) {
        EXPECT_EQ(row.result(), UnitResult::kPassed);
        units.insert({row.start.lot, row.start.site_address, row.start.cycle});
        ids.insert(row.id);
    }
    EXPECT_EQ(units.size(), rows.size());
    EXPECT_EQ(ids.size(), rows.size());
    std::uint64_t total = 0;
    for (const auto &count : store->CountResults({})) total += count.units;
    EXPECT_EQ(total, rows.size());
}

INSTANTIATE_TEST_SUITE_P(Backends, RunRecord, ::testing::ValuesIn(kRecordBackends),
                         [](const auto &info) { return std::string(info.param); });

// The same for an SQLite file made read-only under the run. chattr +i holds
// for root too (a plain chmod does not); without it the case skips.
TEST(RunRecord, AnSqliteFileMadeReadOnlyMidRunStopsTheRunCleanly) {
    Job job;
    sim::Options slow;
    slow.delay_ms = 20;
    auto sims = Sims(2, slow);
    std::string file = job.dir() / "records.sqlite3";
    auto tool = StartRun(job.path(), job.dir().path(), sims, file, {"--cycles", "1000"});
    for (int i = 0; i < 500 && !std::filesystem::exists(file + "-wal"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    bool locked = std::system(("chattr +i " + file + " " + file + "-wal 2>/dev/null").c_str()) == 0;
    if (!locked) {
        tool->Stop(StopRequest::kKill);
        GTEST_SKIP() << "chattr +i is not allowed here";
    }
    int status = tool->Wait(std::chrono::seconds(60));
    std::system(("chattr -i " + file + " " + file + "-wal").c_str());
    EXPECT_EQ(status, 1) << "the run went on without its record";
    EXPECT_THAT(tool->Err(), HasSubstr("stopped: the record cannot be written"));
}

// Each way a unit can fail lands in its own category. The programmer
// refuses frame K of the connection: with a 64 KiB image and mode "erase",
// frame 3 is the erase, 10 is inside the upload, 80 the verify's read-back.
TEST(RunRecord, FailuresAreRecordedByCategory) {
    Job job(65536, "[write]\nmode = \"erase\"\n");
    struct Case {
        std::vector<std::string> sim;
        UnitResult result;
    };
    const Case cases[] = {
        {{"--status-at", "3=3"}, UnitResult::kEraseFailed},
        {{"--status-at", "10=3"}, UnitResult::kProgramFailed},
        {{"--status-at", "80=3"}, UnitResult::kVerifyFailed},
        {{"--stall-after", "3"}, UnitResult::kTimedOut},
    };
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::string addresses;
    for (const Case &c : cases) {
        sims.push_back(std::make_unique<SimProcess>(c.sim));
        addresses += (addresses.empty() ? "" : ",") + sims.back()->address();
    }
    std::string file = job.dir() / "records.sqlite3";
    ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", addresses, "--records", file, "--timeout", "3"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    auto store = OpenStore(file);
    std::vector<UnitRecord> rows = store->Units({});
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const UnitRecord &row : rows) {
        const Case &c = cases[row.start.site_index - 1];
        EXPECT_EQ(row.result(), c.result) << c.sim[0] << " " << c.sim[1] << ": "
                                          << cli::records::UnitResultName(row.result());
        ASSERT_TRUE(row.end);
        if (c.result != UnitResult::kTimedOut) {
            EXPECT_EQ(row.end->status_word, 3);
        }
    }
}

TEST(RunRecord, AnInterruptedRunCompletesItsRowsAsInterrupted) {
    Job job;
    sim::Options stalling;
    stalling.stall_after = 3;
    auto sims = Sims(1, stalling);
    std::string file = job.dir() / "records.sqlite3";
    auto tool = StartRun(job.path(), job.dir().path(), sims, file);
    for (int i = 0; i < 500 && !std::filesystem::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto store = OpenStore(file);
    WaitForUnits(*store, 1);
    tool->Stop(StopRequest::kInterrupt);
    EXPECT_EQ(tool->Wait(std::chrono::seconds(30)), 130);
    std::vector<UnitRecord> rows = store->Units({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result(), UnitResult::kInterrupted);
}

TEST(RunRecord, NoRecordRunsWithoutAStore) {
    Job job;
    auto sims = Sims(1);
    ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--no-record"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("recorded as")));
}

TEST(RunRecord, UnitTagsNameARealSiteOnce) {
    Job job;
    auto sims = Sims(2);
    for (const char *tag : {"3=SN1", "127.0.0.0=SN1", "1=", "SN1"}) {
        ToolRun run = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--no-record",
                                                 "--unit-tag", tag});
        EXPECT_EQ(run.status, 2) << tag;
        EXPECT_THAT(run.err, HasSubstr("--unit-tag")) << tag;
    }
    ToolRun twice = RunTool(job.dir().path(), {"run", job.path(), "--ip", Addresses(sims), "--no-record",
                                               "--unit-tag", "1=A", "--unit-tag", sims[0]->address() + "=B"});
    EXPECT_THAT(twice.err, HasSubstr("tagged twice"));
}

}  // namespace
}  // namespace vardex::test
