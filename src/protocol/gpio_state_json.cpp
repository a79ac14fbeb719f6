#include "protocol/gpio_state_json.h"

#include <json/json.h>

#include <exception>
#include <memory>

#include "runtime/platform/platform.h"

namespace vardex::protocol {

namespace {

void ReportParseError(const std::string &reason) {
    vardex::platform::PrintStdout("parseJsonFromString error!" + reason + "\n");
}

}  // namespace

bool parseJsonFromString(const char *text, std::map<std::string, int> &states) {
    try {
        const std::string json = text != nullptr ? text : "";
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader) {
            vardex::platform::PrintStderr("jsonRead is null\n");
            return false;
        }
        Json::Value root;
        std::string errors;
        const bool parsed = reader->parse(json.data(), json.data() + json.size(), &root, &errors);
        if (!parsed || !errors.empty()) {
            ReportParseError(errors);
            return false;
        }
        // Member listing throws for a root that is neither object nor null, and
        // asInt for a value that is not a 32-bit integer.
        for (const std::string &name : root.getMemberNames()) {
            states[name] = root[name].asInt();
        }
        return true;
    } catch (const std::exception &error) {
        ReportParseError(error.what());
        return false;
    }
}

}  // namespace vardex::protocol
