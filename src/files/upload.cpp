/*
 * Sends a host file or a block of memory as numbered 1024-byte chunks, with several requests
 * allowed in flight. SendOpenedFile and SendBytes handle empty input and log the outcome; both end
 * in SendChunks, which pulls bytes from a reader callback, keeps the request window filled and
 * takes one reply per turn. The first nonzero status ends the transfer. A reader failure is
 * reported apart from the status, so that the caller can word the message.
 */
#include "files/upload.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/file_blocks.h"
#include "files/request_window.h"
#include "protocol/file_requests.h"
#include "runtime/log.h"
#include "runtime/platform/platform.h"
#include "session/results.h"

namespace vardex::files {

using protocol::kChunkSize;

namespace {

// Cmd_WriteFile  %s 创建完成 返回值 %d
void LogChunksSent(const char *name, int status) {
    WriteLog(2, "Cmd_WriteFile  %s \xb4\xb4\xbd\xa8\xcd\xea\xb3\xc9 \xb7\xb5\xbb\xd8\xd6\xb5 %d", name, status);
}

}  // namespace

int RefuseUnknownSize(session::Session &session, const char *path, char **message) {
    return session.Refuse(platform::HostTextToUtf8(path) + ": the file size cannot be read; nothing was sent",
                          message);
}

bool CheckUploadSize(session::Session &session, long long size, const char *what, char **message) {
    // The limit is 67107840 bytes. A negative size passes, so callers must rule out an unknown
    // size first, as SendOpenedFile does.
    if (size <= kMaxUploadBytes) return true;
    session.Refuse(platform::HostTextToUtf8(what) + ": " + std::to_string(size) +
                       " bytes need more than 65535 chunks of 1024 bytes; nothing was sent",
                   message);
    return false;
}

// Does not check the size limit itself: the caller must keep `size` within kMaxUploadBytes, or the
// 16-bit chunk number could wrap. A size of 0 sends nothing and returns 0.
int SendChunks(session::Session &session, std::size_t size, const ChunkReader &read, bool *read_failed,
               char **message) {
    *read_failed = false;
    protocol::RequestArea request{};
    unsigned char chunk[kChunkSize];
    // Rounds up: 2500 bytes make 3 chunks, the last of 452 bytes.
    const std::size_t count = (size + kChunkSize - 1) / kChunkSize;
    std::size_t readable = count;  // the chunks before the one the reader failed at
    std::size_t sent = 0;
    RequestWindow window(session);
    int status = 0;
    for (std::size_t answered = 0; answered < count;) {
        // Sending runs ahead of the answers until the window is full. The reader is called
        // strictly in chunk order, so it can keep its own position.
        for (; sent < readable && window.HasRoom(); ++sent) {
            const std::size_t n = std::min(size - sent * kChunkSize, kChunkSize);
            if (!read(chunk, n)) {
                // Lowering `readable` stops further sends, but the loop goes on collecting answers
                // for the chunks already sent.
                readable = sent;
                break;
            }
            window.Send(request.data(),
                        protocol::EncodeWriteFileChunk(request, static_cast<std::uint16_t>(sent), chunk, n));
        }
        // Reached only after a reader failure, once the outstanding answers are in. A nonzero
        // status among those leaves the loop earlier, so it wins over the read failure and
        // *read_failed stays false.
        if (window.Empty()) {  // every chunk the reader gave was accepted
            *read_failed = true;
            return kRefused;
        }
        const session::Reply reply = window.Next();
        ++answered;
        status = reply.status;
        // A successful chunk's text is overwritten by the next one's: only the
        // text the caller sees is made.
        if (status != 0 || answered == count) {
            session.ReplyText(reply, 0, message);
        } else {
            session.PointAtMessage(message);
        }
        if (status != 0) {
            // Chunks sent ahead may still be unanswered here, so the window has to be told before
            // the loop is left.
            window.Abandon(reply);
            break;
        }
        // Counts answered chunks, not sent ones; the minimum corrects the short last chunk, 3072
        // to 2500 in the example above.
        session.ReportProgress(std::min(answered * kChunkSize, size), size);
    }
    return status;
}

int SendMemory(session::Session &session, const unsigned char *data, std::size_t size, char **message) {
    // The reader advances this function's own `data` pointer and never fails, which is why
    // read_failed is not looked at afterwards.
    const ChunkReader read = [&data](unsigned char *to, std::size_t n) {
        std::memcpy(to, data, n);
        data += n;
        return true;
    };
    bool read_failed = false;
    return SendChunks(session, size, read, &read_failed, message);
}

int SendOpenedFile(session::Session &session, platform::HostFile &file, const char *path, long long size,
                   char **message) {
    int status = kExchangeFailed;  // an empty file: nothing to send
    // Must come before CheckUploadSize, which would accept a negative size.
    if (size < 0) {
        status = RefuseUnknownSize(session, path, message);
    } else if (!CheckUploadSize(session, size, path, message)) {
        status = kRefused;
    } else if (size > 0) {
        std::size_t sent = 0;
        bool read_failed = false;
        BlockReader blocks(file, static_cast<std::size_t>(size));
        const ChunkReader read = [&](unsigned char *to, std::size_t n) {
            if (!blocks.Read(to, n)) return false;
            sent += n;
            return true;
        };
        status = SendChunks(session, static_cast<std::size_t>(size), read, &read_failed, message);
        // SendChunks reports this only after every chunk it sent was accepted, so `sent` is
        // exactly the number of bytes that were taken. The status is already kRefused.
        if (read_failed) {
            const std::string why = file.error().empty() ? "the file ended early" : file.error();
            session.Refuse(platform::HostTextToUtf8(path) + ": cannot be read (" + why + "); the upload stopped after " +
                               std::to_string(sent) + " bytes",
                           message);
        }
    }
    LogChunksSent(path, status);
    return status;
}

int SendBytes(session::Session &session, const char *name, const std::string &bytes, char **message) {
    int status = kExchangeFailed;  // nothing to send
    if (!bytes.empty()) {
        status = SendMemory(session, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), message);
    }
    LogChunksSent(name, status);
    return status;
}

}  // namespace vardex::files
