// The library against a simulated programmer that misbehaves on purpose: replies
// in pieces, dropped connections, stalls, refusals in the middle of a flow and
// slow answers. The host must get a clear result every time and never hang.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "support/scratch_directory.h"
#include "support/sim_fixture.h"
#include "vardex.h"

namespace {

using vardex::test::StartSim;

constexpr int kFlashSize = 1 << 20;

struct Device {
    CProgClient *handle = nullptr;
    char *message = nullptr;
    explicit Device(const std::string &address) { EXPECT_EQ(OpenDevice(&handle, address.c_str()), 0); }
    ~Device() { CloseDevice(&handle); }
};

vardex::sim::Options Faulty(void (*configure)(vardex::sim::Options &)) {
    vardex::sim::Options options;
    options.flash_size = kFlashSize;
    configure(options);
    return options;
}

std::vector<char> Pattern(std::size_t size) {
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

TEST(LibraryFaults, RepliesInSmallPiecesAreAssembled) {
    vardex::test::ScratchDirectory scratch;
    auto sim = StartSim(Faulty([](vardex::sim::Options &o) { o.split = 16; }));
    Device device(sim->address());

    unsigned char regs[2] = {0xAA, 0xAA};
    EXPECT_EQ(Cmd_ReadStatus(device.handle, regs, 2, &device.message), 0);
    EXPECT_EQ(regs[0], 0x00);

    const std::vector<char> image = Pattern(2048);
    ASSERT_EQ(FlashWriteMEM(device.handle, 0, 2048, kFlashSize, image.data(), &device.message), 0)
        << device.message;
    std::vector<char> back(2048);
    ASSERT_EQ(FlashReadToMem(device.handle, back.data(), 0, 2048, &device.message), 2048);
    EXPECT_EQ(back, image);
}

// The simulator drops each connection after one frame: every call that meets
// the dropped connection fails, and the one after it is served on a new one.
TEST(LibraryFaults, DroppedConnectionFailsThisCommandAndTheNextConnectsAgain) {
    auto sim = StartSim(Faulty([](vardex::sim::Options &o) { o.drop_after = 1; }));
    Device device(sim->address());
    int state = 1;
    EXPECT_EQ(Cmd_GPIO(device.handle, 5, 0, &state, &device.message), 0);
    EXPECT_EQ(state, 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        unsigned char regs[2] = {};
        EXPECT_EQ(Cmd_ReadStatus(device.handle, regs, 1, &device.message), 65535) << attempt;
        EXPECT_STREQ(device.message, "");
        EXPECT_EQ(Cmd_ReadStatus(device.handle, regs, 1, &device.message), 0) << attempt;
    }
}

TEST(LibraryFaults, StalledProgrammerGivesUpAfterTheTimeOut) {
    auto sim = StartSim(Faulty([](vardex::sim::Options &o) { o.stall_after = 1; }));
    Device device(sim->address());
    VardexSetExchangeTimeout(device.handle, 300);
    char *message = nullptr;
    EXPECT_EQ(FlashErase2(device.handle, 0, 4096, 0, &message), 0);
    EXPECT_EQ(FlashErase2(device.handle, 0, 4096, 0, &message), 65535);
    EXPECT_STREQ(message, "");
}

TEST(LibraryFaults, RefusalInTheMiddleOfAFlowStopsIt) {
    vardex::test::ScratchDirectory scratch;
    // Frame 3 of FlashWriteMEM is the image's CREATE_FILE (after the layout's create and chunk).
    auto sim = StartSim(Faulty([](vardex::sim::Options &o) { o.status_at[3] = 6; }));
    Device device(sim->address());
    const std::vector<char> image = Pattern(4096);
    EXPECT_EQ(FlashWriteMEM(device.handle, 0, 4096, kFlashSize, image.data(), &device.message), 6);
    const auto served = sim->frames_served();
    EXPECT_EQ(served.count(CMD_WRITE), 0u) << "no program command after the refusal";
    EXPECT_EQ(served.at(CMD_CREATE_FILE), 2u);
    EXPECT_EQ(served.at(CMD_WRITE_FILE), 1u);
}

TEST(LibraryFaults, SlowRepliesGiveTheSameResults) {
    auto sim = StartSim(Faulty([](vardex::sim::Options &o) { o.delay_ms = 20; }));
    Device device(sim->address());
    std::map<std::string, int> states;
    int state = 1;
    EXPECT_EQ(Cmd_GPIO(device.handle, 24, 0, &state, &device.message), 0);
    EXPECT_EQ(Cmd_GPIOState(device.handle, states, 0, &device.message), 0);
    EXPECT_EQ(states.at("GPIO24"), 1);
}

}  // namespace
