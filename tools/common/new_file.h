// Files the tool makes beside a user's file (OUT's partial copy): under a
// name nobody can guess ahead, created only when nothing has that name, so a
// planted link or file is never written through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace vardex::tools {

// 2 * bytes lower-case hex digits from the system's random source
// (getrandom, BCryptGenRandom); empty when it failed.
std::string RandomHex(std::size_t bytes);

// Opens a new file at path for writing in binary mode; nullptr with *error
// (the system's text) when anything, a link included, already has the name
// (O_CREAT | O_EXCL | O_NOFOLLOW, CREATE_NEW) or it cannot be made.
std::FILE *CreateNewFile(const std::string &path, std::string *error);

// ---- each OS backend's own ----
// count bytes from the system's random source; false when it failed.
bool RandomFill(void *buffer, std::size_t count);

}  // namespace vardex::tools
