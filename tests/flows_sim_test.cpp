// The flows end to end against the simulated programmer: a random 1 MiB image
// programmed whole, by region and from memory, read back into a file and into
// memory, and verified by sample windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "support/sim_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

using namespace vardex::test;

namespace {

constexpr int kImageSize = 1 << 20;
constexpr int kFlashSize = 2 << 20;
// The region covers 0x80000 to 0x80000 + 0x100000 - 1 = 0x17ffff, so a 2 MiB flash keeps 512 KiB
// outside it on both sides.
constexpr int kRegionStart = 0x80000;

using Progress = std::vector<std::pair<unsigned long long, unsigned long long>>;

class FlowsOnSim : public testing::Test {
protected:
    // Returns void because ASSERT_EQ leaves the function with a bare return. Each test calls this
    // first, as handle_ is null until then.
    void Connect(std::uint64_t flash_size) {
        vardex::sim::Options options;
        options.flash_size = flash_size;
        sim_ = StartSim(options);
        ASSERT_EQ(OpenDevice(&handle_, sim_->address().c_str()), 0);
        VardexSetProgressHandler(handle_, ProgressRecorder::Record, &progress_);
    }
    // GoogleTest runs this before the members are destroyed, so the handle is closed while the
    // server and the progress_ object given to its handler still exist.
    void TearDown() override { CloseDevice(&handle_); }

    std::string ReadToMemory(unsigned start, int length) {
        std::string bytes(static_cast<std::size_t>(length), '\0');
        // Success is the byte count here, not 0. ASSERT_EQ would not compile in a function that
        // returns a string.
        EXPECT_EQ(FlashReadToMem(handle_, &bytes[0], start, length, &message_), length) << message_;
        return bytes;
    }
    // Progress of one upload of `size` bytes: every 1024, ending at the size.
    static bool HasUploadOf(const Progress &calls, unsigned long long size) {
        Progress expected;
        for (unsigned long long done = 1024; done < size; done += 1024) expected.emplace_back(done, size);
        expected.emplace_back(size, size);
        // The run has to be contiguous but may start anywhere, because a region flow also reports
        // its layout upload. A size of 2500 looks for (1024, 2500), (2048, 2500), (2500, 2500).
        return std::search(calls.begin(), calls.end(), expected.begin(), expected.end()) != calls.end();
    }

    ScratchDirectory scratch_;
    std::unique_ptr<vardex::sim::Server> sim_;
    CProgClient *handle_ = nullptr;
    ProgressRecorder progress_;
    char *message_ = nullptr;
    const std::string image_ = AsString(TestBytes(kImageSize, 42));
};

TEST_F(FlowsOnSim, WholeImageReadsBackIdentical) {
    // FlashWrite and FlashRead take no start or length, so the flash is made exactly as large as
    // the image to let the two compare equal.
    Connect(kImageSize);
    WriteWholeFile("image.bin", image_);
    ASSERT_EQ(FlashWrite(handle_, "image.bin", &message_), 0) << message_;
    EXPECT_TRUE(HasUploadOf(progress_.calls, kImageSize));

    ASSERT_EQ(FlashRead(handle_, "whole.bin", &message_), 0) << message_;
    EXPECT_TRUE(ReadWholeFile("whole.bin") == image_);
    // A whole read reports its total as 0, unlike an upload, which repeats the size in both halves
    // of the last pair.
    EXPECT_EQ(progress_.calls.back(), (std::pair<unsigned long long, unsigned long long>(kImageSize, 0)));
    EXPECT_TRUE(ReadToMemory(0, kImageSize) == image_);
}

TEST_F(FlowsOnSim, RegionFromFileReadsBackIdentical) {
    Connect(kFlashSize);
    WriteWholeFile("image.bin", image_);
    ASSERT_EQ(FlashWrite2(handle_, kRegionStart, kImageSize, kFlashSize, 0, "image.bin", &message_), 0) << message_;
    EXPECT_TRUE(HasUploadOf(progress_.calls, kImageSize));
    EXPECT_EQ(progress_.calls.back(), (std::pair<unsigned long long, unsigned long long>(kImageSize, kImageSize)));

    ASSERT_EQ(FlashRead2(handle_, "region.bin", kRegionStart, kImageSize, &message_), 0) << message_;
    EXPECT_TRUE(ReadWholeFile("region.bin") == image_);
    EXPECT_TRUE(ReadToMemory(kRegionStart, kImageSize) == image_);
    EXPECT_EQ(ReadToMemory(0, kRegionStart), std::string(kRegionStart, '\xff')) << "outside the region: erased";
}

TEST_F(FlowsOnSim, RegionFromMemoryReadsBackIdentical) {
    Connect(kFlashSize);
    ASSERT_EQ(FlashWriteMEM(handle_, kRegionStart, kImageSize, kFlashSize, image_.data(), &message_), 0) << message_;
    EXPECT_TRUE(HasUploadOf(progress_.calls, kImageSize));
    EXPECT_TRUE(ReadToMemory(kRegionStart, kImageSize) == image_);
}

TEST_F(FlowsOnSim, VerifyPassesThenNamesTheChangedByte) {
    Connect(kFlashSize);
    WriteWholeFile("image.bin", image_);
    ASSERT_EQ(FlashWrite2(handle_, kRegionStart, kImageSize, kFlashSize, 1, "image.bin", &message_), 0) << message_;
    ASSERT_EQ(Cmd_Verify2(handle_, "image.bin", kRegionStart, kImageSize, 0, &message_), 0) << message_;

    // One byte in the middle window loses its lowest set bit (programming only clears bits).
    std::size_t offset = kImageSize / 2;
    while (image_[offset] == 0) ++offset;
    const std::uint64_t address = kRegionStart + offset;
    const auto original = static_cast<std::uint8_t>(image_[offset]);
    // Subtracting one and masking drops the lowest set bit: 0x58 & 0x57 = 0x50.
    const auto changed = static_cast<std::uint8_t>(original & (original - 1));
    // The flash changes directly in the model, with no client request. A failed ASSERT_TRUE in
    // here leaves the lambda, not the test.
    sim_->WithModel([&](vardex::sim::DeviceModel &model) {
        std::string error;
        ASSERT_TRUE(model.flash().Program(address, &changed, 1, &error)) << error;
    });

    EXPECT_EQ(Cmd_Verify2(handle_, "image.bin", kRegionStart, kImageSize, 0, &message_), 4);
    char expected[64];
    std::snprintf(expected, sizeof expected, "verify mismatch at 0x%08llx", static_cast<unsigned long long>(address));
    EXPECT_NE(std::string(message_).find(expected), std::string::npos) << message_;
}

}  // namespace
