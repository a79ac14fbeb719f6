#include "commands/gpio_state_json.h"

#include <json/json.h>

#include <exception>
#include <memory>
#include <string>

#include "runtime/platform/platform.h"

namespace vardex::commands {

namespace {

void ReportParseError(const std::string &reason) {
    vardex::platform::PrintStdout("parseJsonFromString error!" + reason + "\n");
}

// Reads the members of the root into *states. With object_only, a root that is
// not an object (null included) is refused too.
bool ReadMembers(const char *text, std::map<std::string, int> &states, bool object_only, std::string *why) {
    try {
        const std::string json = text != nullptr ? text : "";
        Json::CharReaderBuilder builder;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader) {
            vardex::platform::PrintStderr("jsonRead is null\n");
            if (why) *why = "no JSON reader";
            return false;
        }
        Json::Value root;
        std::string errors;
        const bool parsed = reader->parse(json.data(), json.data() + json.size(), &root, &errors);
        if (!parsed || !errors.empty()) {
            ReportParseError(errors);
            if (why) *why = errors;
            return false;
        }
        if (object_only && !root.isObject()) {
            if (why) *why = "the answer is not a JSON object";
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
        if (why) *why = error.what();
        return false;
    }
}

}  // namespace

bool parseJsonFromString(const char *text, std::map<std::string, int> &states) {
    return ReadMembers(text, states, false, nullptr);
}

bool ParseGpioStateObject(const char *text, std::map<std::string, int> *states, std::string *why) {
    std::map<std::string, int> read;
    if (!ReadMembers(text, read, true, why)) return false;
    states->swap(read);
    return true;
}

}  // namespace vardex::commands
