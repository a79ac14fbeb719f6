#include "files/upload.h"

#include <algorithm>
#include <string>

#include "api/results.h"
#include "protocol/command_exchange.h"
#include "protocol/file_requests.h"
#include "runtime/log.h"

namespace vardex::files {

using protocol::kChunkSize;

int RefuseWith(CProgClient &client, const std::string &text, char **message) {
    return protocol::Refuse(client, text.c_str(), message);
}

int RefuseUnknownSize(CProgClient &client, const char *path, char **message) {
    return RefuseWith(client, std::string(path) + ": the file size cannot be read; nothing was sent", message);
}

bool CheckUploadSize(CProgClient &client, long long size, const char *what, char **message) {
    if (size <= kMaxUploadBytes) return true;
    RefuseWith(client,
               std::string(what) + ": " + std::to_string(size) +
                   " bytes need more than 65535 chunks of 1024 bytes; nothing was sent",
               message);
    return false;
}

int SendChunks(CProgClient &client, std::size_t size, const ChunkReader &read, bool *read_failed,
               char **message) {
    *read_failed = false;
    protocol::RequestArea request{};
    protocol::ReplyArea reply;
    unsigned char chunk[kChunkSize];
    const std::size_t count = (size + kChunkSize - 1) / kChunkSize;
    std::size_t done = 0;
    int status = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = std::min(size - done, kChunkSize);
        if (!read(chunk, n)) {
            *read_failed = true;
            return kRefused;
        }
        const std::size_t length =
            protocol::EncodeWriteFileChunk(request, static_cast<std::uint16_t>(i), chunk, n);
        status = protocol::Exchange(client, CMD_WRITE_FILE, request, length, reply);
        client.ReplyText(reply.data(), 0, message);
        if (status != 0) break;
        done += n;
        client.ReportProgress(done, size);
    }
    return status;
}

int SendOpenedFile(CProgClient &client, platform::HostFile &file, const char *path, long long size,
                   char **message) {
    int status = protocol::kExchangeFailed;  // an empty file: nothing to send
    if (size < 0) {
        status = RefuseUnknownSize(client, path, message);
    } else if (!CheckUploadSize(client, size, path, message)) {
        status = kRefused;
    } else if (size > 0) {
        std::size_t sent = 0;
        bool read_failed = false;
        const ChunkReader read = [&](unsigned char *to, std::size_t n) {
            if (file.Read(to, n) != static_cast<long long>(n)) return false;
            sent += n;
            return true;
        };
        status = SendChunks(client, static_cast<std::size_t>(size), read, &read_failed, message);
        if (read_failed) {
            const std::string why = file.error().empty() ? "the file ended early" : file.error();
            RefuseWith(client,
                       std::string(path) + ": cannot be read (" + why + "); the upload stopped after " +
                           std::to_string(sent) + " bytes",
                       message);
        }
    }
    // Cmd_WriteFile  %s 创建完成 返回值 %d
    WriteLog(2, "Cmd_WriteFile  %s \xb4\xb4\xbd\xa8\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d", path, status);
    return status;
}

}  // namespace vardex::files
