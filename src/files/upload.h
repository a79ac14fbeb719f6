// Chunked uploads shared by the remote file operations and the flows: the
// bytes travel in CMD_WRITE_FILE chunks of 1024, one chunk in memory at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "runtime/platform/platform.h"
#include "session/session.h"

namespace vardex::files {

// The largest upload in bytes: 65535 chunks of 1024.
constexpr long long kMaxUploadBytes = 65535LL * 1024;

// false (and the refusal as the message) when `size` bytes need more chunks
// than a transfer can number; `what` names the data.
bool CheckUploadSize(session::Session &session, long long size, const char *what, char **message);

// Fills `size` bytes at `to`; false when they cannot be had.
using ChunkReader = std::function<bool(unsigned char *to, std::size_t size)>;

// Sends `size` bytes (at least one chunk's worth) chunk by chunk, stopping at
// the first nonzero status word, which it returns. *read_failed tells a reader
// failure apart; the message is then left to the caller.
int SendChunks(session::Session &session, std::size_t size, const ChunkReader &read, bool *read_failed, char **message);
// SendChunks of `size` bytes (at least one) held in memory at `data`.
int SendMemory(session::Session &session, const unsigned char *data, std::size_t size, char **message);

// Uploads an opened host file of `size` bytes from its start: 65535 for an
// empty file (nothing sent), -1 when it cannot be read (message naming
// `path`), else the last status word. Logs the outcome.
int SendOpenedFile(session::Session &session, platform::HostFile &file, const char *path, long long size,
                   char **message);

// Uploads `bytes` from memory into the file created before: 65535 when empty
// (nothing sent), else the last status word. Logs the outcome as SendOpenedFile.
int SendBytes(session::Session &session, const char *name, const std::string &bytes, char **message);

// Refuses the call for a host file whose size cannot be read.
int RefuseUnknownSize(session::Session &session, const char *path, char **message);

}  // namespace vardex::files
