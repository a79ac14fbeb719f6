// Reading a host file the tool takes text from (a layout, a targets list, a
// configuration): never a FIFO, and only up to a stated size, so that
// neither a device that never ends (/dev/zero) nor a FIFO without a writer
// can make the tool grow or wait without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vardex::cli {

// The whole file, or nullopt with *error set: "cannot read WHAT PATH: why"
// when it does not exist, is a directory or cannot be opened; a refusal
// before opening for a FIFO or socket; "WHAT PATH is longer than LIMIT bytes"
// past the limit (a device is read up to it). `what` names the file for the
// user ("the layout").
std::optional<std::string> ReadBoundedFile(const std::string &path, std::size_t limit, const std::string &what,
                                           std::string *error);

}  // namespace vardex::cli
