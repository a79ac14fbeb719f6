// Files on the programmer: uploads in 1024-byte chunks and downloads.
// Results: the last status word, 65535 when an exchange failed, -1 when the
// call was refused before anything was sent (the message says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "session/session.h"

namespace vardex::files {

// Creates the programmer's file under the bare name of `path`, then uploads
// the host file into it. Logs the outcome.
int UploadFile(session::Session &session, const char *path, char **message);
// Uploads `bytes` from memory as the programmer's file `name` (a bare name):
// the same frames and log lines as UploadFile of a host file with those bytes.
int UploadBytes(session::Session &session, const char *name, const std::string &bytes, char **message);
// Uploads the host file's chunks into the file created before (no create frame).
int UploadFileChunks(session::Session &session, const char *path, char **message);
// Uploads `size` bytes from memory into the file created before.
int UploadMemoryChunks(session::Session &session, const char *data, int size, char **message);
// Downloads the programmer's file named like `path` into the host file `path`,
// chunk by chunk until a chunk shorter than 1024 bytes.
int DownloadFile(session::Session &session, const char *path, char **message);

// Takes one downloaded chunk; false stops the download, *why saying what failed.
using ChunkSink = std::function<bool(const std::uint8_t *data, std::size_t size, std::string *why)>;
// After the last chunk taken, also after a stop: false when what the sink holds
// cannot be kept, *why saying what failed.
using ChunkSinkEnd = std::function<bool(std::string *why)>;
// Downloads the programmer's file named like `path` into `sink`, then calls
// `end` (when given); the rest as DownloadFile.
int DownloadInto(session::Session &session, const char *path, const ChunkSink &sink, char **message,
                 const ChunkSinkEnd &end = {});

}  // namespace vardex::files
