// `vardex demo` (what `make demo` runs) goes through the main path and ends well.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_harness.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST(CliDemo, RunsTheMainPathAndSucceeds) {
    TempDirectory dir;
    auto started = std::chrono::steady_clock::now();
    ToolRun run = RunTool(dir.path(), {"demo"}, 90000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    for (const char *seen : {"status read ok", "erase ok", "verified every byte", "read-back matches the image",
                             "gpio-state ok", "reset ok", "1 of 1024 sectors changed", "4 of 4 programmers ok",
                             "== demo report"}) {
        EXPECT_THAT(run.out, HasSubstr(seen));
    }
    EXPECT_THAT(run.out, Not(HasSubstr("FAILED")));
}

TEST(CliDemo, ListensWhereItIsTold) {
    TempDirectory dir;
    // A free address whose last number leaves room for the three more programmers of the production step.
    std::string address;
    do {
        address = UnusedLoopbackAddress();
    } while (std::stoi(address.substr(address.rfind('.') + 1)) > 250);
    ToolRun run = RunTool(dir.path(), {"demo", "--listen", address}, 90000);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("at " + address + ":9002"));
    EXPECT_THAT(run.out, HasSubstr(address + ": write ok"));

    ToolRun refused = RunTool(dir.path(), {"demo", "--listen", "localhost"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_THAT(refused.err, HasSubstr("not an IPv4 address"));
}

}  // namespace
}  // namespace vardex::test
