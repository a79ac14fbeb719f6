// Files on the programmer: create, upload in 1024-byte chunks, download.
#include <algorithm>
#include <cstring>
#include <string>

#include "api/prog_client.h"
#include "files/upload.h"
#include "protocol/command_exchange.h"
#include "protocol/file_requests.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"

using vardex::files::RefuseWith;
using vardex::platform::HostFile;
using vardex::protocol::Exchange;
using vardex::protocol::kChunkSize;
using vardex::protocol::ReplyArea;
using vardex::protocol::RequestArea;
using vardex::protocol::TakeRemoteName;

namespace {

// A failed READ_FILE reply carries its text after four bytes.
constexpr int kReadFileTextOffset = 4;
// Chunk numbers are 16-bit: a download can ask for chunks 0 to 65535.
constexpr unsigned kLastChunkNumber = 0xFFFF;

int RefuseHostFile(CProgClient &client, const HostFile &file, const char *path, char **message) {
    const std::string why = file.error().empty() ? std::string(path) : file.error();
    return RefuseWith(client, why + "; nothing was sent", message);
}

// Why a download stopped at a chunk reply that breaks the chunk format.
std::string BadChunkText(const vardex::protocol::FileChunk &chunk, unsigned number) {
    using Check = vardex::protocol::FileChunk::Check;
    const std::string at = "download stopped: the reply to chunk " + std::to_string(number);
    if (chunk.check == Check::TooLong)
        return at + " announces " + std::to_string(chunk.announced) + " bytes, more than 1024";
    return at + " announces " + std::to_string(chunk.announced) + " bytes but carries " +
           std::to_string(chunk.carried);
}

}  // namespace

int CProgClient::Cmd_CreateFile(const char *path, int start, int length, char **message) {
    std::string name;
    if (!TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    RequestArea request{};
    ReplyArea reply;
    const std::size_t size = vardex::protocol::EncodeCreateFile(request, start, length, name);
    const int status = Exchange(*this, CMD_CREATE_FILE, request, size, reply);
    ReplyText(reply.data(), 0, message);
    // CProgClient::Cmd_CreateFile %s 发送完成 返回值 %d 返回信息%s
    WriteLog(2,
             "CProgClient::Cmd_CreateFile %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d "
             "\xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s",
             name.c_str(), status, message_);
    return status;
}

int CProgClient::Cmd_WriteFile(const char *data, int size, char **message) {
    int status = vardex::kRefused;  // no chunk to send: message left as it is
    if (size < 0 || (size > 0 && data == nullptr)) {
        status = RefuseWith(*this, "no data to upload (null data or negative size); nothing was sent", message);
    } else if (size > 0 && vardex::files::CheckUploadSize(*this, size, "memory upload", message)) {
        const char *next = data;
        const vardex::files::ChunkReader read = [&next](unsigned char *to, std::size_t n) {
            std::memcpy(to, next, n);
            next += n;
            return true;
        };
        bool read_failed = false;
        status = vardex::files::SendChunks(*this, static_cast<std::size_t>(size), read, &read_failed, message);
    }
    // CProgClient::Cmd_WriteFile  返回值 %d 返回信息%s
    WriteLog(2, "CProgClient::Cmd_WriteFile  \xb7\xb5\xbb\xd8\xd6\xb5 %d \xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s", status,
             message_);
    return status;
}

int CProgClient::Cmd_WriteFile(const char *path, char **message) {
    if (path == nullptr) return RefuseWith(*this, vardex::files::kNoPathMessage, message);
    HostFile file;
    if (!file.Open(path, HostFile::Mode::Read)) return RefuseHostFile(*this, file, path, message);
    return vardex::files::SendOpenedFile(*this, file, path, file.Length(), message);
}

int CProgClient::WriteFile(const char *path, char **message) {
    WriteLog(2, "CProgClient::WriteFile");
    int result = vardex::kRefused;
    HostFile file;
    if (path == nullptr) {
        RefuseWith(*this, vardex::files::kNoPathMessage, message);
    } else if (!vardex::platform::FileExists(path)) {
        RefuseWith(*this, std::string(path) + "  not Found!", message);
    } else if (!file.Open(path, HostFile::Mode::Read)) {
        RefuseHostFile(*this, file, path, message);
    } else {
        const long long size = file.Length();
        if (size < 0) {
            vardex::files::RefuseUnknownSize(*this, path, message);
        } else if (vardex::files::CheckUploadSize(*this, size, path, message)) {
            result = Cmd_CreateFile(path, 0, static_cast<int>(size), message);
            if (result == 0) result = vardex::files::SendOpenedFile(*this, file, path, size, message);
        }
    }
    // WriteFile  %s 发送完成 返回值 %d
    WriteLog(2, "WriteFile  %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d", path ? path : "",
             result);
    return result;
}

int CProgClient::Cmd_ReadFile(const char *path, char **message) {
    std::string name;
    if (!TakeRemoteName(*this, path, &name, message)) return vardex::kRefused;
    HostFile file;
    if (!file.Open(path, HostFile::Mode::CreateWrite)) return RefuseHostFile(*this, file, path, message);

    RequestArea request{};
    ReplyArea reply;
    unsigned long long done = 0;
    int status = 0;
    for (unsigned number = 0;; ++number) {
        if (number > kLastChunkNumber) {
            status = vardex::protocol::kExchangeFailed;
            RefuseWith(*this, "download stopped: the file holds more than 65536 chunks", message);
            break;
        }
        const std::size_t size =
            vardex::protocol::EncodeReadFileRequest(request, static_cast<std::uint16_t>(number), name);
        status = Exchange(*this, CMD_READ_FILE, request, size, reply);
        if (status != 0) {
            ReplyText(reply.data(), kReadFileTextOffset, message);
            break;
        }
        SetMessage("\r\n");
        const std::size_t payload_size = std::min(
            vardex::protocol::PayloadLength(LastReplyFrameLength()), vardex::protocol::kReplyAreaSize);
        const vardex::protocol::FileChunk chunk = vardex::protocol::ParseFileChunk(reply.data(), payload_size);
        if (chunk.check != vardex::protocol::FileChunk::Check::Ok) {
            status = vardex::protocol::kExchangeFailed;
            RefuseWith(*this, BadChunkText(chunk, number), message);
            break;
        }
        if (!file.Write(chunk.data, chunk.announced)) {
            status = vardex::kRefused;
            RefuseWith(*this, std::string(path) + ": cannot be written (" + file.error() + "); download stopped",
                       message);
            break;
        }
        done += chunk.announced;
        ReportProgress(done, expected_download());
        if (chunk.announced != kChunkSize) {
            // Several chunks leave the message pointing at "\r\n", never at null.
            if (number > 0 && message != nullptr) *message = message_;
            break;
        }
    }
    file.Close();
    // Cmd_ReadFile %s   执行完成 返回值 %d
    WriteLog(2, "Cmd_ReadFile %s   \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d ", name.c_str(),
             status);
    return status;
}
