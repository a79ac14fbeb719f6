// Files on the programmer: create, upload in 1024-byte chunks, download.
#include <algorithm>
#include <string>

#include "files/remote_file.h"

#include "commands/commands.h"
#include "commands/remote_name.h"
#include "files/file_blocks.h"
#include "files/request_window.h"
#include "files/upload.h"
#include "protocol/file_requests.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"

namespace vardex::files {

using commands::TakeRemoteName;
using platform::HostFile;
using protocol::kChunkSize;
using session::Session;

namespace {

// A failed READ_FILE reply carries its text after four bytes.
constexpr int kReadFileTextOffset = 4;
// Chunk numbers are 16-bit: a download can ask for chunks 0 to 65535.
constexpr unsigned kLastChunkNumber = 0xFFFF;

// Uses HostFile's error text, or the path in UTF-8 when that text is empty, so that the message
// has something before its fixed ending.
int RefuseHostFile(Session &session, const HostFile &file, const char *path, char **message) {
    const std::string why = file.error().empty() ? platform::HostTextToUtf8(path) : file.error();
    return session.Refuse(why + "; nothing was sent", message);
}

// Why a download stopped at a chunk reply that breaks the chunk format.
std::string BadChunkText(const protocol::FileChunk &chunk, unsigned number) {
    using Check = protocol::FileChunk::Check;
    const std::string at = "download stopped: the reply to chunk " + std::to_string(number);
    // Only TooLong has its own wording; any other failed check is told by both counts, so a reply
    // announcing 1024 bytes with 600 behind it ends in "announces 1024 bytes but carries 600".
    if (chunk.check == Check::TooLong)
        return at + " announces " + std::to_string(chunk.announced) + " bytes, more than 1024";
    return at + " announces " + std::to_string(chunk.announced) + " bytes but carries " +
           std::to_string(chunk.carried);
}

// WriteFile  %s 发送完成 返回值 %d
void LogUploadDone(const char *name, int result) {
    WriteLog(2, "WriteFile  %s \xb7\xa2\xcb\xcd\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d", name ? name : "", result);
}

// DownloadInto once the remote name is known.
int DownloadNamed(Session &session, const std::string &name, const ChunkSink &sink, char **message,
                  const ChunkSinkEnd &end);

}  // namespace

int UploadMemoryChunks(Session &session, const char *data, int size, char **message) {
    int status = kRefused;  // no chunk to send: message left as it is
    // Null data passes with size 0, where it is never read; a positive size needs a pointer.
    if (size < 0 || (size > 0 && data == nullptr)) {
        status = session.Refuse("no data to upload (null data or negative size); nothing was sent", message);
    } else if (size > 0 && CheckUploadSize(session, size, "memory upload", message)) {
        status = SendMemory(session, reinterpret_cast<const unsigned char *>(data), static_cast<std::size_t>(size),
                            message);
    }
    // CProgClient::Cmd_WriteFile  返回值 %d 返回信息%s
    WriteLog(2, "CProgClient::Cmd_WriteFile  \xb7\xb5\xbb\xd8\xd6\xb5 %d \xb7\xb5\xbb\xd8\xd0\xc5\xcf\xa2%s", status,
             session.message_buffer());
    return status;
}

int UploadFileChunks(Session &session, const char *path, char **message) {
    if (path == nullptr) return session.Refuse(commands::kNoPathMessage, message);
    HostFile file;
    if (!file.Open(path, HostFile::Mode::Read)) return RefuseHostFile(session, file, path, message);
    return SendOpenedFile(session, file, path, file.Length(), message);
}

// Each refusal leaves result at kRefused and falls through to the one log line at the end. A null
// path gets that far too, and LogUploadDone prints it as an empty name.
int UploadFile(Session &session, const char *path, char **message) {
    WriteLog(2, "CProgClient::WriteFile");
    int result = kRefused;
    HostFile file;
    if (path == nullptr) {
        session.Refuse(commands::kNoPathMessage, message);
    } else if (!platform::FileExists(path)) {
        session.Refuse(platform::HostTextToUtf8(path) + "  not Found!", message);
    } else if (!file.Open(path, HostFile::Mode::Read)) {
        RefuseHostFile(session, file, path, message);
    } else {
        const long long size = file.Length();
        // The length is judged while still 64 bits wide: a negative one means it is unknown, and
        // CheckUploadSize must pass before the cast to int below.
        if (size < 0) {
            RefuseUnknownSize(session, path, message);
        } else if (CheckUploadSize(session, size, path, message)) {
            // The file is created with its full size first, and chunks go out only when that
            // returned 0; otherwise the create's status is the result.
            result = commands::CreateRemoteFile(session, path, 0, static_cast<int>(size), message);
            if (result == 0) result = SendOpenedFile(session, file, path, size, message);
        }
    }
    LogUploadDone(path, result);
    return result;
}

int UploadBytes(Session &session, const char *name, const std::string &bytes, char **message) {
    WriteLog(2, "CProgClient::WriteFile");
    int result = kRefused;
    const long long size = static_cast<long long>(bytes.size());
    if (CheckUploadSize(session, size, name, message)) {
        result = commands::CreateRemoteFile(session, name, 0, static_cast<int>(size), message);
        // The same two steps as in UploadFile, with the chunks taken from memory.
        if (result == 0) result = SendBytes(session, name, bytes, message);
    }
    LogUploadDone(name, result);
    return result;
}

// The remote name is taken first, so a refused path leaves the host file alone. The host file is
// opened before the first chunk is asked for, so a path that cannot be opened costs no transfer.
int DownloadFile(Session &session, const char *path, char **message) {
    std::string name;
    if (!TakeRemoteName(session, path, &name, message)) return kRefused;
    HostFile file;
    if (!file.Open(path, HostFile::Mode::CreateWrite)) return RefuseHostFile(session, file, path, message);
    BlockWriter blocks(file);
    // Returns false in every case so that it can stand after || in both handlers: it fills in the
    // reason and passes the failure on.
    const auto unwritable = [&](std::string *why) {
        *why = std::string(path) + ": cannot be written (" + file.error() + ")";
        return false;
    };
    const ChunkSink write = [&](const std::uint8_t *data, std::size_t size, std::string *why) {
        return blocks.Write(data, size) || unwritable(why);
    };
    // The chunks received before a stop stay in the host file.
    const ChunkSinkEnd flush = [&](std::string *why) { return blocks.Flush() || unwritable(why); };
    // The flush goes along as the end step because the block writer may still hold bytes when the
    // last chunk has been taken.
    return DownloadNamed(session, name, write, message, flush);
}

int DownloadInto(Session &session, const char *path, const ChunkSink &sink, char **message, const ChunkSinkEnd &end) {
    std::string name;
    if (!TakeRemoteName(session, path, &name, message)) return kRefused;
    return DownloadNamed(session, name, sink, message, end);
}

namespace {

// Asks for chunks ahead and takes the replies in order: next_request counts the requests, number
// the replies. The first chunk that is not full ends the file: 2500 bytes come as 1024, 1024 and
// 452, while 2048 bytes need a third, empty chunk to show the end.
int DownloadNamed(Session &session, const std::string &name, const ChunkSink &sink, char **message,
                  const ChunkSinkEnd &end) {
    protocol::RequestArea request{};
    RequestWindow window(session);
    unsigned next_request = 0;
    unsigned long long done = 0;
    int status = 0;
    for (unsigned number = 0;; ++number) {
        // number is wider than the 16-bit chunk field, so it can reach 65536 and stop here instead
        // of wrapping round to chunk 0.
        if (number > kLastChunkNumber) {
            status = kExchangeFailed;
            session.Refuse("download stopped: the file holds more than 65536 chunks", message);
            break;
        }
        // Requests may run past the file's end: their replies are taken off below.
        for (; next_request <= kLastChunkNumber && window.HasRoom(); ++next_request)
            window.Send(request.data(),
                        protocol::EncodeReadFileRequest(request, static_cast<std::uint16_t>(next_request), name));
        const session::Reply reply = window.Next();
        status = reply.status;
        if (status != 0) {
            session.ReplyText(reply, kReadFileTextOffset, message);
            window.Abandon(reply);
            break;
        }
        session.SetMessage("\r\n");
        const protocol::FileChunk chunk = protocol::ParseFileChunk(reply.payload, reply.payload_size);
        if (chunk.check != protocol::FileChunk::Check::Ok) {
            status = kExchangeFailed;
            // A malformed chunk stops the loop before the sink is called, so none of it reaches
            // the host file or the progress count.
            session.Refuse(BadChunkText(chunk, number), message);
            session.RejectReply();
            break;
        }
        std::string why;
        if (!sink(chunk.data, chunk.announced, &why)) {
            status = kRefused;
            session.Refuse(why + "; download stopped", message);
            window.Abandon(reply);
            break;
        }
        // Bytes count as done only once the sink has taken them.
        done += chunk.announced;
        session.ReportProgress(done, session.expected_download());
        if (chunk.announced != kChunkSize) {
            // Requests sent past the end are still owed replies. The status is 0 at this point and
            // stays 0 only when Abandon could take off exactly those.
            if (!window.Abandon(reply)) {  // the requests past the end were not answered one for one
                status = kExchangeFailed;
                session.SetMessage("download stopped: the replies after the last chunk did not answer their requests");
                session.PointAtMessage(message);
                break;
            }
            // Several chunks leave the message pointing at "\r\n", never at null.
            if (number > 0) session.PointAtMessage(message);
            break;
        }
    }
    // Runs after every way out of the loop, failed ones included; when it fails, its status and
    // message replace the earlier ones.
    if (std::string why; end && !end(&why)) status = session.Refuse(why + "; download stopped", message);
    // Cmd_ReadFile %s   执行完成 返回值 %d
    WriteLog(2, "Cmd_ReadFile %s   \xd6\xb4\xd0\xd0\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d ", name.c_str(),
             status);
    return status;
}

}  // namespace

}  // namespace vardex::files
