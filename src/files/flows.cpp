// Programming, read-back and verification: layout files, uploads and
// downloads combined with the flash commands. Each flow stops at the first
// nonzero status word.
#include "files/flows.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "commands/commands.h"
#include "commands/remote_name.h"
#include "files/layout_file.h"
#include "files/remote_file.h"
#include "files/replaced_file.h"
#include "files/upload.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"

namespace vardex::files {

using commands::TakeRemoteName;
using platform::HostFile;
using session::Session;

namespace {

// The remote image of a programming run from memory.
constexpr const char *kMemoryImageName = "flash_image.bin";
// Where FlashReadToMem lands the range before copying it into memory.
constexpr const char *kReadBackFileName = "TmpLayout_read.bin";
// Set after the programming command, as far as the message buffer holds it.
constexpr const char *kProgrammedSuffix = "\r\n\r\n";

// The size question of a region run whose file is longer than the region.
bool UserAcceptsOversizedFile() {
    return platform::Notify(L"文件尺寸超过了允许空间,请检查确认", L"烧录失败!", platform::kStyleOkCancel) ==
           platform::kAnswerOk;
}

// A region run uploads "rom.layout" as its programmer's map of what may be
// written. The copy in the current directory is for hosts that look at it;
// the upload is this run's own bytes, so handles in other threads writing
// other regions never send each other's map. A run whose copy cannot be
// written stops before anything is sent, as before.
int UploadRomLayout(Session &session, int start, int length, int total, char **message) {
    if (!CreateLayoutFile(start, length, total))
        return session.Refuse(
            std::string(kRomLayoutName) + " could not be written in the current directory; nothing was sent", message);
    return UploadBytes(session, kRomLayoutName, RomLayoutText(start, length, total), message);
}

}  // namespace

int ProgramImageFile(Session &session, const char *path, char **message) {
    int status = UploadFile(session, path, message);
    if (status == 0) status = commands::ProgramWholeImage(session, message);
    session.PointAtMessage(message);
    return status;
}

int ProgramRegionFromFile(Session &session, int start, int length, int total, unsigned char silent, const char *path,
                          char **message) {
    std::string name;
    if (!TakeRemoteName(session, path, &name, message)) return kRefused;
    HostFile image;
    if (!image.Open(path, HostFile::Mode::Read)) return session.Refuse(image.error() + "; nothing was sent", message);
    const long long size = image.Length();
    if (size < 0) return RefuseUnknownSize(session, path, message);
    if (!CheckUploadSize(session, size, path, message)) return kRefused;
    if (size > length) {
        if (silent == 0 && !UserAcceptsOversizedFile()) return kRefused;
        length = static_cast<int>(size);
    }

    int status = UploadRomLayout(session, start, length, total, message);
    if (status == 0) status = commands::CreateRemoteFile(session, path, start, length, message);
    if (status == 0) status = SendOpenedFile(session, image, path, size, message);
    if (status == 0) {
        status = commands::ProgramRange(session, start, length, message);
        session.AppendMessage(kProgrammedSuffix);
    }
    session.PointAtMessage(message);
    return status;
}

int ProgramRegionFromMemory(Session &session, int start, int length, int total, const char *data, char **message) {
    WriteLog(2, "CProgClient::FlashWriteMEM");
    int status = kRefused;
    if (length < 0 || (length > 0 && data == nullptr)) {
        session.Refuse("no image to program (null data or negative length); nothing was sent", message);
    } else if (CheckUploadSize(session, length, kMemoryImageName, message)) {
        status = UploadRomLayout(session, start, length, total, message);
        if (status == 0) status = commands::CreateRemoteFile(session, kMemoryImageName, start, length, message);
        if (status == 0) {
            WriteLog(2, "Cmd_WriteFile ....");
            status = UploadMemoryChunks(session, data, length, message);
        }
        if (status == 0) {
            status = commands::ProgramRange(session, start, length, message);
            session.AppendMessage(kProgrammedSuffix);
        }
    }
    session.PointAtMessage(message);
    // CProgClient::FlashWriteMEM %s 发送完成 返回值 %d 返回信息%s
    WriteLog(2,
             "CProgClient::FlashWriteMEM %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
             "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s",
             kMemoryImageName, status, session.message_buffer());
    return status;
}

int ReadFlashToFile(Session &session, const char *path, char **message) {
    int status = commands::ReadFlashToRemoteFile(session, path, message);
    if (status == 0) status = DownloadFile(session, path, message);
    return status;
}

int ReadRegionToFile(Session &session, const char *path, int start, int length, char **message) {
    int status = commands::ReadRangeToRemoteFile(session, path, start, length, message);
    if (status == 0) {
        char *download_message = nullptr;  // the caller keeps the read command's message
        session.ExpectDownloadSize(length > 0 ? static_cast<unsigned long long>(length) : 0);
        status = DownloadFile(session, path, &download_message);
        session.ExpectDownloadSize(0);
    }
    return status;
}

namespace {

// The programmer reads [start, start + length) into its file `name`, and its
// chunks go to `sink`. The caller's message keeps the read command's text.
int ReadRangeInto(Session &session, const char *name, unsigned int start, int length, const ChunkSink &sink,
                  char **message) {
    if (length < 0) return session.Refuse("negative length; nothing was sent", message);
    int status = commands::ReadRangeToRemoteFile(session, name, static_cast<int>(start), length, message);
    if (status != 0) return status;
    char *download_message = nullptr;
    session.ExpectDownloadSize(static_cast<unsigned long long>(length));
    status = DownloadInto(session, name, sink, &download_message);
    session.ExpectDownloadSize(0);
    return status;
}

// The bytes go straight into the caller's buffer. The read-back file in the
// current directory is kept for hosts that look at it: each download writes a
// temporary file of its own and puts it in place whole, so handles reading in
// other threads never mix their bytes. The status word of the read and its
// download; *received counts the bytes that came back, past `length` too.
int ReadRegionIntoBuffer(Session &session, char *buffer, unsigned int start, int length, std::size_t *received,
                         char **message) {
    *received = 0;
    if (length < 0) return session.Refuse("negative length; nothing was sent", message);
    ReplacedFile copy;
    if (!copy.Open(kReadBackFileName)) return session.Refuse(copy.error() + "; nothing was sent", message);
    const std::size_t wanted = static_cast<std::size_t>(length);
    const ChunkSink keep = [&](const std::uint8_t *data, std::size_t size, std::string *why) {
        if (*received < wanted) std::memcpy(buffer + *received, data, std::min(size, wanted - *received));
        *received += size;
        if (copy.Write(data, size)) return true;
        *why = std::string(kReadBackFileName) + ": cannot be written (" + copy.error() + ")";
        return false;
    };
    const int status = ReadRangeInto(session, kReadBackFileName, start, length, keep, message);
    if (status != 0) return status;
    if (!copy.Commit()) return session.Refuse(copy.error() + "; the read-back file was not replaced", message);
    return 0;
}

}  // namespace

int ReadRegionToMemory(Session &session, char *buffer, unsigned int start, int length, char **message) {
    if (buffer == nullptr) return kRefused;
    std::size_t received = 0;
    const int status = ReadRegionIntoBuffer(session, buffer, start, length, &received, message);
    if (status != 0) return status;
    return received >= static_cast<std::size_t>(length) ? length : 0;
}

int ReadWholeRegionToMemory(Session &session, char *buffer, unsigned int start, int length, int *received,
                              char **message) {
    if (received != nullptr) *received = 0;
    if (buffer == nullptr) return session.Refuse("null buffer; nothing was sent", message);
    std::size_t came = 0;
    const int status =
        ReadRangeIntoMemory(session, reinterpret_cast<unsigned char *>(buffer), start, length, &came, message);
    const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
    if (received != nullptr) *received = static_cast<int>(std::min(came, wanted));
    if (status != 0 || came >= wanted) return status;
    return session.Refuse("the programmer sent " + std::to_string(came) + " of the " + std::to_string(wanted) +
                              " bytes asked for",
                          message);
}

int ReadRangeIntoMemory(Session &session, unsigned char *buffer, unsigned int start, int length,
                        std::size_t *received, char **message) {
    *received = 0;
    const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
    const ChunkSink keep = [&](const std::uint8_t *data, std::size_t size, std::string *) {
        const std::size_t fits = std::min(size, wanted - *received);
        std::memcpy(buffer + *received, data, fits);
        *received += fits;
        return true;
    };
    return ReadRangeInto(session, kReadBackFileName, start, length, keep, message);
}

int VerifySampledRegion(Session &session, const char *path, int start, int length, char **message) {
    std::string name;
    if (!TakeRemoteName(session, path, &name, message)) return kRefused;
    std::string error;
    const int windows = CreateVerifylayout(start, length, &error);
    if (windows < 0) return session.Refuse(error + "; nothing was sent", message);
    // The upload is this call's own text, whatever another thread wrote to the file since.
    int same_windows = 0;
    const std::string layout = VerifyLayoutText(start, length, &same_windows);
    const int uploaded = UploadBytes(session, kVerifyLayoutName, layout, message);
    if (uploaded != 0) return uploaded;

    return commands::VerifySampleWindows(session, name, start, length, windows, message);
}

}  // namespace vardex::files
