// Handles are independent: sixteen threads, each with its own handle on its
// own simulated programmer, program, read back and verify different regions
// at the same time in one current directory. Every result must be exact.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_directory.h"
#include "support/sim_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

using namespace vardex::test;

namespace {

constexpr int kHandles = 16;
constexpr int kRounds = 4;
constexpr int kRegionSize = 0x4000;
constexpr int kFlashSize = kHandles * kRounds * kRegionSize;  // no two runs share a region

// What one thread saw go wrong; empty when every result was exact.
std::vector<std::string> RunOneHandle(int index, const std::string &address) {
    std::vector<std::string> faults;
    const auto check = [&](bool ok, const std::string &what, const char *message) {
        if (!ok) faults.push_back("handle " + std::to_string(index) + ": " + what + ": " + (message ? message : ""));
    };
    CProgClient *handle = nullptr;
    if (OpenDevice(&handle, address.c_str()) != 0) return {"handle " + std::to_string(index) + ": no connection"};
    char *message = nullptr;
    const std::string file = "image" + std::to_string(index) + ".bin";
    for (int round = 0; round < kRounds; ++round) {
        const int start = (index * kRounds + round) * kRegionSize;
        const std::string image = AsString(TestBytes(kRegionSize, static_cast<unsigned>(index * kRounds + round + 1)));
        const std::string what = "round " + std::to_string(round);
        // Alternate the two region writes: from memory and from a host file of the thread's own.
        if (round % 2 == 0) {
            check(FlashWriteMEM(handle, start, kRegionSize, kFlashSize, image.data(), &message) == 0,
                  what + " FlashWriteMEM", message);
        } else {
            WriteWholeFile(file, image);
            check(FlashWrite2(handle, start, kRegionSize, kFlashSize, 1, file.c_str(), &message) == 0,
                  what + " FlashWrite2", message);
        }
        std::string back(kRegionSize, '\0');
        check(FlashReadToMem(handle, &back[0], static_cast<unsigned>(start), kRegionSize, &message) == kRegionSize,
              what + " FlashReadToMem result", message);
        check(back == image, what + " FlashReadToMem bytes", "");
        const char *remote = round % 2 == 0 ? "flash_image.bin" : file.c_str();
        check(Cmd_Verify2(handle, remote, start, kRegionSize, 0, &message) == 0, what + " Cmd_Verify2", message);
    }
    CloseDevice(&handle);
    return faults;
}

TEST(IndependentHandles, SixteenThreadsOnSixteenProgrammersGetExactResults) {
    ScratchDirectory scratch;
    vardex::sim::Options options;
    options.flash_size = kFlashSize;
    std::vector<std::unique_ptr<vardex::sim::Server>> sims;
    for (int i = 0; i < kHandles; ++i) sims.push_back(StartSim(options));

    std::vector<std::vector<std::string>> faults(kHandles);
    std::vector<std::thread> threads;
    for (int i = 0; i < kHandles; ++i)
        threads.emplace_back([&, i] { faults[i] = RunOneHandle(i, sims[i]->address()); });
    for (std::thread &thread : threads) thread.join();
    for (const auto &list : faults)
        for (const std::string &fault : list) ADD_FAILURE() << fault;
    // Each layout and read-back file was put in place whole: no temporary file is left.
    for (const std::string &name : scratch.Entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

}  // namespace
