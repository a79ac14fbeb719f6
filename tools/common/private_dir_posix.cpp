#include "private_dir.h"

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace vardex::tools {

// mkdtemp makes it with mode 0700.
std::string MakePrivateDirectory(const std::string &parent) {
    const std::string pattern = parent + "/vardex-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return ::mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace vardex::tools
