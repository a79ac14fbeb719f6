/*
 * Reports a command line that cannot run: text for people on stderr and, on request, one JSON
 * object on stdout.
 */
#include "usage_error.h"

#include <iostream>

#include <json/value.h>

#include "output.h"

namespace vardex::cli {

std::string HelpPointer(const std::string &command) {
    return " (vardex " + (command.empty() ? std::string() : command + " ") + "--help)";
}

void ReportUsageError(const std::string &command, const std::string &text, bool json) {
    // The text goes out unchanged, so a help pointer appears only if the caller has already joined
    // it on.
    std::cerr << "vardex: " << text << "\n";
    if (!json) return;
    Json::Value value;
    // JSON null, not an empty string, marks that no command was understood.
    value["command"] = command.empty() ? Json::Value() : Json::Value(command);
    value["result"] = "usage error";
    value["status"] = Json::Value();
    value["message"] = text;
    std::cout << JsonLine(value) << "\n" << std::flush;
}

}  // namespace vardex::cli
