// The programmer's GPIO state answer: any text parses or is refused, nothing
// throws (an exception escaping here is a crash), and the two parsers agree.
#include <cstdint>
#include <map>
#include <string>

#include "commands/gpio_state_json.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);  // the reply text ends at its NUL
    std::map<std::string, int> states = {{"GPIO5", 7}};
    const bool parsed = vardex::commands::parseJsonFromString(text.c_str(), states);
    // What the all-or-nothing form takes, the first one takes with the same values.
    std::map<std::string, int> all = {{"GPIO5", 7}};
    if (vardex::commands::ParseGpioStateObject(text.c_str(), &all, nullptr)) {
        FUZZ_CHECK(parsed);
        for (const auto &[name, state] : all) FUZZ_CHECK(states.at(name) == state);
    } else {
        FUZZ_CHECK(all.size() == 1 && all.at("GPIO5") == 7);
    }
    return 0;
}
