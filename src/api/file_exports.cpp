// Exports for remote files, images and progress. Each that takes a handle is
// the null-handle guard, NoThrow and one flow.
#include "api/guard.h"
#include "api/no_throw.h"
#include "api/prog_client.h"
#include "files/flows.h"
#include "files/layout_file.h"
#include "files/remote_file.h"
#include "session/results.h"
#include "vardex.h"

namespace files = vardex::files;

extern "C" {

// A null handle ends in RejectNullHandle, which returns -1 and leaves the caller's message pointer
// as it was. Otherwise NoThrow calls BeginCall on the session before the lambda runs, so the flow
// itself must not count on state from the call before.
int SendFile(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::SendFile);
    return NoThrow(handle, message, [&] { return files::UploadFile(handle->session(), path, message); });
}

// Takes no handle, so there is neither a guard nor a session message here; the result is the
// callee's alone.
int CreateVerifylayout(int start, int length) { return files::CreateVerifylayout(start, length); }

int FlashWrite(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWrite);
    return NoThrow(handle, message, [&] { return files::ProgramImageFile(handle->session(), path, message); });
}

// Here path follows the numbers and silent, while FlashRead2 puts it before start and length. Keep
// each order, because hosts bind to these parameter lists.
int FlashWrite2(CProgClient *handle, int start, int length, int total, unsigned char silent, const char *path,
                char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWrite2);
    return NoThrow(handle, message, [&] {
        return files::ProgramRegionFromFile(handle->session(), start, length, total, silent, path, message);
    });
}

int FlashWriteMEM(CProgClient *handle, int start, int length, int total, const char *data, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWriteMEM);
    return NoThrow(handle, message, [&] {
        return files::ProgramRegionFromMemory(handle->session(), start, length, total, data, message);
    });
}

int FlashRead(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashRead);
    return NoThrow(handle, message, [&] { return files::ReadFlashToFile(handle->session(), path, message); });
}

int FlashRead2(CProgClient *handle, const char *path, int start, int length, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashRead2);
    return NoThrow(handle, message,
                   [&] { return files::ReadRegionToFile(handle->session(), path, start, length, message); });
}

// A null buffer is refused before the handle is even looked at: no box.
int FlashReadToMem(CProgClient *handle, char *buffer, unsigned int start, int length, char **message) {
    // Returns before NoThrow, so no call is begun and message is not set, even when the handle is
    // good.
    if (buffer == nullptr) return vardex::kRefused;
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashReadToMem);
    return NoThrow(handle, message,
                   [&] { return files::ReadRegionToMemory(handle->session(), buffer, start, length, message); });
}

// A null buffer is refused with a message; null handle, as for every
// extension, without a notification.
int VardexReadToMem(CProgClient *handle, char *buffer, unsigned int start, int length, int *received,
                    char **message) {
    // received is cleared here because the flow that would otherwise fill it does not run; a host
    // that reads the count without looking at the result then sees 0 bytes.
    if (handle == nullptr) {
        if (received != nullptr) *received = 0;
        return vardex::kRefused;
    }
    // buffer is passed on unchecked, so that a null one is refused inside the flow, where there is
    // a session to hold the message.
    return NoThrow(handle, message, [&] {
        return files::ReadWholeRegionToMemory(handle->session(), buffer, start, length, received, message);
    });
}

// The parameter named unused is not passed on, so its value makes no difference. It stays because
// the exported signature has it.
int Cmd_Verify2(CProgClient *handle, const char *path, int start, int length, int unused, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Verify2);
    return NoThrow(handle, message,
                   [&] { return files::VerifySampledRegion(handle->session(), path, start, length, message); });
}

// There is no result to report a null handle with, so the call then does nothing. It bypasses
// NoThrow, so BeginCall does not run here.
void VardexSetProgressHandler(CProgClient *handle, VardexProgressFn fn, void *user) {
    if (handle != nullptr) handle->session().SetProgressHandler(fn, user);
}

// The public header repeats the session's limit; the build stops if one of the two is changed
// alone.
static_assert(VARDEX_MAX_TRANSFER_WINDOW == vardex::session::kMaxTransferWindow, "one limit for the window");

// frames goes to the session as given; no range check is made here.
void VardexSetTransferWindow(CProgClient *handle, unsigned int frames) {
    if (handle != nullptr) handle->session().SetTransferWindow(frames);
}

}  // extern "C"
