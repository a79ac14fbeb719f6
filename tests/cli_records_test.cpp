// The record store on both backends: rows written as "started" and
// completed, filters and counts, the schema's version, several writers at
// once, and a store that goes away under an open run.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/production/records/store.h"
#include "support/records_fixture.h"

namespace vardex::test {
namespace {

using cli::records::ResolveStoreLocation;
using cli::records::ShownLocation;
using cli::records::Store;
using cli::records::StoreError;
using cli::records::UnitEnd;
using cli::records::UnitFilter;
using cli::records::UnitResult;
using cli::records::UnitStart;
using ::testing::HasSubstr;

UnitStart StartOf(const std::string &job, const std::string &lot, const std::string &site, int index = 0) {
    UnitStart s;
    s.job_name = job;
    s.job_digest = std::string(64, 'a');
    s.image_digest = std::string(64, 'b');
    s.station = "station-1";
    s.site_address = site;
    s.site_index = index;
    s.lot = lot;
    s.operator_name = "Ana";
    s.unit_tag = "tag-" + site;
    s.started_at = "2026-12-24T10:00:00Z";
    s.tool_version = "1.2.3";
    s.library_version = "lib 1";
    return s;
}

UnitEnd EndOf(UnitResult result) {
    UnitEnd end;
    end.result = result;
    end.ended_at = "2026-12-24T10:00:07Z";
    return end;
}

class RecordStore : public ::testing::TestWithParam<const char *> {};

TEST_P(RecordStore, StartedRowIsCompletedWithEveryField) {
    GIVEN_RECORD_PLACE(place, GetParam());
    auto store = Store::Open(ResolveStoreLocation(place.location()));
    UnitStart start = StartOf("boot", "17", "127.0.0.5", 3);
    start.unit_tag = "SN 'quoted' \xC3\xA9";  // quotes and UTF-8 go through as given
    std::int64_t id = store->BeginUnit(start);
    auto row = store->Unit(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->result(), UnitResult::kStarted);
    EXPECT_FALSE(row->end);
    EXPECT_EQ(row->start.unit_tag, start.unit_tag);
    EXPECT_EQ(row->start.site_index, 3);

    UnitEnd end = EndOf(UnitResult::kVerifyFailed);
    end.status_word = -1;
    end.messages = {"erase ok", "program \"done\"", "verify: 12 bytes differ"};
    end.steps = {{"erase", 0.5}, {"program", 2.25}, {"verify", 1.0}};
    end.bytes_erased = 65536;
    end.bytes_programmed = 4ull << 30;  // wider than 32 bits
    end.bytes_verified = 4096;
    store->EndUnit(id, end);
    row = store->Unit(id);
    ASSERT_TRUE(row && row->end);
    EXPECT_EQ(row->result(), UnitResult::kVerifyFailed);
    EXPECT_EQ(row->end->status_word, -1);
    EXPECT_EQ(row->end->messages, end.messages);
    ASSERT_EQ(row->end->steps.size(), 3u);
    EXPECT_EQ(row->end->steps[1].step, "program");
    EXPECT_DOUBLE_EQ(row->end->steps[1].seconds, 2.25);
    EXPECT_EQ(row->end->bytes_programmed, 4ull << 30);
    EXPECT_EQ(row->start.job_digest, start.job_digest);
    EXPECT_EQ(row->start.library_version, "lib 1");

    EXPECT_FALSE(store->Unit(id + 1000));
    EXPECT_THROW(store->EndUnit(id + 1000, end), StoreError);
}

TEST_P(RecordStore, FiltersAndCountsCoverTheRowsTheyName) {
    GIVEN_RECORD_PLACE(place, GetParam());
    auto store = Store::Open(ResolveStoreLocation(place.location()));
    struct Row {
        const char *job, *lot, *site;
        std::optional<UnitResult> result;  // none: left "started"
    };
    const Row rows[] = {
        {"boot", "17", "127.0.0.1", UnitResult::kPassed},     {"boot", "17", "127.0.0.1", UnitResult::kPassed},
        {"boot", "17", "127.0.0.1", UnitResult::kVerifyFailed}, {"boot", "17", "127.0.0.2", std::nullopt},
        {"boot", "18", "127.0.0.1", UnitResult::kEraseFailed}, {"app", "17", "127.0.0.1", UnitResult::kPassed},
    };
    for (const Row &r : rows) {
        std::int64_t id = store->BeginUnit(StartOf(r.job, r.lot, r.site));
        if (r.result) store->EndUnit(id, EndOf(*r.result));
    }
    struct Case {
        UnitFilter filter;
        std::size_t rows;
    };
    UnitFilter lot17;
    lot17.lot = "17";
    UnitFilter boot_site1;
    boot_site1.job_name = "boot";
    boot_site1.site_address = "127.0.0.1";
    UnitFilter started;
    started.result = UnitResult::kStarted;
    UnitFilter failed_verify;
    failed_verify.result = UnitResult::kVerifyFailed;
    failed_verify.lot = "17";
    UnitFilter newest_two;
    newest_two.limit = 2;
    UnitFilter later;
    later.since = "2026-12-25";
    const Case cases[] = {{{}, 6}, {lot17, 5}, {boot_site1, 4}, {started, 1}, {failed_verify, 1}, {newest_two, 2},
                          {later, 0}};
    for (const Case &c : cases) EXPECT_EQ(store->Units(c.filter).size(), c.rows);
    EXPECT_EQ(store->Units(newest_two)[0].start.job_name, "app");  // newest first

    std::uint64_t total = 0, passed_boot_17_site1 = 0;
    for (const auto &count : store->CountResults({})) {
        total += count.units;
        if (count.job_name == "boot" && count.lot == "17" && count.site_address == "127.0.0.1" &&
            count.result == UnitResult::kPassed) {
            passed_boot_17_site1 = count.units;
        }
    }
    EXPECT_EQ(total, 6u);
    EXPECT_EQ(passed_boot_17_site1, 2u);
}

TEST_P(RecordStore, SchemaIsVersionedAndANewerOneIsRefused) {
    GIVEN_RECORD_PLACE(place, GetParam());
    auto where = ResolveStoreLocation(place.location());
    std::int64_t first;
    {
        auto store = Store::Open(where);
        EXPECT_EQ(store->SchemaVersion(), cli::records::kSchemaVersion);
        first = store->BeginUnit(StartOf("boot", "1", "127.0.0.1"));
    }
    {
        auto again = Store::Open(where);  // opening again keeps the rows
        EXPECT_TRUE(again->Unit(first));
        again->connection().Run("UPDATE vardex_schema SET version = 99");
    }
    try {
        Store::Open(where);
        FAIL() << "a newer schema was opened";
    } catch (const StoreError &e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version 99, newer than this tool's"));
    }
}

TEST_P(RecordStore, WritersOnSeveralConnectionsEachGetTheirOwnRows) {
    GIVEN_RECORD_PLACE(place, GetParam());
    auto where = ResolveStoreLocation(place.location());
    constexpr int kConnections = 2, kThreads = 4, kUnits = 25;
    std::vector<std::unique_ptr<Store>> stores;
    for (int i = 0; i < kConnections; ++i) stores.push_back(Store::Open(where));
    std::vector<std::vector<std::int64_t>> ids(kConnections * kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kConnections * kThreads; ++t) {
        threads.emplace_back([&, t] {
            Store &store = *stores[t % kConnections];
            for (int u = 0; u < kUnits; ++u) {
                std::int64_t id = store.BeginUnit(StartOf("boot", "7", "127.0.1." + std::to_string(t), t));
                store.EndUnit(id, EndOf(u % 5 ? UnitResult::kPassed : UnitResult::kProgramFailed));
                ids[t].push_back(id);
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    std::set<std::int64_t> distinct;
    for (const auto &list : ids) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kConnections * kThreads * kUnits));
    std::uint64_t passed = 0, failed = 0;
    for (const auto &count : stores[0]->CountResults({})) {
        (count.result == UnitResult::kPassed ? passed : failed) += count.units;
    }
    EXPECT_EQ(passed, static_cast<std::uint64_t>(kConnections * kThreads * 20));
    EXPECT_EQ(failed, static_cast<std::uint64_t>(kConnections * kThreads * 5));
}

TEST_P(RecordStore, StationsOpeningAFreshStoreAtOnceAllGetOneSchema) {
    GIVEN_RECORD_PLACE(place, GetParam());
    auto where = ResolveStoreLocation(place.location());
    constexpr int kStations = 8;
    std::vector<std::string> errors(kStations);
    std::vector<std::thread> threads;
    for (int i = 0; i < kStations; ++i) {
        threads.emplace_back([&, i] {
            try {
                Store::Open(where)->BeginUnit(StartOf("boot", "1", "127.0.2." + std::to_string(i)));
            } catch (const StoreError &e) {
                errors[i] = e.what();
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (const std::string &error : errors) EXPECT_EQ(error, "");
    auto store = Store::Open(where);
    EXPECT_EQ(store->Units({}).size(), static_cast<std::size_t>(kStations));
    EXPECT_EQ(store->connection().Run("SELECT COUNT(*) FROM vardex_schema")[0][0], std::string("1"));
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStore, ::testing::ValuesIn(kRecordBackends),
                         [](const auto &info) { return std::string(info.param); });

TEST(SqliteRecord, FileDeletedUnderAnOpenStoreIsAFailureNotALostRow) {
    TempDirectory folder;
    auto store = Store::Open(ResolveStoreLocation(folder / "records.sqlite3"));
    store->BeginUnit(StartOf("boot", "1", "127.0.0.1"));
    std::filesystem::remove(folder / "records.sqlite3");
    try {
        store->BeginUnit(StartOf("boot", "1", "127.0.0.1"));
        FAIL() << "a row went into a deleted file";
    } catch (const StoreError &e) {
        EXPECT_THAT(e.what(), HasSubstr("moved or deleted"));
    }
}

TEST(SqliteRecord, FolderIsCreatedAndTheDefaultIsInTheUsersDataDirectory) {
    TempDirectory folder;
    ::setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    auto where = ResolveStoreLocation("");
    EXPECT_EQ(where.backend->name, std::string("sqlite"));
    EXPECT_EQ(where.location, folder / "vardex/records.sqlite3");
    auto store = Store::Open(where);
    EXPECT_TRUE(std::filesystem::exists(folder / "vardex/records.sqlite3"));
}

TEST(RecordLocation, UrlsArePostgresAndTheirPasswordsAreNotShown) {
    struct Case {
        const char *given, *backend, *shown;
    };
    const Case cases[] = {
        {"postgresql://line:secret@db.local/records", "postgresql", "postgresql://line:***@db.local/records"},
        {"postgres://db.local/records", "postgresql", "postgres://db.local/records"},
        {"postgresql://line@db.local/r", "postgresql", "postgresql://line@db.local/r"},
        {"/var/lib/line/records.sqlite3", "sqlite", "/var/lib/line/records.sqlite3"},
        {"records:2.sqlite3", "sqlite", "records:2.sqlite3"},
    };
    for (const Case &c : cases) {
        auto where = ResolveStoreLocation(c.given);
        EXPECT_EQ(where.backend->name, std::string(c.backend)) << c.given;
        EXPECT_EQ(ShownLocation(where), c.shown) << c.given;
    }
}

}  // namespace
}  // namespace vardex::test
