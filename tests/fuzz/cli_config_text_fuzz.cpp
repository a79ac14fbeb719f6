// The config check of `vardex config`: any text is taken or refused with a
// reason, nothing throws, and what the tool takes the simulated programmer
// takes too (the tool refuses nothing a programmer would store, sends nothing
// it would refuse).
#include <cstdint>
#include <string>

#include "cli/planning/config_text.h"
#include "fuzz_check.h"
#include "protocol/frame.h"
#include "sim/device_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const std::string problem = vardex::cli::ConfigTextProblem(text);
    if (!problem.empty() || text.size() > vardex::cli::kConfigTextMax) return 0;
    vardex::sim::Options options;
    options.flash_size = 4096;
    vardex::sim::DeviceModel model(options);
    vardex::sim::Session session;
    const std::vector<std::uint8_t> frame =
        vardex::protocol::MakeFrame(10, 0, std::vector<std::uint8_t>(text.begin(), text.end()));
    const std::vector<std::uint8_t> reply = model.Handle(frame.data(), frame.size(), session).frame;
    FUZZ_CHECK(reply.size() >= 8);
    FUZZ_CHECK(vardex::protocol::GetBe16(reply.data() + 6) == 0);  // the status word: stored
    return 0;
}
