/*
 * Prints the tool's version and the library's build date, as one JSON line or one line of text,
 * without contacting a programmer.
 */
#include "version.h"

#include <iostream>

#include <json/value.h>

#include "cli/runs/outcome.h"
#include "cli/runs/output.h"
#include "cli/runs/tool_version.h"
#include "vardex.h"

namespace vardex::cli {

int ShowVersion(const Invocation &inv) {
    // Stays null if the call sets nothing; JSON then shows an empty text and the plain line a "?".
    char *date = nullptr;
    GetCompTime(&date);
    if (inv.json) {
        Json::Value value;
        value["command"] = "version";
        value["result"] = "ok";
        value["tool"] = ToolVersion();
        value["library_built"] = date ? date : "";
        std::cout << JsonLine(value) << "\n";
    } else {
        std::cout << "vardex " << ToolVersion() << ", library built " << (date ? date : "?") << "\n";
    }
    return kExitOk;
}

}  // namespace vardex::cli
