// Exports for remote files, images and progress. Each that takes a handle
// guards against the null handle and forwards to the connection object.
#include "api/guard.h"
#include "api/no_throw.h"
#include "api/prog_client.h"
#include "api/results.h"
#include "files/layout_file.h"
#include "vardex.h"

extern "C" {

int SendFile(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::SendFile);
    return NoThrow(handle, message, [&] { return handle->WriteFile(path, message); });
}

int CreateVerifylayout(int start, int length) { return vardex::files::CreateVerifylayout(start, length); }

int FlashWrite(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWrite);
    return NoThrow(handle, message, [&] { return handle->FlashWrite(path, message); });
}

int FlashWrite2(CProgClient *handle, int start, int length, int total, unsigned char silent, const char *path,
                char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWrite2);
    return NoThrow(handle, message, [&] { return handle->FlashWrite2(start, length, total, silent, path, message); });
}

int FlashWriteMEM(CProgClient *handle, int start, int length, int total, const char *data, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashWriteMEM);
    return NoThrow(handle, message, [&] { return handle->FlashWriteMEM(start, length, total, data, message); });
}

int FlashRead(CProgClient *handle, const char *path, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashRead);
    return NoThrow(handle, message, [&] { return handle->FlashRead(path, message); });
}

int FlashRead2(CProgClient *handle, const char *path, int start, int length, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashRead2);
    return NoThrow(handle, message, [&] { return handle->FlashRead2(path, start, length, message); });
}

// A null buffer is refused before the handle is even looked at: no box.
int FlashReadToMem(CProgClient *handle, char *buffer, unsigned int start, int length, char **message) {
    if (buffer == nullptr) return vardex::kRefused;
    if (handle == nullptr) return RejectNullHandle(ExportId::FlashReadToMem);
    return NoThrow(handle, message, [&] { return handle->FlashReadToMem(buffer, start, length, message); });
}

int Cmd_Verify2(CProgClient *handle, const char *path, int start, int length, int unused, char **message) {
    if (handle == nullptr) return RejectNullHandle(ExportId::Cmd_Verify2);
    return NoThrow(handle, message, [&] { return handle->Cmd_Verify2(path, start, length, unused, message); });
}

void VardexSetProgressHandler(CProgClient *handle, VardexProgressFn fn, void *user) {
    if (handle != nullptr) handle->SetProgressHandler(fn, user);
}

}  // extern "C"
