// Programming, read-back and verification: layout files, uploads and
// downloads combined with the flash commands. Each flow stops at the first
// nonzero status word.
#include <string>

#include "api/prog_client.h"
#include "files/layout_file.h"
#include "files/upload.h"
#include "protocol/command_exchange.h"
#include "protocol/file_requests.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"

using vardex::files::RefuseWith;
using vardex::platform::HostFile;

namespace {

// The remote image of a programming run from memory.
constexpr const char *kMemoryImageName = "flash_image.bin";
// Where FlashReadToMem lands the range before copying it into memory.
constexpr const char *kReadBackFileName = "TmpLayout_read.bin";
// Set after the programming command, as far as the message buffer holds it.
constexpr const char *kProgrammedSuffix = "\r\n\r\n";

// The size question of a region run whose file is longer than the region.
bool UserAcceptsOversizedFile() {
    return vardex::platform::Notify(L"文件尺寸超过了允许空间,请检查确认", L"烧录失败!",
                                    vardex::platform::kStyleOkCancel) == vardex::platform::kAnswerOk;
}

// A region run uploads "rom.layout" as its programmer's map of what may be
// written. If it cannot be written, an older one from an earlier run would go
// up instead and open the wrong region: stop before anything is sent.
bool WriteRomLayout(CProgClient &client, int start, int length, int total, char **message) {
    if (vardex::files::CreateLayoutFile(start, length, total)) return true;
    RefuseWith(client,
               std::string(vardex::files::kRomLayoutName) +
                   " could not be written in the current directory; nothing was sent",
               message);
    return false;
}

}  // namespace

int CProgClient::FlashWrite(const char *path, char **message) {
    int status = WriteFile(path, message);
    if (status == 0) status = WriteAll(message);
    if (message != nullptr) *message = message_;
    return status;
}

int CProgClient::FlashWrite2(int start, int length, int total, unsigned char silent, const char *path,
                             char **message) {
    std::string name;
    if (!vardex::protocol::TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    HostFile image;
    if (!image.Open(path, HostFile::Mode::Read))
        return RefuseWith(*this, image.error() + "; nothing was sent", message);
    const long long size = image.Length();
    if (size < 0) return vardex::files::RefuseUnknownSize(*this, path, message);
    if (!vardex::files::CheckUploadSize(*this, size, path, message)) return vardex::kRefused;
    if (size > length) {
        if (silent == 0 && !UserAcceptsOversizedFile()) return vardex::kRefused;
        length = static_cast<int>(size);
    }

    if (!WriteRomLayout(*this, start, length, total, message)) return vardex::kRefused;
    int status = WriteFile(vardex::files::kRomLayoutName, message);
    if (status == 0) status = Cmd_CreateFile(path, start, length, message);
    if (status == 0) status = vardex::files::SendOpenedFile(*this, image, path, size, message);
    if (status == 0) {
        status = Cmd_Write(start, length, message);
        AppendMessage(kProgrammedSuffix);
    }
    if (message != nullptr) *message = message_;
    return status;
}

int CProgClient::FlashWriteMEM(int start, int length, int total, const char *data, char **message) {
    WriteLog(2, "CProgClient::FlashWriteMEM");
    int status = vardex::kRefused;
    if (length < 0 || (length > 0 && data == nullptr)) {
        RefuseWith(*this, "no image to program (null data or negative length); nothing was sent", message);
    } else if (vardex::files::CheckUploadSize(*this, length, kMemoryImageName, message) &&
               WriteRomLayout(*this, start, length, total, message)) {
        status = WriteFile(vardex::files::kRomLayoutName, message);
        if (status == 0) status = Cmd_CreateFile(kMemoryImageName, start, length, message);
        if (status == 0) {
            WriteLog(2, "Cmd_WriteFile ....");
            status = Cmd_WriteFile(data, length, message);
        }
        if (status == 0) {
            status = Cmd_Write(start, length, message);
            AppendMessage(kProgrammedSuffix);
        }
    }
    if (message != nullptr) *message = message_;
    // CProgClient::FlashWriteMEM %s 发送完成 返回值 %d 返回信息%s
    WriteLog(2,
             "CProgClient::FlashWriteMEM %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
             "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s",
             kMemoryImageName, status, message_);
    return status;
}

int CProgClient::FlashRead(const char *path, char **message) {
    int status = ReadAll(path, message);
    if (status == 0) status = Cmd_ReadFile(path, message);
    return status;
}

int CProgClient::FlashRead2(const char *path, int start, int length, char **message) {
    int status = Cmd_Read(path, start, length, message);
    if (status == 0) {
        char *download_message = nullptr;  // the caller keeps the read command's message
        ExpectDownloadSize(length > 0 ? static_cast<unsigned long long>(length) : 0);
        status = Cmd_ReadFile(path, &download_message);
        ExpectDownloadSize(0);
    }
    return status;
}

int CProgClient::FlashReadToMem(char *buffer, unsigned int start, int length, char **message) {
    if (buffer == nullptr) return vardex::kRefused;
    if (length < 0) return RefuseWith(*this, "negative length; nothing was sent", message);
    const int status = FlashRead2(kReadBackFileName, static_cast<int>(start), length, message);
    if (status != 0) return status;
    HostFile file;
    if (!file.Open(kReadBackFileName, HostFile::Mode::Read)) return 0;
    const long long got = file.Read(buffer, static_cast<std::size_t>(length));
    return got == length ? length : 0;
}

int CProgClient::Cmd_Verify2(const char *path, int start, int length, int, char **message) {
    std::string name;
    if (!vardex::protocol::TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    std::string error;
    const int windows = vardex::files::CreateVerifylayout(start, length, &error);
    if (windows < 0) return RefuseWith(*this, error + "; nothing was sent", message);
    const int uploaded = WriteFile(vardex::files::kVerifyLayoutName, message);
    if (uploaded != 0) return uploaded;

    vardex::protocol::RequestArea request{};
    vardex::protocol::ReplyArea reply;
    const std::size_t size = vardex::protocol::EncodeVerifyWindows(request, start, length, windows, name);
    const int status = vardex::protocol::Exchange(*this, CMD_VERIFY, request, size, reply);
    ReplyText(reply.data(), 0, message);
    return status;
}
