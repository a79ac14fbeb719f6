// The safe write's exports: the versioned option and result structs are
// turned into the files layer's own and back.
#include <cstddef>
#include <cstring>
#include <string>

#include "api/no_throw.h"
#include "api/prog_client.h"
#include "files/safe_write.h"
#include "session/results.h"
#include "vardex.h"

namespace files = vardex::files;

namespace {

// RunImageFlow returns the flow's status unchanged, so the number that hosts compare with must
// equal the files layer's own.
static_assert(VARDEX_VERIFY_FAILED == files::kVerifyFailed, "one result for a differing read-back");
static_assert(VARDEX_SECTOR_SIZE == 4096, "the safe write plans in 4 KiB sectors");

// The fields a caller of an older, smaller VardexWriteOptions set.
constexpr std::size_t kFirstOptionsSize = offsetof(VardexWriteOptions, progress_user) + sizeof(void *);
// With the callback after each programmed run.
constexpr std::size_t kRunCallbackOptionsSize = offsetof(VardexWriteOptions, programmed) + sizeof(void (*)());

// `for_write`: the mode and verify kind must be known ones (the image check ignores them).
bool TakeOptions(const VardexWriteOptions *given, bool for_write, files::SafeWriteOptions *options, std::string *why) {
    // No options means that the defaults of SafeWriteOptions stand, which is why the caller passes
    // in a freshly made object.
    if (given == nullptr) return true;
    // size is read before any other field. A smaller value means that the fields below may lie
    // outside the caller's memory, so none of them is touched.
    if (given->size < kFirstOptionsSize) {
        *why = "VardexWriteOptions.size is " + std::to_string(given->size) + ", less than the " +
               std::to_string(kFirstOptionsSize) + " bytes of its fields";
        return false;
    }
    // A check takes the progress pair and nothing else: total, the journal directory and the
    // per-run callback keep their defaults, even when the caller has set them.
    if (!for_write) {
        options->progress = given->progress;
        options->progress_user = given->progress_user;
        return true;
    }
    // This range test and the one for verify must come before the casts below, and they hold as
    // long as the public values are numbered without gaps.
    if (given->mode < VARDEX_WRITE_DIFF || given->mode > VARDEX_WRITE_ERASE) {
        *why = "unknown write mode " + std::to_string(given->mode);
        return false;
    }
    if (given->verify < VARDEX_VERIFY_FULL || given->verify > VARDEX_VERIFY_NONE) {
        *why = "unknown verify kind " + std::to_string(given->verify);
        return false;
    }
    // The casts carry the numbers over unchanged, so the public constants and the files layer's
    // enums must be numbered alike.
    options->mode = static_cast<files::WriteMode>(given->mode);
    options->verify = static_cast<files::VerifyKind>(given->verify);
    options->total = given->total;
    // A null journal_dir keeps the default; assigning a null pointer would not be valid.
    if (given->journal_dir != nullptr) options->journal_dir = given->journal_dir;
    options->progress = given->progress;
    options->progress_user = given->progress_user;
    // A caller built before this field existed passes a smaller size, and reading the field would
    // run past its struct. Its callback then keeps the default.
    if (given->size >= kRunCallbackOptionsSize) options->programmed = given->programmed;
    return true;
}

// Writes the fields that fit the caller's `size`.
void GiveResult(const files::SafeWriteReport &report, VardexWriteResult *result) {
    // The caller must set size before the call. A size that cannot even cover the size field
    // itself gets nothing written.
    if (result == nullptr || result->size < sizeof(unsigned int)) return;
    // Zeroed first, so a field that is not assigned below reaches the caller as 0.
    VardexWriteResult full{};
    // The copy below starts at the first byte and covers size too, so the caller's own value is
    // put back.
    full.size = result->size;
    full.verify = static_cast<int>(report.verify);
    full.phase = report.phase;
    full.sectors = report.sectors;
    full.sectors_changed = report.sectors_changed;
    full.sectors_erased = report.sectors_erased;
    full.sectors_programmed = report.sectors_programmed;
    full.bytes_programmed = report.bytes_programmed;
    full.bytes_read_back = report.bytes_read_back;
    full.bytes_verified = report.bytes_verified;
    full.bytes_saved = report.bytes_saved;
    full.bytes_restored = report.bytes_restored;
    full.first_difference = report.first_difference;
    full.bytes_differing = report.bytes_differing;
    full.step_start = report.step_start;
    full.step_length = report.step_length;
    // A caller with a size of 40 gets the first 40 bytes; one with a struct larger than ours gets
    // all of ours and keeps its tail as it was. This works only while new fields are added at the
    // end.
    const std::size_t fits = result->size < sizeof full ? result->size : sizeof full;
    std::memcpy(result, &full, fits);
}

// The files layer's write or check, as both exports share it: the options
// taken, the report given back whatever the result.
using ImageFlow = int (*)(vardex::session::Session &, std::uint32_t, const std::uint8_t *, std::uint32_t,
                          const files::SafeWriteOptions &, files::SafeWriteReport *, char **);

// A null handle is refused without a notification, and result and message are left alone.
// for_write decides how much of the options is taken and checked.
int RunImageFlow(CProgClient *handle, ImageFlow flow, bool for_write, unsigned int start, const void *data,
                 unsigned int length, const VardexWriteOptions *options, VardexWriteResult *result, char **message) {
    if (handle == nullptr) return vardex::kRefused;
    return NoThrow(handle, message, [&] {
        // The options and the report are made anew for each call, so nothing carries over from an
        // earlier one.
        files::SafeWriteOptions taken;
        files::SafeWriteReport report;
        std::string why;
        // Stands as the result when the options are refused, which is why the value that Refuse
        // returns is not needed below.
        int status = vardex::kRefused;
        if (TakeOptions(options, for_write, &taken, &why)) {
            status = flow(handle->session(), start, static_cast<const std::uint8_t *>(data), length, taken, &report,
                          message);
        } else {
            handle->session().Refuse(why + "; nothing was sent", message);
        }
        // Runs after refused options too, and the caller then gets a report of defaults. An
        // exception from the flow passes this line by and leaves result as the caller had it.
        GiveResult(report, result);
        return status;
    });
}

}  // namespace

extern "C" {

// true makes an unknown mode or verify kind a refusal before the flow starts.
int VardexWriteImage(CProgClient *handle, unsigned int start, const void *data, unsigned int length,
                     const VardexWriteOptions *options, VardexWriteResult *result, char **message) {
    return RunImageFlow(handle, files::SafeWrite, true, start, data, length, options, result, message);
}

// false lets a host reuse its write options for a check, whatever mode they hold.
int VardexVerifyImage(CProgClient *handle, unsigned int start, const void *data, unsigned int length,
                      const VardexWriteOptions *options, VardexWriteResult *result, char **message) {
    return RunImageFlow(handle, files::VerifyImage, false, start, data, length, options, result, message);
}

int VardexPendingRestore(CProgClient *handle, const char *journal_dir, unsigned long long *bytes, char **message) {
    if (handle == nullptr) return vardex::kRefused;
    return NoThrow(handle, message, [&] {
        // Cleared first, so that a missing journal directory leaves 0 and not an old count.
        if (bytes != nullptr) *bytes = 0;
        if (journal_dir == nullptr) return handle->session().Refuse("no journal directory", message);
        // A local is needed because std::uint64_t and unsigned long long can be different types,
        // whose pointers do not mix. It also lets the flow run when bytes is null.
        std::uint64_t waiting = 0;
        const int status = files::PendingRestore(handle->session(), journal_dir, &waiting, message);
        // Given back whatever the status, so the host must look at the result before trusting a 0.
        if (bytes != nullptr) *bytes = waiting;
        return status;
    });
}

}  // extern "C"
