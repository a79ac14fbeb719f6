// Programming, read-back and verification: layout files, uploads and
// downloads combined with the flash commands. Each flow stops at the first
// nonzero status word and returns it; -1 when refused before anything was sent.
#pragma once

#include <cstddef>

#include "session/session.h"

namespace vardex::files {

// Uploads the host image under its bare name, then programs the whole flash from it.
int ProgramImageFile(session::Session &session, const char *path, char **message);
// Programs [start, start + length) of a flash of `total` bytes from a host
// file. A longer file asks first (style 49) unless `silent`; then its whole
// size is programmed.
int ProgramRegionFromFile(session::Session &session, int start, int length, int total, unsigned char silent,
                          const char *path, char **message);
// Programs `length` bytes from memory at `start`.
int ProgramRegionFromMemory(session::Session &session, int start, int length, int total, const char *data,
                            char **message);
// Reads the whole flash into the host file `path`.
int ReadFlashToFile(session::Session &session, const char *path, char **message);
// Reads [start, start + length) into the host file `path`.
int ReadRegionToFile(session::Session &session, const char *path, int start, int length, char **message);
// Reads [start, start + length) into buffer. `length` on success, 0 when
// fewer bytes came back, the status word when the programmer refused.
int ReadRegionToMemory(session::Session &session, char *buffer, unsigned int start, int length, char **message);
// The same read straight into buffer, no host file, status word only: 0
// when all `length` bytes came back, the status word when the programmer
// refused, -1 for a null buffer or fewer bytes (the message says how many).
// *received, when given, counts the bytes written to buffer.
int ReadWholeRegionToMemory(session::Session &session, char *buffer, unsigned int start, int length, int *received,
                            char **message);
// Reads [start, start + length) straight into buffer, no host file between.
// The status word of the read and its download; *received counts the bytes
// written to buffer (at most `length`; fewer when the programmer sent fewer).
int ReadRangeIntoMemory(session::Session &session, unsigned char *buffer, unsigned int start, int length,
                        std::size_t *received, char **message);
// Compares three sample windows of [start, start + length) between the flash
// and the programmer's file named like `path`.
int VerifySampledRegion(session::Session &session, const char *path, int start, int length, char **message);

}  // namespace vardex::files
