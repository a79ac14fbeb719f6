// The remote file name of a host path, or the refusal when there is none.
#pragma once

#include <string>

#include "protocol/file_name.h"
#include "runtime/platform/platform.h"
#include "session/session.h"

namespace vardex::commands {

// The message left for the caller when a path's name does not fit.
constexpr const char *kNameTooLongMessage = "file name longer than 259 bytes; nothing was sent";
// The message left for the caller when no path was given.
constexpr const char *kNoPathMessage = "no file path given; nothing was sent";

// The remote file name of `path`, split as the platform's own splitter does
// (it knows the double-byte characters of the host's code page); false (and
// the refusal message) when there is no path or its name is longer than 259 bytes.
inline bool TakeRemoteName(session::Session &session, const char *path, std::string *name, char **message) {
    if (protocol::ExtractFileName(path, name, platform::IsHostLeadByte)) return true;
    session.Refuse(path == nullptr ? kNoPathMessage : kNameTooLongMessage, message);
    return false;
}

}  // namespace vardex::commands
