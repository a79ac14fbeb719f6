// The programmer's GPIO state answer: any text parses or is refused, and
// nothing throws (an exception escaping here is a crash).
#include <cstdint>
#include <map>
#include <string>

#include "protocol/gpio_state_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);  // the reply text ends at its NUL
    std::map<std::string, int> states = {{"GPIO5", 7}};
    vardex::protocol::parseJsonFromString(text.c_str(), states);
    return 0;
}
