// VardexWriteImage against the simulated programmer: what it erases and
// programs for each starting state (counted in the frames the programmer
// served), what the flash holds afterwards, the refusals, and that a write
// cut off at any frame loses no byte outside the image once it runs again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "support/scratch_directory.h"
#include "support/sim_fixture.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

using namespace vardex::test;

namespace {

// Start forces this size on the simulator, and Fill and Flash rely on it for their ranges.
constexpr std::uint64_t kFlashSize = 256 * 1024;
constexpr std::uint32_t kSector = VARDEX_SECTOR_SIZE;

using Bytes = std::vector<std::uint8_t>;

// Fields without a parameter stay zero. The journal pointer is stored as given, so the caller's
// string must live until the write returns.
VardexWriteOptions Options(int mode = VARDEX_WRITE_DIFF, int verify = VARDEX_VERIFY_FULL, const char *journal = nullptr) {
    VardexWriteOptions options{};
    options.size = sizeof options;
    options.mode = mode;
    options.verify = verify;
    options.journal_dir = journal;
    return options;
}

// Holds one simulator and one open handle at a time. A test may call Start repeatedly: each call
// brings a new simulator whose frame counts begin at zero, which is what lets the tests state
// exact counts.
class SafeWrite : public testing::Test {
protected:
    void Start(vardex::sim::Options options = {}) {
        options.flash_size = kFlashSize;
        // The old simulator is replaced before Reopen closes the old handle. Tests that need the
        // old one gone before the new one starts, as when both use one flash file, call Close and
        // sim_.reset() first.
        sim_ = StartSim(options);
        Reopen();
    }
    void Reopen() {
        Close();
        ASSERT_EQ(OpenDevice(&handle_, sim_->address().c_str()), 0);
    }
    void Close() {
        // The cut-off tests reach this twice in a row, once directly and once through Reopen, so
        // it depends on CloseDevice clearing the handle through the pointer it is given.
        if (handle_ != nullptr) CloseDevice(&handle_);
    }
    void TearDown() override { Close(); }

    // The whole flash holds `bytes` (erased first, so bits can rise).
    void Fill(const Bytes &bytes) {
        // Erase and program go straight to the model instead of through the client, so preparing
        // the flash does not add to the frame counts the tests check.
        sim_->WithModel([&](vardex::sim::DeviceModel &m) {
            std::string error;
            m.flash().Erase(0, kFlashSize, &error);
            m.flash().Program(0, bytes.data(), bytes.size(), &error);
        });
    }
    // Returns a copy, so a test can keep it after the simulator has been replaced.
    Bytes Flash() {
        return sim_->WithModel(
            [](vardex::sim::DeviceModel &m) { return Bytes(m.flash().data(), m.flash().data() + kFlashSize); });
    }
    std::uint64_t Served(CMD command) const {
        const auto served = sim_->frames_served();
        const auto it = served.find(command);
        // A command that was never served has no entry in the map, which counts as zero.
        return it == served.end() ? 0 : it->second;
    }
    int Write(std::uint32_t start, const Bytes &image, const VardexWriteOptions &options) {
        // Clearing the result first keeps numbers of an earlier write from passing for those of
        // this one; the size has to be set again after that.
        result_ = VardexWriteResult{};
        result_.size = sizeof result_;
        return VardexWriteImage(handle_, start, image.data(), static_cast<unsigned>(image.size()), &options, &result_,
                                &message_);
    }

    ScratchDirectory scratch_;
    std::unique_ptr<vardex::sim::Server> sim_;
    CProgClient *handle_ = nullptr;
    VardexWriteResult result_{};
    char *message_ = nullptr;
};

// What the flash holds before: erased, already the image, the image with one
// sector off, or unrelated data.
enum class Before { kBlank, kSame, kOneSectorOff, kOther };

// sectors counts those the image touches, changed those that differ and erased those that need an
// erase. erase_frames can be lower than erased, because adjacent sectors are erased by one frame.
struct Case {
    const char *name;
    Before before;
    std::uint32_t start, length;
    std::uint64_t sectors, changed, erased, erase_frames;
};

TEST_F(SafeWrite, ErasesAndProgramsOnlyWhatDiffersAndKeepsTheRest) {
    // The unaligned image runs from 0x4800 to 0x67FF and so touches the sectors at 0x4000, 0x5000
    // and 0x6000: three erased by one frame. The blank case needs no erase, since going from 0xFF
    // only clears bits.
    const Case cases[] = {
        {"blank", Before::kBlank, 0x4000, 3 * kSector, 3, 3, 0, 0},
        {"same", Before::kSame, 0x4000, 3 * kSector, 3, 0, 0, 0},
        {"one sector changed", Before::kOneSectorOff, 0x4000, 3 * kSector, 3, 1, 1, 1},
        {"unaligned over other data", Before::kOther, 0x4800, 2 * kSector, 3, 3, 3, 1},
        {"inside one sector", Before::kOther, 0x4100, 0x100, 1, 1, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const Bytes image = TestBytes(c.length, 7);
        Bytes before = c.before == Before::kBlank ? Bytes(kFlashSize, 0xFF) : TestBytes(kFlashSize, 3);
        if (c.before == Before::kSame || c.before == Before::kOneSectorOff)
            std::copy(image.begin(), image.end(), before.begin() + c.start);
        // Inverting guarantees a difference, and for any image byte but 0 at least one bit has to
        // rise, so this sector needs an erase and not just a program.
        if (c.before == Before::kOneSectorOff) before[c.start + kSector + 10] = static_cast<std::uint8_t>(~image[kSector + 10]);
        Fill(before);

        ASSERT_EQ(Write(c.start, image, Options()), 0) << message_;
        EXPECT_EQ(result_.sectors, c.sectors);
        EXPECT_EQ(result_.sectors_changed, c.changed);
        EXPECT_EQ(result_.sectors_programmed, c.changed);
        EXPECT_EQ(result_.sectors_erased, c.erased);
        // Programming is counted in whole sectors even for the 0x100-byte image, because the erase
        // also took the rest of its sector and those bytes must be written back.
        EXPECT_EQ(result_.bytes_programmed, c.changed * kSector);
        EXPECT_EQ(result_.bytes_verified, c.sectors * kSector);
        EXPECT_EQ(Served(CMD_ERASE), c.erase_frames);
        EXPECT_EQ(Served(CMD_WRITE), c.changed ? 1u : 0u);  // adjacent sectors go as one run

        // Everything outside the image must read as before, including the parts of erased sectors
        // the image does not cover.
        Bytes expected = before;
        std::copy(image.begin(), image.end(), expected.begin() + c.start);
        EXPECT_TRUE(Flash() == expected);
    }
}

TEST_F(SafeWrite, VerifyKindsReadBackWhatTheyCover) {
    // verified counts bytes read back and compared by the library, verify_frames the CMD_VERIFY
    // frames served. The sample kind uses such a frame and reports no verified bytes; the full and
    // touched kinds do the reverse.
    struct Kind {
        int verify;
        std::uint64_t verified, verify_frames;
    };
    // 16 sectors, one of them changed.
    for (const Kind &k : {Kind{VARDEX_VERIFY_FULL, 16 * kSector, 0}, Kind{VARDEX_VERIFY_TOUCHED, kSector, 0},
                          Kind{VARDEX_VERIFY_SAMPLE, 0, 1}, Kind{VARDEX_VERIFY_NONE, 0, 0}}) {
        SCOPED_TRACE(k.verify);
        Start();
        const Bytes image = TestBytes(16 * kSector, 9);
        Bytes before(kFlashSize, 0xFF);
        std::copy(image.begin(), image.end(), before.begin());
        // This makes sector 5 the one that differs, provided the image's byte there is not itself
        // 0.
        before[5 * kSector] = 0;
        Fill(before);
        ASSERT_EQ(Write(0, image, Options(VARDEX_WRITE_DIFF, k.verify)), 0) << message_;
        EXPECT_EQ(result_.verify, k.verify);
        EXPECT_EQ(result_.bytes_verified, k.verified);
        EXPECT_EQ(Served(CMD_VERIFY), k.verify_frames);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), Flash().begin()));
    }
}

TEST_F(SafeWrite, NoDiffAndEraseModesProgramTheWholeImage) {
    Start();
    // At 0x2000 this image ends at 0x3800, halfway through its second sector.
    const Bytes image = TestBytes(0x1800, 5);
    Fill(Bytes(kFlashSize, 0xFF));
    ASSERT_EQ(Write(0x2000, image, Options(VARDEX_WRITE_NO_DIFF)), 0) << message_;
    EXPECT_EQ(result_.bytes_programmed, image.size());
    // Without a diff there is no need to know the old contents, so nothing is read before
    // programming.
    EXPECT_EQ(result_.bytes_read_back, 0u);
    EXPECT_EQ(Served(CMD_ERASE), 0u);

    // Over it, other bytes: --no-diff only clears bits, so the verify finds the difference.
    const Bytes other = TestBytes(0x1800, 6);
    EXPECT_EQ(Write(0x2000, other, Options(VARDEX_WRITE_NO_DIFF)), VARDEX_VERIFY_FAILED);
    EXPECT_GT(result_.bytes_differing, 0u);
    // first_difference is a flash address, not an offset into the image, so it cannot be below the
    // start.
    EXPECT_GE(result_.first_difference, 0x2000u);
    EXPECT_NE(std::string(message_).find("differs at"), std::string::npos);

    ASSERT_EQ(Write(0x2000, other, Options(VARDEX_WRITE_ERASE)), 0) << message_;
    // The image covers 0x2000 to 0x37FF, one and a half sectors, and the erase takes both whole.
    EXPECT_EQ(result_.sectors_erased, 2u);
    const Bytes flash = Flash();
    EXPECT_TRUE(std::equal(other.begin(), other.end(), flash.begin() + 0x2000));
    // The rest of the second sector was blank from Fill and must not have picked up any bytes from
    // either image.
    EXPECT_TRUE(std::all_of(flash.begin() + 0x3800, flash.begin() + 0x4000, [](std::uint8_t b) { return b == 0xFF; }));
}

TEST_F(SafeWrite, RefusesBeforeSendingAndReportsTheProgrammersRefusal) {
    Start();
    const Bytes image = TestBytes(kSector, 1);
    VardexWriteOptions small = Options();
    small.size = 4;
    VardexWriteOptions bad_mode = Options(7);
    VardexWriteOptions bad_verify = Options(VARDEX_WRITE_DIFF, 9);
    VardexWriteOptions missing_journal = Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, "/nonexistent/vardex");
    // Each row spoils one argument. The "past 2^31" row starts below the limit but ends at
    // 0x80000800, so the check has to cover the end of the range as well as its start.
    struct Refusal {
        const char *name;
        std::uint32_t start;
        const void *data;
        unsigned length;
        const VardexWriteOptions *options;
    } refusals[] = {
        {"null data", 0, nullptr, kSector, nullptr},
        {"length 0", 0, image.data(), 0, nullptr},
        {"past 2^31", 0x7FFFF800u, image.data(), kSector, nullptr},
        {"options too small", 0, image.data(), kSector, &small},
        {"unknown mode", 0, image.data(), kSector, &bad_mode},
        {"unknown verify kind", 0, image.data(), kSector, &bad_verify},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        // Cleared so that a non-null pointer afterwards was set by this very call and not by the
        // previous row.
        message_ = nullptr;
        result_.size = sizeof result_;
        EXPECT_EQ(VardexWriteImage(handle_, r.start, r.data, r.length, r.options, &result_, &message_), VARDEX_REFUSED);
        ASSERT_NE(message_, nullptr);
        EXPECT_NE(std::string(message_), "");
        // Phase 0 means that no phase had begun when the call was refused.
        EXPECT_EQ(result_.phase, 0);
    }
    // None of the refusals above may have sent a single frame.
    EXPECT_TRUE(sim_->frames_served().empty());

    // A journal directory that does not exist: the erase it would protect is not sent.
    Fill(TestBytes(kFlashSize, 2));
    // The image covers 0x100 to 0x10FF, so both its sectors hold other bytes that an erase would
    // lose; that is what makes the journal necessary here.
    EXPECT_EQ(Write(0x100, image, missing_journal), VARDEX_REFUSED);
    EXPECT_EQ(Served(CMD_ERASE), 0u);
    // The programmer refuses a range past its flash: its status word, nothing erased.
    EXPECT_EQ(Write(kFlashSize - 0x800, image, Options()), 2) << message_;
    // The refused range ends 0x800 past the flash, and the read back meets that before any erase
    // could be sent.
    EXPECT_EQ(result_.phase, VARDEX_PHASE_READING_BACK);
    EXPECT_EQ(result_.sectors_erased, 0u);
    // A saved-bytes file that is not whole (cut off, or not ours) is refused, not half restored.
    const std::string journal = scratch_.path() + "/state";
    ASSERT_TRUE(std::filesystem::create_directory(journal));
    // The saved-bytes file is named after the device's address, so it has to carry the simulator's
    // address to be found for this handle.
    WriteWholeFile(journal + "/" + sim_->address() + ".saved", "vardex-saved-bytes 1\n\0\0\0\1");
    // Taken before both calls below and compared after them, so it shows that neither the write
    // nor the query sent a frame with a damaged file present.
    const auto served = sim_->frames_served();
    EXPECT_EQ(Write(0x100, image, Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, journal.c_str())), VARDEX_REFUSED);
    EXPECT_NE(std::string(message_).find("not whole"), std::string::npos) << message_;
    unsigned long long waiting = 0;
    EXPECT_EQ(VardexPendingRestore(handle_, journal.c_str(), &waiting, &message_), VARDEX_REFUSED);
    EXPECT_EQ(sim_->frames_served(), served);
    // A null handle: -1, nothing touched.
    char *untouched = nullptr;
    // With no handle even the message pointer stays as it was, so a caller cannot count on a text
    // after this refusal.
    EXPECT_EQ(VardexWriteImage(nullptr, 0, image.data(), kSector, nullptr, nullptr, &untouched), VARDEX_REFUSED);
    EXPECT_EQ(untouched, nullptr);
}

// One progress call as received, kept so that the order and the values can be checked after the
// write.
struct PhaseCall {
    int phase;
    unsigned long long done, total;
    unsigned sectors;
};

// user is the vector given as progress_user; it must stay alive until the write returns.
void RecordPhase(void *user, int phase, unsigned long long done, unsigned long long total, unsigned sectors) {
    static_cast<std::vector<PhaseCall> *>(user)->push_back({phase, done, total, sectors});
}

TEST_F(SafeWrite, ProgressNamesEachPhaseFromZeroToItsTotal) {
    Start();
    // Unrelated data makes all three sectors need an erase; on blank flash the erasing phase would
    // have nothing to do.
    Fill(TestBytes(kFlashSize, 4));
    ProgressRecorder chunks;
    VardexSetProgressHandler(handle_, ProgressRecorder::Record, &chunks);
    std::vector<PhaseCall> calls;
    VardexWriteOptions options = Options();
    options.progress = RecordPhase;
    options.progress_user = &calls;
    ASSERT_EQ(Write(0x8000, TestBytes(3 * kSector, 8), options), 0) << message_;

    std::vector<int> phases;
    for (const PhaseCall &call : calls) {
        // Calls in a row with the same phase collapse into one entry. A phase that came back later
        // would be listed twice and fail the comparison below.
        if (phases.empty() || phases.back() != call.phase) {
            phases.push_back(call.phase);
            EXPECT_EQ(call.done, 0u) << "phase " << call.phase;
        }
        EXPECT_LE(call.done, call.total);
        // The sector count belongs to the erasing phase alone; the other phases pass 0.
        EXPECT_EQ(call.sectors, call.phase == VARDEX_PHASE_ERASING ? 3u : 0u);
    }
    EXPECT_EQ(phases, (std::vector<int>{VARDEX_PHASE_READING_BACK, VARDEX_PHASE_ERASING, VARDEX_PHASE_PROGRAMMING,
                                        VARDEX_PHASE_VERIFYING}));
    EXPECT_EQ(calls.back().done, calls.back().total);
    EXPECT_FALSE(chunks.calls.empty());  // the handle's own chunk progress keeps its calls
}

// An unaligned image over data: its first and last sectors hold bytes outside
// it that their erase would lose. The run is cut off after K frames, for every
// K the whole run needs; a programmer on the same address and flash then gets
// the same write again, which must put back what the cut-off run erased.
TEST_F(SafeWrite, AWriteCutOffAtAnyFrameLosesNothingOnceRunAgain) {
    // The image ends at 0x5F00, so 0x100 bytes before it and 0x100 bytes after it share its first
    // and last sectors.
    constexpr std::uint32_t kStart = 0x3100, kLength = 0x2E00;
    const std::string journal = scratch_.path() + "/state";
    ASSERT_TRUE(std::filesystem::create_directory(journal));
    const Bytes before = TestBytes(kFlashSize, 11);
    const Bytes image = TestBytes(kLength, 12);
    Bytes expected = before;
    std::copy(image.begin(), image.end(), expected.begin() + kStart);

    vardex::sim::Options options;
    options.flash_size = kFlashSize;
    // The flash lives in a file so that the second simulator of each round starts from what the
    // interrupted one left behind.
    options.flash_file = scratch_.path() + "/flash.bin";
    Start(options);
    Fill(before);
    ASSERT_EQ(Write(kStart, image, Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, journal.c_str())), 0) << message_;
    EXPECT_EQ(result_.bytes_saved, 0x200u);  // 0x3000..0x30FF and 0x5F00..0x5FFF
    // The uncut run sets the bound for the loop below, which stops one short of it: a cut must
    // leave at least one frame unserved for the write to fail.
    std::uint64_t frames = 0;
    for (const auto &served : sim_->frames_served()) frames += served.second;
    // A finished write leaves no saved-bytes file behind.
    EXPECT_TRUE(std::filesystem::is_empty(journal));

    std::uint64_t restored_runs = 0;
    for (long long k = 1; k < static_cast<long long>(frames); ++k) {
        SCOPED_TRACE("dropped after frame " + std::to_string(k));
        Close();
        // The old server is released first because the next one opens the same flash file.
        sim_.reset();
        options.drop_after = k;
        Start(options);
        // The previous round ended with the image in the flash, so the starting state is laid
        // again before each cut.
        Fill(before);
        EXPECT_NE(Write(kStart, image, Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, journal.c_str())), 0);

        // The same address and flash, whole this time.
        const std::string address = sim_->address();
        // The address was read above because it is gone once the simulator is reset.
        Close();
        sim_.reset();
        vardex::sim::Options again = options;
        // A negative value turns the cut off.
        again.drop_after = -1;
        // The saved bytes are filed under the device's address, so the repeated write finds them
        // only if the new simulator listens on the same one.
        again.listen = address;
        sim_ = std::make_unique<vardex::sim::Server>(again);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        Reopen();
        // No Fill comes before this write: it has to recover from the flash and journal exactly as
        // the cut left them.
        ASSERT_EQ(Write(kStart, image, Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, journal.c_str())), 0) << message_;
        // Cuts before the erase, or after the kept bytes are back in place, have nothing to
        // restore, so not every round counts here.
        if (result_.bytes_restored > 0) ++restored_runs;
        EXPECT_TRUE(Flash() == expected);
        EXPECT_TRUE(std::filesystem::is_empty(journal));
    }
    EXPECT_GT(restored_runs, 0u);  // some cut fell between an erase and its program
}

TEST_F(SafeWrite, SavedBytesWaitUntilTheNextWritePutsThemBack) {
    // The 0x20-byte image leaves 0x10 bytes before it and 0xFD0 after it in the sector at 0x1000,
    // together the 0xFE0 the counts below expect.
    constexpr std::uint32_t kStart = 0x1010;
    const std::string journal = scratch_.path() + "/state";
    ASSERT_TRUE(std::filesystem::create_directory(journal));
    const Bytes before = TestBytes(kFlashSize, 13);
    const Bytes image = TestBytes(0x20, 14);
    const VardexWriteOptions options = Options(VARDEX_WRITE_DIFF, VARDEX_VERIFY_FULL, journal.c_str());
    // Starts at a value no check expects, so reading 0 later shows that the query really stored
    // its answer.
    unsigned long long bytes = 99;

    // The first cut that leaves the outside bytes erased.
    vardex::sim::Options faults;
    faults.flash_size = kFlashSize;
    // Each round gives a fresh simulator one more frame. The loop ends at the break, and the limit
    // of 100 stops it if no cut ever leaves the sector erased.
    for (faults.drop_after = 1;; ++faults.drop_after) {
        ASSERT_LT(faults.drop_after, 100);
        Close();
        sim_.reset();
        Start(faults);
        Fill(before);
        ASSERT_EQ(VardexPendingRestore(handle_, journal.c_str(), &bytes, &message_), 0);
        EXPECT_EQ(bytes, 0u);
        ASSERT_EQ(Write(kStart, image, options), VARDEX_EXCHANGE_FAILED);
        // 0x1000 lies before the image, so a change there means the erase ran and the old bytes
        // have not been programmed back.
        if (Flash()[0x1000] != before[0x1000]) break;
    }
    // The query returns 1 while saved bytes wait and 0 when there are none.
    ASSERT_EQ(VardexPendingRestore(handle_, journal.c_str(), &bytes, &message_), 1);
    EXPECT_EQ(bytes, kSector - 0x20);
    EXPECT_NE(std::string(message_).find(journal), std::string::npos) << message_;

    faults.drop_after = -1;
    // The same address as before, so that the new simulator is taken for the device the saved
    // bytes belong to.
    faults.listen = sim_->address();
    Close();
    // This test uses no flash file, so the contents are copied out before the reset and laid into
    // the new simulator by hand below.
    Bytes flash = Flash();
    sim_.reset();
    sim_ = std::make_unique<vardex::sim::Server>(faults);
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
    sim_->WithModel([&](vardex::sim::DeviceModel &m) {
        m.flash().Erase(0, kFlashSize, &error);
        m.flash().Program(0, flash.data(), flash.size(), &error);
    });
    Reopen();
    // Another image elsewhere: the saved bytes go back first, and the message says so.
    ASSERT_EQ(Write(0x8000, image, options), 0) << message_;
    EXPECT_EQ(result_.bytes_restored, kSector - 0x20);
    EXPECT_NE(std::string(message_).find("put back"), std::string::npos) << message_;
    flash = Flash();
    // Only the bytes around the first image are compared, 0x1000 to 0x100F here and 0x1030 to
    // 0x1FFF next. The 0x20 between them belong to the interrupted write, which is never repeated.
    EXPECT_TRUE(std::equal(before.begin() + 0x1000, before.begin() + kStart, flash.begin() + 0x1000));
    EXPECT_TRUE(std::equal(before.begin() + kStart + 0x20, before.begin() + 0x2000, flash.begin() + kStart + 0x20));
    // Once put back, the saved bytes no longer count as waiting.
    EXPECT_EQ(VardexPendingRestore(handle_, journal.c_str(), &bytes, &message_), 0);
}

}  // namespace
