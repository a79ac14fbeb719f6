// The safe write: read the image's sectors back, erase only those where a
// bit must rise, program only the sectors that differ, keep every byte of an
// erased sector outside the image (saved in a journal first when one is
// given), then check what the verify kind covers.
#pragma once

#include <cstdint>
#include <string>

#include "session/session.h"

namespace vardex::files {

enum class WriteMode { kDiff = 0, kNoDiff = 1, kErase = 2 };
enum class VerifyKind { kFull = 0, kTouched = 1, kSample = 2, kNone = 3 };
enum class WritePhase { kRestoring = 1, kReadingBack = 2, kErasing = 3, kProgramming = 4, kVerifying = 5 };

// Bytes done of the phase's total; `sectors` counts the sectors an erasing phase erases.
using WriteProgressFn = void (*)(void *user, int phase, unsigned long long done, unsigned long long total,
                                 unsigned int sectors);

struct SafeWriteOptions {
    WriteMode mode = WriteMode::kDiff;
    VerifyKind verify = VerifyKind::kFull;
    std::uint64_t total = 0;      // the flash size the layout describes; 0: max(16 MiB, image end)
    std::string journal_dir;      // empty: nothing saved
    WriteProgressFn progress = nullptr;
    void *progress_user = nullptr;
    // After each programmed run: its range in bytes.
    void (*programmed)(void *user, unsigned long long start, unsigned long long length) = nullptr;
};

struct SafeWriteReport {
    VerifyKind verify = VerifyKind::kFull;
    int phase = 0;  // the last phase begun (WritePhase), the failing one after a failure; 0 none
    std::uint64_t sectors = 0;
    std::uint64_t sectors_changed = 0;
    std::uint64_t sectors_erased = 0;
    std::uint64_t sectors_programmed = 0;
    std::uint64_t bytes_programmed = 0;
    std::uint64_t bytes_read_back = 0;
    std::uint64_t bytes_verified = 0;
    std::uint64_t bytes_saved = 0;
    std::uint64_t bytes_restored = 0;
    std::uint64_t first_difference = 0;
    std::uint64_t bytes_differing = 0;
    std::uint64_t step_start = 0, step_length = 0;  // the last step's range
};

// The most bytes programmed in one go (one FlashWriteMEM run).
constexpr std::uint64_t kRunLimit = 512 * 1024;
// The check after programming found differing bytes.
constexpr int kVerifyFailed = -2;

// 0, the failing status word, 65535, -1 (refused; or a short read-back) or
// kVerifyFailed; *report says what was done in every case.
int SafeWrite(session::Session &session, std::uint32_t start, const std::uint8_t *data, std::uint32_t length,
              const SafeWriteOptions &options, SafeWriteReport *report, char **message);

// Reads [start, start + length) back and compares every byte with `data`:
// 0, the status word, 65535, -1 or kVerifyFailed (report's difference).
int VerifyImage(session::Session &session, std::uint32_t start, const std::uint8_t *data, std::uint32_t length,
                const SafeWriteOptions &options, SafeWriteReport *report, char **message);

// 0 nothing saved waits, 1 saved bytes wait (*bytes, the message lists them),
// -1 the journal cannot be read.
int PendingRestore(session::Session &session, const std::string &journal_dir, std::uint64_t *bytes, char **message);

}  // namespace vardex::files
