// The simulated programmer over sockets: serving, fault triggers, hostile
// clients and a clean stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "protocol/frame.h"
#include "support/scripted_programmer.h"
#include "support/sim_fixture.h"

namespace vardex::test {
namespace {

using ::testing::HasSubstr;

const auto kGpioState = FromHex("FF FF 00 0C 00 09 00 00 00 00 5A A5");
const auto kReadStatus1 = FromHex("FF FF 00 10 00 0B 00 00 00 00 00 01 00 00 5A A5");

TEST(SimServer, AnswersFramesAndCountsThemPerCommand) {
    auto sim = StartSim();
    RawConnection c(sim->address());
    ASSERT_TRUE(c.connected());
    const auto set = c.Exchange(FromHex("FF FF 00 0F 00 05 00 00 05 01 01 00 00 5A A5"));
    EXPECT_EQ(Hex(set).substr(0, 23), "FF FF 00 1A 00 05 00 00");
    EXPECT_EQ(ReplyText(set), "GPIO5 set high");
    const auto state = c.Exchange(kGpioState);
    EXPECT_EQ(ReplyStatus(state), 0);
    EXPECT_THAT(ReplyText(state, 4), HasSubstr("\"GPIO5\":1"));
    EXPECT_EQ(Hex(c.Exchange(kReadStatus1)), "FF FF 00 0D 00 0B 00 00 00 00 00 5A A5");
    const auto served = sim->frames_served();
    EXPECT_EQ(served.at(CMD_GPIO), 1u);
    EXPECT_EQ(served.at(CMD_GPIO_STATE), 1u);
    EXPECT_EQ(served.at(CMD_READ_STATUS), 1u);
}

}  // namespace
}  // namespace vardex::test
