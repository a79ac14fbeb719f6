/*
 * Prints the tool's version and the library's build date, either as one JSON line or as a
 * sentence, and supplies the version text to other callers.
 */
#include "version.h"

#include <iostream>

#include <json/value.h>

#include "outcome.h"
#include "output.h"
#include "vardex.h"

#ifndef VARDEX_VERSION
#define VARDEX_VERSION "0"
#endif

namespace vardex::cli {

const char *ToolVersion() { return VARDEX_VERSION; }

int ShowVersion(const Invocation &inv) {
    // Starts as null so that a date the library leaves unset shows as "" in JSON and "?" in text.
    char *date = nullptr;
    GetCompTime(&date);
    if (inv.json) {
        Json::Value value;
        value["command"] = "version";
        value["result"] = "ok";
        value["tool"] = VARDEX_VERSION;
        value["library_built"] = date ? date : "";
        std::cout << JsonLine(value) << "\n";
    } else {
        std::cout << "vardex " << VARDEX_VERSION << ", library built " << (date ? date : "?") << "\n";
    }
    return kExitOk;
}

}  // namespace vardex::cli
