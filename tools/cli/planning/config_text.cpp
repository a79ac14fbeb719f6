#include "config_text.h"

#include <json/json.h>

#include <cctype>
#include <exception>
#include <memory>

namespace vardex::cli {

namespace {

// jsoncpp reports "* Line 1, Column 3\n  Syntax error: ...\n" per error; the
// first error, on one line, is enough.
std::string FirstError(const std::string &errors) {
    std::string line;
    std::size_t at = 0;
    for (int part = 0; part < 2 && at < errors.size(); ++part) {
        std::size_t end = errors.find('\n', at);
        if (end == std::string::npos) end = errors.size();
        std::string piece = errors.substr(at, end - at);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.front()))) piece.erase(0, 1);
        while (!piece.empty() && std::isspace(static_cast<unsigned char>(piece.back()))) piece.pop_back();
        if (piece.rfind("* ", 0) == 0) piece.erase(0, 2);
        if (!piece.empty()) line += (line.empty() ? "" : ": ") + piece;
        at = end + 1;
    }
    return line;
}

}  // namespace

std::string ConfigTextProblem(const std::string &text) {
    if (text.size() > kConfigTextMax) {
        return "the configuration is " + std::to_string(text.size()) + " bytes; the programmer takes at most " +
               std::to_string(kConfigTextMax);
    }
    // The request carries the text up to its first NUL: the rest would be lost.
    if (text.find('\0') != std::string::npos) return "the configuration holds a NUL byte";
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["allowTrailingCommas"] = false;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception &error) {
        // Thrown past the reader's nesting limit (1000 levels).
        errors = error.what();
    }
    if (!parsed) {
        const std::string reason = FirstError(errors);
        return "the configuration is not a JSON object" + (reason.empty() ? "" : ": " + reason);
    }
    if (!value.isObject()) return "the configuration is not a JSON object";
    return "";
}

}  // namespace vardex::cli
